#include "tunnel/state.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <fstream>

#include "tunnel/testkit_test.h"
#ifdef _WIN32
#include <aclapi.h>
#endif

namespace tunnel {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using testing::RecordingEngine;
using testing::TempDir;

#ifdef _WIN32
constexpr const char* kSep = "\\";
#else
constexpr const char* kSep = "/";
#endif

// What the state reads from the system, set by the test.
struct FakeNet {
  std::string physical = "eth0";
  std::string tunnel = "vornapp0";
  std::map<std::string, IfRow> rows;
  std::set<int> listeners;
  int pauses = 0;
  int64_t now = 1700000000;

  Net net() {
    Net n;
    n.Physical = [this] { return physical; };
    n.Tunnel = [this] { return tunnel; };
    n.Row = [this](const std::string& name) {
      auto it = rows.find(name);
      return it == rows.end() ? IfRow{} : it->second;
    };
    n.Listeners = [this] { return listeners; };
    n.Pause = [this](std::chrono::milliseconds) { pauses++; };
    n.Now = [this] { return now; };
    return n;
  }
};

class StateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(tmp.path().empty());
    work = tmp / "work";
    data = tmp / "data";
#ifdef _WIN32
    ASSERT_TRUE(std::filesystem::create_directory(std::filesystem::path(win::Wide(work))));
#else
    ASSERT_EQ(::mkdir(work.c_str(), 0700), 0);
#endif
  }

  ConnectArgs args(std::string kind = "tunnel", std::string tag = "HK 01") {
    ConnectArgs a;
    a.Kind = kind;
    a.Tag = tag;
    a.Mode = "rule";
    a.Dir = work;
    return a;
  }
  std::string engineFolder() const { return data + kSep + "users" + kSep + me.User; }

  TempDir tmp;
  std::string work, data;
  RecordingEngine engine;
  FakeNet fake;
  // The test's own user, seen as an ordinary caller.
  Peer me{testing::myUser(), false, 1};
};

// A Helper is built per test once the folders exist.
#define MAKE_HELPER() Helper h(engine, data, fake.net())

TEST_F(StateTest, ConnectRunsTheEngineStepsInOrder) {
  MAKE_HELPER();
  ConnectArgs a = args();
  a.Rules = core::Rules{{"direct.example"}, {}, {}, {}};
  fake.rows["vornapp0"] = IfRow{true, 100, 200};
  ASSERT_TRUE(h.Connect(me, a));
  EXPECT_THAT(engine.Calls(),
              ElementsAre("Load", "SetDebug(false)", "SetAppDirectory(" + engineFolder() + ")", "SetAllowIPv6(false)",
                          "SetMixedInboundPort(0)", "SetTagAndMode(HK 01,rule)", "Connect(0)",
                          "SetRules(direct.example;)"));
  Status s = h.GetStatus();
  EXPECT_TRUE(s.Connected);
  EXPECT_EQ(s.Iface, "vornapp0");
  EXPECT_EQ(s.Tag, "HK 01");
  EXPECT_EQ(s.Mode, "rule");
  EXPECT_EQ(s.Since, 1700000000);
  EXPECT_EQ(s.Physical, "eth0");
  EXPECT_EQ(s.Kind, "tunnel");
  EXPECT_EQ(s.Protocol, 9);
  EXPECT_EQ(s.ProxyPort, 0);
  // "tunnel" never carries traffic counters: the host reads the adapter itself.
  fake.rows["vornapp0"] = IfRow{true, 500, 900};
  EXPECT_EQ(h.GetStatus().RxBytes, 0u);
  EXPECT_EQ(h.GetStatus().TxBytes, 0u);
}

TEST_F(StateTest, KindAndModeAreNormalised) {
  MAKE_HELPER();
  ConnectArgs a = args("proxy");
  a.Mode = "GLOBAL";
  ASSERT_TRUE(h.Connect(me, a));
  EXPECT_EQ(h.GetStatus().Kind, "tunnel");
  EXPECT_EQ(h.GetStatus().Mode, "rule");
  a = args("both");
  a.Mode = "global";
  fake.listeners = {};
  (void)h.Connect(me, a);  // no port shows up; only the mode matters here
  EXPECT_EQ(h.GetStatus().Mode, "global");
}

TEST_F(StateTest, FolderChecksComeBeforeTheEngine) {
  MAKE_HELPER();
  std::string file = tmp / "file";
  std::ofstream(std::filesystem::path(file)) << "x";
  Peer stranger{testing::otherUser(), false, 2};
  struct Case {
    std::string dir;
    Peer peer;
    std::string want;
  } cases[] = {
      {"", me, "the working directory must be an absolute path"},
      {"relative/dir", me, "the working directory must be an absolute path"},
#ifdef _WIN32
      {tmp / "missing", me, "lstat " + tmp / "missing" + ": "},
#else
      {tmp / "missing", me, "No such file or directory"},
      // Making a link needs a privilege on Windows, so this case is Linux's.
      {tmp / "link", me, tmp / "link" + " is not a folder"},  // the link itself is looked at
#endif
      {file, me, file + " is not a folder"},
      {work, stranger, work + " is not yours"},
  };
#ifndef _WIN32
  ASSERT_EQ(::symlink(work.c_str(), (tmp / "link").c_str()), 0);
#endif
  for (const auto& c : cases) {
    ConnectArgs a = args();
    a.Dir = c.dir;
    auto r = h.Connect(c.peer, a);
    ASSERT_FALSE(r) << c.dir;
    EXPECT_THAT(r.error().Text(), HasSubstr(c.want)) << c.dir;
    EXPECT_EQ(h.GetStatus().Error, r.error().Text());
  }
  EXPECT_TRUE(engine.Calls().empty());
  // An administrator may name a folder of anyone.
  Peer admin{testing::otherUser(), true, 3};
  EXPECT_TRUE(h.Connect(admin, args()));
}

TEST_F(StateTest, EmptyTagAndLoadFailureLeaveTheLibraryUnloaded) {
  MAKE_HELPER();
  auto r = h.Connect(me, args("tunnel", ""));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Text(), "no server chosen");
  EXPECT_TRUE(engine.Calls().empty());

  engine.fail["Load"] = "libvornapp.so not found";
  r = h.Connect(me, args());
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Text(), "libvornapp.so not found");
  // Not loaded: select still says so, and the next connect loads again.
  EXPECT_EQ(h.Select(me, "JP", "rule").error().Text(), "not connected");
  engine.fail.clear();
  engine.Clear();
  ASSERT_TRUE(h.Connect(me, args()));
  EXPECT_EQ(engine.Calls().front(), "Load");
}

TEST_F(StateTest, SameSettingsKeepTheConnectionButAChangedSwitchReconnects) {
  MAKE_HELPER();
  ASSERT_TRUE(h.Connect(me, args()));
  engine.Clear();
  ConnectArgs again = args("tunnel", "JP 02");
  again.Mode = "global";
  again.Rules = core::Rules{{"a.example"}, {}, {}, {}};
  ASSERT_TRUE(h.Connect(me, again));
  EXPECT_THAT(engine.Calls(), ElementsAre("SetRules(a.example;)", "SetTagAndMode(JP 02,global)"));
  EXPECT_EQ(h.GetStatus().Tag, "JP 02");

  // The IPv6 switch is part of the settings: a change is applied, not silently kept.
  engine.Clear();
  again.AllowIPv6 = true;
  ASSERT_TRUE(h.Connect(me, again));
  EXPECT_THAT(engine.Calls(),
              ElementsAre("Disconnect", "SetAppDirectory(" + engineFolder() + ")", "SetAllowIPv6(true)",
                          "SetMixedInboundPort(0)", "SetTagAndMode(JP 02,global)", "Connect(0)", "SetRules(a.example;)"));

  // Another port: taken down and set up again.
  engine.Clear();
  again.ProxyPort = 7897;
  ASSERT_TRUE(h.Connect(me, again));
  EXPECT_EQ(engine.Calls().front(), "Disconnect");
  EXPECT_THAT(engine.Calls(), ::testing::Contains("SetMixedInboundPort(7897)"));
}

TEST_F(StateTest, SameSettingsFailureKeepsTheConnection) {
  MAKE_HELPER();
  ASSERT_TRUE(h.Connect(me, args()));
  engine.fail["SetTagAndMode"] = "unknown node";
  auto r = h.Connect(me, args("tunnel", "nowhere"));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Text(), "unknown node");
  Status s = h.GetStatus();
  EXPECT_TRUE(s.Connected);
  EXPECT_EQ(s.Tag, "HK 01");
  EXPECT_EQ(s.Error, "unknown node");
}

TEST_F(StateTest, BothFindsTheEnginesListenerForReal) {
  if (testing::underWine()) GTEST_SKIP() << testing::kWineOwnsNoSockets;
  Net net = fake.net();
  net.Listeners = [] { return loopbackListeners(); };
  Helper h(engine, data, net);
  engine.listenOnConnect = true;
  ASSERT_TRUE(h.Connect(me, args("both")));
  ASSERT_GT(engine.boundPort, 0);
  EXPECT_EQ(h.GetStatus().ProxyPort, engine.boundPort);
  EXPECT_EQ(h.GetStatus().Kind, "both");

  // A requested port that the engine listens on is reported as it is.
  ConnectArgs a = args("both");
  a.ProxyPort = engine.boundPort;  // free again once the engine disconnects
  int want = engine.boundPort;
  ASSERT_TRUE(h.Connect(me, a));
  EXPECT_EQ(h.GetStatus().ProxyPort, want);
}

TEST_F(StateTest, BothWithoutAPortIsTakenDown) {
  MAKE_HELPER();
  fake.listeners = {5000};
  auto r = h.Connect(me, args("both"));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Text(), "proxy port: the core's mixed port was not found");
  EXPECT_EQ(fake.pauses, 19);  // 20 readings, 100 ms apart
  EXPECT_EQ(engine.Calls().back(), "Disconnect");
  Status s = h.GetStatus();
  EXPECT_FALSE(s.Connected);
  EXPECT_EQ(s.Kind, "");
  EXPECT_EQ(s.Error, r.error().Text());
}

TEST_F(StateTest, EngineFailuresAndTheLastError) {
  MAKE_HELPER();
  engine.fail["SetTagAndMode"] = "no such node";
  auto r = h.Connect(me, args());
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Text(), "SetTagAndMode: no such node");
  engine.fail = {{"Connect", "tun: permission denied"}};
  r = h.Connect(me, args());
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Text(), "tun: permission denied");
  EXPECT_FALSE(h.GetStatus().Connected);
  EXPECT_EQ(h.GetStatus().Error, "tun: permission denied");
  // Ignored failures do not stop a connect; a new connection clears the last error.
  engine.fail = {{"SetAllowIPv6", "x"}, {"SetMixedInboundPort", "x"}, {"SetRules", "x"}};
  ASSERT_TRUE(h.Connect(me, args()));
  EXPECT_EQ(h.GetStatus().Error, "");
}

TEST_F(StateTest, SelectRulesAndDisconnect) {
  MAKE_HELPER();
  EXPECT_EQ(h.Select(me, "JP", "global").error().Text(), "not connected");
  // Rules while not connected are kept, the engine is not asked.
  ASSERT_TRUE(h.SetRules(me, core::Rules{{"kept.example"}, {}, {}, {}}));
  EXPECT_TRUE(engine.Calls().empty());

  ASSERT_TRUE(h.Connect(me, args()));
  engine.Clear();
  ASSERT_TRUE(h.Select(me, "JP", "Global"));
  EXPECT_THAT(engine.Calls(), ElementsAre("SetTagAndMode(JP,rule)"));
  engine.fail["SetRules"] = "SetDirectIPs: bad cidr";
  EXPECT_EQ(h.SetRules(me, std::nullopt).error().Text(), "SetDirectIPs: bad cidr");

  // Disconnect returns the engine's error but ends the connection all the same.
  engine.fail = {{"Disconnect", "busy"}};
  EXPECT_EQ(h.Disconnect(me).error().Text(), "busy");
  Status s = h.GetStatus();
  EXPECT_FALSE(s.Connected);
  EXPECT_EQ(s.Iface, "");
  EXPECT_EQ(s.Since, 0);
  EXPECT_EQ(s.Tag, "JP");  // kept after a disconnect
  EXPECT_TRUE(h.Disconnect(me));  // nothing to end

  // The library stays loaded: select still reaches the engine and changes tag and mode.
  engine.fail.clear();
  ASSERT_TRUE(h.Select(me, "SG", "global"));
  EXPECT_EQ(h.GetStatus().Tag, "SG");
  EXPECT_EQ(h.GetStatus().Mode, "global");
  EXPECT_FALSE(h.GetStatus().Connected);
}

TEST_F(StateTest, TrafficOfBothCountsFromTheStart) {
  Net net = fake.net();
  int reads = 0;
  net.Listeners = [&] { return reads++ == 0 ? std::set<int>{} : std::set<int>{7897}; };
  Helper h(engine, data, net);
  fake.rows["vornapp0"] = IfRow{true, 1000, 2000};
  ASSERT_TRUE(h.Connect(me, args("both")));
  EXPECT_EQ(h.GetStatus().ProxyPort, 7897);
  fake.rows["vornapp0"] = IfRow{true, 1500, 2600};
  EXPECT_EQ(h.GetStatus().RxBytes, 500u);
  EXPECT_EQ(h.GetStatus().TxBytes, 600u);
  // A counter that went back, or a vanished adapter, reads as no traffic.
  fake.rows["vornapp0"] = IfRow{true, 900, 2600};
  EXPECT_EQ(h.GetStatus().RxBytes, 0u);
  fake.rows.erase("vornapp0");
  EXPECT_EQ(h.GetStatus().TxBytes, 0u);
}

TEST_F(StateTest, WatchReportsAChangedPhysicalInterface) {
  MAKE_HELPER();
  h.Watch();  // not connected: nothing
  fake.physical = "wlan0";
  h.Watch();
  EXPECT_TRUE(engine.Calls().empty());

  ASSERT_TRUE(h.Connect(me, args()));
  engine.Clear();
  h.Watch();
  EXPECT_TRUE(engine.Calls().empty());  // same as at connect
  fake.physical = "";
  h.Watch();  // no usable interface: nothing changes
  EXPECT_EQ(h.GetStatus().Physical, "wlan0");
  fake.physical = "eth1";
  h.Watch();
  EXPECT_THAT(engine.Calls(), ElementsAre("OnNetworkChange"));
  EXPECT_EQ(h.GetStatus().Physical, "eth1");
}

TEST_F(StateTest, OnlyTheOwnerOrAnAdministratorControlsTheConnection) {
  MAKE_HELPER();
  Peer other{testing::otherUser(), false, 9};
  Peer admin{"0", true, 10};
  ASSERT_TRUE(h.Connect(me, args()));
  engine.Clear();

  EXPECT_TRUE(internal::Is(h.Connect(other, args()).error(), ErrNotOwner));
  EXPECT_EQ(h.GetStatus().Error, "");  // not written into the owner's status
  EXPECT_TRUE(internal::Is(h.Select(other, "JP", "rule").error(), ErrNotOwner));
  EXPECT_TRUE(internal::Is(h.SetRules(other, std::nullopt).error(), ErrNotOwner));
  EXPECT_TRUE(internal::Is(h.Disconnect(other).error(), ErrNotOwner));
  EXPECT_TRUE(engine.Calls().empty());
  EXPECT_TRUE(h.GetStatus().Connected);  // status stays open to all

  ASSERT_TRUE(h.Disconnect(admin));
  EXPECT_TRUE(h.Disconnect(other));  // nothing up: nothing to refuse
  // Once the connection is down another user may set up one of their own (in a folder of theirs).
  ConnectArgs a = args();
#ifdef _WIN32
  a.Dir = "C:\\";
#else
  a.Dir = "/";
#endif
  auto r = h.Connect(other, a);
  ASSERT_FALSE(r);
  EXPECT_THAT(r.error().Text(), HasSubstr("is not yours"));
}

#ifdef _WIN32
std::filesystem::path fsPath(const std::string& utf8) { return std::filesystem::path(win::Wide(utf8)); }

// The access list of a folder: whether it is protected from inheritance, and the SIDs it grants.
struct Access {
  bool protectedDacl = false;
  std::vector<std::string> granted;
};
Access accessOf(const std::string& path) {
  Access out;
  PACL dacl = nullptr;
  PSECURITY_DESCRIPTOR sd = nullptr;
  if (GetNamedSecurityInfoW(win::Wide(path).c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr,
                            &dacl, nullptr, &sd) != ERROR_SUCCESS)
    return out;
  SECURITY_DESCRIPTOR_CONTROL control = 0;
  DWORD revision = 0;
  GetSecurityDescriptorControl(sd, &control, &revision);
  out.protectedDacl = control & SE_DACL_PROTECTED;
  for (DWORD i = 0; dacl && i < dacl->AceCount; i++) {
    void* ace = nullptr;
    if (!GetAce(dacl, i, &ace) || static_cast<ACE_HEADER*>(ace)->AceType != ACCESS_ALLOWED_ACE_TYPE) continue;
    LPWSTR text = nullptr;
    if (ConvertSidToStringSidW(&static_cast<ACCESS_ALLOWED_ACE*>(ace)->SidStart, &text)) {
      out.granted.push_back(win::Utf8(text));
      LocalFree(text);
    }
  }
  LocalFree(sd);
  return out;
}

TEST_F(StateTest, TheEngineWorksInTheHelpersOwnCopy) {
  MAKE_HELPER();
  std::ofstream(fsPath(work + "\\cache.json")) << R"({"nodes":1})";
  std::filesystem::create_directory(fsPath(work + "\\sub"));
  std::ofstream(fsPath(work + "\\sub\\geo.db")) << "geo";

  ASSERT_TRUE(h.Connect(me, args()));
  std::string mine = engineFolder();
  EXPECT_TRUE(std::filesystem::is_directory(fsPath(mine)));
  std::ifstream copied(fsPath(mine + "\\cache.json"));
  std::string text((std::istreambuf_iterator<char>(copied)), {});
  EXPECT_EQ(text, R"({"nodes":1})");
  EXPECT_TRUE(std::filesystem::exists(fsPath(mine + "\\sub\\geo.db")));
  // What the engine writes stays in its own folder.
  std::ofstream(fsPath(mine + "\\engine-state")) << "x";
  EXPECT_FALSE(std::filesystem::exists(fsPath(work + "\\engine-state")));
}

TEST_F(StateTest, TheEngineFolderIsClosedToTheCaller) {
  // Wine keeps no access list on files: it shows one made from the Unix permission bits.
  if (testing::underWine()) GTEST_SKIP() << "Wine keeps no access lists on files";
  MAKE_HELPER();
  ASSERT_TRUE(h.Connect(me, args()));
  // SYSTEM and the Administrators only, nothing inherited from the data folder.
  Access access = accessOf(engineFolder());
  EXPECT_TRUE(access.protectedDacl);
  EXPECT_THAT(access.granted, ::testing::UnorderedElementsAre("S-1-5-18", "S-1-5-32-544"));
}

TEST_F(StateTest, ASquattedEngineFolderIsMadeAgain) {
  MAKE_HELPER();
  // Something put a file where the engine folder belongs.
  std::filesystem::create_directories(fsPath(data + "\\users"));
  std::ofstream(fsPath(engineFolder())) << "squatter";
  std::ofstream(fsPath(work + "\\cache.json")) << "{}";
  ASSERT_TRUE(h.Connect(me, args()));
  EXPECT_TRUE(std::filesystem::is_directory(fsPath(engineFolder())));
  EXPECT_TRUE(std::filesystem::exists(fsPath(engineFolder() + "\\cache.json")));
}
#else
TEST_F(StateTest, TheEngineWorksInTheHelpersOwnCopy) {
  MAKE_HELPER();
  std::string secret = tmp / "secret";
  std::ofstream(secret) << "root only";
  std::ofstream(work + "/cache.json") << R"({"nodes":1})";
  ASSERT_EQ(::mkdir((work + "/sub").c_str(), 0700), 0);
  std::ofstream(work + "/sub/geo.db") << "geo";
  ASSERT_EQ(::symlink(secret.c_str(), (work + "/link").c_str()), 0);
  ASSERT_EQ(::mkfifo((work + "/fifo").c_str(), 0600), 0);

  ASSERT_TRUE(h.Connect(me, args()));
  std::string mine = engineFolder();
  struct stat st{};
  ASSERT_EQ(::lstat(mine.c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_EQ(st.st_uid, ::geteuid());
  std::ifstream copied(mine + "/cache.json");
  std::string text((std::istreambuf_iterator<char>(copied)), {});
  EXPECT_EQ(text, R"({"nodes":1})");
  EXPECT_TRUE(std::filesystem::exists(mine + "/sub/geo.db"));
  // Links and special files stay behind.
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(mine + "/link")));
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(mine + "/fifo")));
  // What the engine writes stays in its own folder.
  std::ofstream(mine + "/engine-state") << "x";
  EXPECT_FALSE(std::filesystem::exists(work + "/engine-state"));
}

TEST_F(StateTest, ASquattedEngineFolderIsMadeAgain) {
  MAKE_HELPER();
  std::string elsewhere = tmp / "elsewhere";
  ASSERT_EQ(::mkdir(elsewhere.c_str(), 0777), 0);
  ASSERT_EQ(::mkdir(data.c_str(), 0755), 0);
  ASSERT_EQ(::mkdir((data + "/users").c_str(), 0700), 0);
  // Something put a link where the engine folder belongs.
  ASSERT_EQ(::symlink(elsewhere.c_str(), engineFolder().c_str()), 0);
  std::ofstream(work + "/cache.json") << "{}";
  ASSERT_TRUE(h.Connect(me, args()));
  struct stat st{};
  ASSERT_EQ(::lstat(engineFolder().c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_FALSE(std::filesystem::exists(elsewhere + "/cache.json"));

  // A folder opened to others is not the helper's either.
  ASSERT_TRUE(h.Disconnect(me));
  ASSERT_EQ(::chmod(engineFolder().c_str(), 0777), 0);
  std::ofstream(engineFolder() + "/planted") << "x";
  ASSERT_TRUE(h.Connect(me, args()));
  EXPECT_FALSE(std::filesystem::exists(engineFolder() + "/planted"));
  ASSERT_EQ(::lstat(engineFolder().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
}

#endif

}  // namespace
}  // namespace tunnel
