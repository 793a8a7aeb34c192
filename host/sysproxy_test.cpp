// The system proxy against GNOME's real settings code, with GSettings keeping them in memory.
#include "host/sysproxy.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "host/gsettings_testutil.h"
#include "host/testutil.h"

namespace host {
namespace {

// Before GLib picks its backend: never the desktop's real settings, even when run by hand.
const bool kMemoryBackend = ::setenv("GSETTINGS_BACKEND", "memory", 1) == 0;

using testing::GnomeProxy;
using testing::readFile;
using testing::readGnome;
using testing::TempDir;
using testing::writeFile;
using testing::writeGnome;

// What the settings look like while the program's proxy at port is set over the user's.
GnomeProxy ours(int port, GnomeProxy user) {
  // The parameter is a copy, so the caller's settings stay as they were and can still be compared
  // after the restore.
  user.mode = "manual";
  // The user's bypass list is replaced, not added to: "*.corp.example" from manualCorp is gone
  // while our proxy is set, and must come back from the saved values.
  user.ignoreHosts = {"localhost", "127.0.0.0/8", "10.0.0.0/8", "172.16.0.0/12", "192.168.0.0/16"};
  user.http = user.https = user.socks = {"127.0.0.1", port};
  return user;  // "autoconfig-url" is left as it was: "manual" does not use it
}

GnomeProxy manualCorp() {
  GnomeProxy p;
  p.mode = "manual";
  p.ignoreHosts = {"localhost", "*.corp.example"};
  // With the same host and port for all three protocols the settings read as one plain
  // "host:port". Tests that need the longer form change one of the three afterwards.
  p.http = p.https = p.socks = {"proxy.corp.example", 3128};
  return p;
}

// Fails chosen calls of the real settings: the real ones cannot be made to fail on demand.
class Flaky : public ProxySettings {
 public:
  explicit Flaky(std::shared_ptr<ProxySettings> real) : real_(std::move(real)) {}
  // BeforeWriting leaves the real settings untouched. AfterWriting makes the whole real write and
  // then reports an error, so the caller must undo changes that a failed call has already made.
  enum class SetFailure { None, BeforeWriting, AfterWriting };
  SetFailure setFailure = SetFailure::None;
  bool failPut = false;
  bool failRead = false;

  internal::Result<ProxyValues> read() override {
    if (failRead) return internal::Fail("read refused");
    return real_->read();
  }
  internal::Result<> setOurs(int port) override {
    if (setFailure == SetFailure::BeforeWriting) return internal::Fail("write server refused");
    auto r = real_->setOurs(port);
    // The real result is dropped here: the caller sees a failure even though the settings now name
    // our port.
    if (setFailure == SetFailure::AfterWriting) return internal::Fail("write enable refused");
    return r;
  }
  internal::Result<> put(const ProxyValues& v) override {
    // Refused before the real put is reached, so the settings keep what they held when the attempt
    // began.
    if (failPut) return internal::Fail("put refused");
    return real_->put(v);
  }

 private:
  std::shared_ptr<ProxySettings> real_;
};

class SysProxyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure in SetUp ends it at once and skips the test body, so the reset below and the
    // tests' writes do not happen unless the memory backend was chosen.
    ASSERT_TRUE(kMemoryBackend);
    testing::resetGnome();
  }

  std::string file() const { return dir / "sysproxy.json"; }
  bool fileExists() const { return std::filesystem::exists(file()); }

  TempDir dir;
  // Members are built in the order they are declared: flaky wraps gnome, and proxy needs both dir
  // and flaky, so these lines cannot be reordered. Tests use gnome directly when a chosen failure
  // must not get in the way.
  std::shared_ptr<ProxySettings> gnome = systemProxySettings();
  std::shared_ptr<Flaky> flaky = std::make_shared<Flaky>(gnome);
  SystemProxy proxy{dir.path(), flaky};
};

TEST_F(SysProxyTest, UsersOwnSettingsComeBackExactly) {
  struct Case {
    const char* name;
    GnomeProxy user;
    ProxyValues read;  // how the user's settings look as the four values
  };
  GnomeProxy defaults;
  GnomeProxy httpOnly;
  httpOnly.mode = "manual";
  httpOnly.http = {"web.example", 8000};
  GnomeProxy perProtocol = manualCorp();
  perProtocol.https = {"tls.example", 443};
  perProtocol.socks = {"", 1080};  // a port without a host is kept too
  GnomeProxy pac;
  pac.mode = "auto";
  pac.autoconfigUrl = "http://wpad.example/proxy.pac";
  GnomeProxy wpad;  // "auto" without a script address: the desktop looks for one itself
  wpad.mode = "auto";
  GnomeProxy staleScript;  // "none", but an old script address and an empty bypass list linger
  staleScript.autoconfigUrl = "http://old.example/p.pac";
  staleScript.ignoreHosts = {};
  GnomeProxy ipv6 = manualCorp();
  // The address gets no brackets and reads as "fd00::1:3128". The port is what follows the last
  // colon; splitting at the first would not bring this host back.
  ipv6.http = ipv6.https = ipv6.socks = {"fd00::1", 3128};

  // The leading number is 0 for "none", 1 for "manual" and 2 for "auto". Three equal proxies
  // become one "host:port"; otherwise each protocol is named and one with neither host nor port is
  // left out. The socks proxy with port 1080 and no host thus reads "socks=:1080".
  const Case cases[] = {
      {"defaults", defaults, {0, "", "localhost;127.0.0.0/8;::1", ""}},
      {"manual, one proxy", manualCorp(), {1, "proxy.corp.example:3128", "localhost;*.corp.example", ""}},
      {"manual, http only", httpOnly, {1, "http=web.example:8000", "localhost;127.0.0.0/8;::1", ""}},
      {"manual, per protocol",
       perProtocol,
       {1, "http=proxy.corp.example:3128;https=tls.example:443;socks=:1080", "localhost;*.corp.example", ""}},
      {"auto with script", pac, {2, "", "localhost;127.0.0.0/8;::1", "http://wpad.example/proxy.pac"}},
      {"auto without script", wpad, {2, "", "localhost;127.0.0.0/8;::1", ""}},
      {"none with leftovers", staleScript, {0, "", "", "http://old.example/p.pac"}},
      {"IPv6 proxy", ipv6, {1, "fd00::1:3128", "localhost;*.corp.example", ""}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // All the cases share one fixture and one memory store, so what the case before left is
    // cleared first.
    testing::resetGnome();
    writeGnome(c.user);
    auto read = gnome->read();
    ASSERT_TRUE(read) << read.error().Text();
    // Read before our proxy is set, since these same four values are what the file must hold after
    // the set.
    EXPECT_EQ(*read, c.read);

    ASSERT_TRUE(proxy.setSystemProxy(7897));
    EXPECT_EQ(readGnome(), ours(7897, c.user));
    EXPECT_EQ(readFile(file()), encodeSavedProxy({7897, c.read}));

    proxy.restoreSystemProxy();
    // All of GNOME's fields are compared, not just the four values, so a loss in turning the
    // settings into text and back shows up here.
    EXPECT_EQ(readGnome(), c.user);
    EXPECT_FALSE(fileExists());
  }
}

TEST_F(SysProxyTest, FileIsCompactPrivateAndLeavesOutEmptyTexts) {
  writeGnome(manualCorp());
  ASSERT_TRUE(proxy.setSystemProxy(7897));
  // manualCorp has no script address, so "autoConfigURL" is absent instead of being written as an
  // empty text.
  EXPECT_EQ(readFile(file()),
            R"({"port":7897,"enable":1,"server":"proxy.corp.example:3128","override":"localhost;*.corp.example"})");
  struct stat st{};
  ASSERT_EQ(::stat(file().c_str(), &st), 0);
  // The mask drops the file type bits from st_mode. What remains must be read and write for the
  // owner alone.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(SysProxyTest, LaterSetsKeepTheFirstSnapshotAndChangeOnlyThePort) {
  writeGnome(manualCorp());
  ASSERT_TRUE(proxy.setSystemProxy(7897));
  ASSERT_TRUE(proxy.setSystemProxy(7898));
  EXPECT_EQ(readGnome(), ours(7898, manualCorp()));
  auto saved = decodeSavedProxy(readFile(file()));
  ASSERT_TRUE(saved);
  EXPECT_EQ(saved->Port, 7898);
  EXPECT_EQ(saved->User.Server, "proxy.corp.example:3128");
  proxy.restoreSystemProxy();
  EXPECT_EQ(readGnome(), manualCorp());
}

TEST_F(SysProxyTest, RestoreLeavesSettingsChangedMeanwhileAlone) {
  GnomeProxy allChanged = manualCorp();
  allChanged.http = allChanged.https = allChanged.socks = {"new.corp.example", 8080};
  // One protocol changed by hand is enough: http and socks still point to port 7897, yet the
  // restore must not touch any of them.
  GnomeProxy httpsChanged = ours(7897, manualCorp());
  httpsChanged.https = {"new.corp.example", 443};
  GnomeProxy switchedOff = ours(7897, manualCorp());
  // Here the mode stays "manual" and only the hosts and ports are emptied, so the mode alone
  // cannot tell whether the settings are still ours.
  switchedOff.http = switchedOff.https = switchedOff.socks = {"", 0};
  for (const GnomeProxy& byHand : {allChanged, httpsChanged, switchedOff}) {
    testing::resetGnome();
    writeGnome(manualCorp());
    ASSERT_TRUE(proxy.setSystemProxy(7897));
    writeGnome(byHand);
    proxy.restoreSystemProxy();
    EXPECT_EQ(readGnome(), byHand);
    // The file goes although nothing was put back. If it stayed, a later restore could still bring
    // the old values over the user's newer choice.
    EXPECT_FALSE(fileExists());
  }
}

TEST_F(SysProxyTest, RestoreGivesTheUsersValuesBackOverAnyMixtureWhileAWriteWasUnderWay) {
  // A kill between two of GNOME's keys leaves some of ours beside some of the user's; the file says so.
  GnomeProxy hostOnly = manualCorp();
  hostOnly.http.host = "127.0.0.1";
  GnomeProxy twoOfThree = ours(7897, manualCorp());
  twoOfThree.socks = manualCorp().socks;
  twoOfThree.ignoreHosts = manualCorp().ignoreHosts;
  GnomeProxy allButMode = ours(7897, manualCorp());
  allButMode.mode = "auto";
  GnomeProxy oldPort = ours(7897, manualCorp());  // a port change to 7898 cut short
  oldPort.http.port = 7898;
  // The list runs from a write that had not begun, manualCorp(), to one where every key still has
  // the old port 7897 while the file already says 7898.
  for (const GnomeProxy& left : {manualCorp(), hostOnly, twoOfThree, allButMode, oldPort, ours(7897, manualCorp())}) {
    testing::resetGnome();
    writeGnome(left);
    // The "writing" mark makes the difference from a change by hand. With it the restore puts the
    // user's values back whatever the settings hold; without it, settings that do not match the
    // recorded port are left alone.
    writeFile(file(), R"({"port":7898,"enable":1,"server":"proxy.corp.example:3128","override":)"
                      R"("localhost;*.corp.example","writing":true})");
    SystemProxy next(dir.path(), gnome);
    next.restoreSystemProxy();
    EXPECT_EQ(readGnome(), manualCorp());
    EXPECT_FALSE(fileExists());
  }
}

TEST_F(SysProxyTest, FileIsMarkedWhileTheSettingsAreWritten) {
  writeGnome(manualCorp());
  // Peek passes the calls on to the real settings but first notes what the file says at that
  // moment, which cannot be seen from outside once the call has returned.
  struct Peek : ProxySettings {
    std::shared_ptr<ProxySettings> real;
    std::string file;
    std::vector<std::string> seen;  // the file as each write began
    internal::Result<ProxyValues> read() override { return real->read(); }
    internal::Result<> setOurs(int port) override {
      seen.push_back(readFile(file));
      return real->setOurs(port);
    }
    internal::Result<> put(const ProxyValues& v) override {
      seen.push_back(readFile(file));
      return real->put(v);
    }
  };
  auto peek = std::make_shared<Peek>();
  peek->real = gnome;
  peek->file = file();
  SystemProxy p(dir.path(), peek);
  ASSERT_TRUE(p.setSystemProxy(7897));
  // The closing brace is left off on purpose, so that the same text can be finished either with
  // "}" or with the "writing" mark.
  const std::string settled = R"({"port":7897,"enable":1,"server":"proxy.corp.example:3128","override":"localhost;*.corp.example")";
  EXPECT_EQ(readFile(file()), settled + "}");
  p.restoreSystemProxy();
  // One write for the set and one for the restore: seen[0] comes from setOurs and seen[1] from
  // put.
  ASSERT_EQ(peek->seen.size(), 2u);
  // The mark must be in the file before the first key changes. Otherwise a kill part way through
  // would look like a change made by hand, and the user's values would not be put back.
  EXPECT_EQ(peek->seen[0], settled + R"(,"writing":true})");
  EXPECT_EQ(peek->seen[1], settled + R"(,"writing":true})");
  EXPECT_EQ(readGnome(), manualCorp());
}

TEST_F(SysProxyTest, RestoreWithoutARecordedPortWritesNothing) {
  writeGnome(ours(7897, GnomeProxy{}));
  // Port 0 means no proxy of ours was recorded, so there is nothing to match the settings against.
  // "elsewhere:1" must not be written, and the file is removed all the same.
  writeFile(file(), R"({"port":0,"enable":1,"server":"elsewhere:1"})");
  proxy.restoreSystemProxy();
  EXPECT_EQ(readGnome(), ours(7897, GnomeProxy{}));
  EXPECT_FALSE(fileExists());
}

TEST_F(SysProxyTest, DamagedFileIsRemovedUnread) {
  // Broken syntax, a port given as text, a negative number and an array instead of an object: each
  // spoils the whole file, even where another key such as the port could be read.
  for (const char* text : {"{not json", R"({"port":"7897"})", R"({"port":7897,"enable":-1})", "[]"}) {
    SCOPED_TRACE(text);
    writeGnome(ours(7897, GnomeProxy{}));
    writeFile(file(), text);
    proxy.restoreSystemProxy();
    EXPECT_EQ(readGnome(), ours(7897, GnomeProxy{}));
    EXPECT_FALSE(fileExists());
  }
}

TEST_F(SysProxyTest, NoFileNothingToRestore) {
  writeGnome(manualCorp());
  proxy.restoreSystemProxy();
  EXPECT_EQ(readGnome(), manualCorp());
}

TEST_F(SysProxyTest, ProxyLeftByAnEndedRunIsRestoredByTheNext) {
  writeGnome(manualCorp());
  {
    SystemProxy first(dir.path(), gnome);
    ASSERT_TRUE(first.setSystemProxy(7897));
  }  // ended without restoring
  // This object has seen nothing of the first one's work. That it looks in the same folder is all
  // that links them.
  SystemProxy next(dir.path(), gnome);
  next.restoreSystemProxy();
  EXPECT_EQ(readGnome(), manualCorp());
  EXPECT_FALSE(fileExists());
}

TEST_F(SysProxyTest, KeepLeavesEverythingAsItIs) {
  writeGnome(manualCorp());
  ASSERT_TRUE(proxy.setSystemProxy(7897));
  // The callback is asked whether to keep the proxy. On true neither the settings nor the file
  // change, so the later call that answers false can still restore in full.
  proxy.restoreSystemProxy([] { return true; });
  EXPECT_EQ(readGnome(), ours(7897, manualCorp()));
  EXPECT_TRUE(fileExists());
  proxy.restoreSystemProxy([] { return false; });
  EXPECT_EQ(readGnome(), manualCorp());
}

TEST_F(SysProxyTest, FailedSetNeverLeavesTheSystemAtADeadPortNorLosesTheUsersValues) {
  struct Case {
    const char* name;
    bool setBefore;  // the program's proxy was already set at 7897
    Flaky::SetFailure failure;
  };
  const Case cases[] = {
      {"first set, nothing written", false, Flaky::SetFailure::BeforeWriting},
      {"first set, half written", false, Flaky::SetFailure::AfterWriting},
      {"port change, nothing written", true, Flaky::SetFailure::BeforeWriting},
      {"port change, half written", true, Flaky::SetFailure::AfterWriting},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing::resetGnome();
    writeGnome(manualCorp());
    // The case before left its failure switched on, which would make the preparing set at 7897
    // fail.
    flaky->setFailure = Flaky::SetFailure::None;
    if (c.setBefore) {
      ASSERT_TRUE(proxy.setSystemProxy(7897));
    }
    flaky->setFailure = c.failure;
    auto r = proxy.setSystemProxy(7898);
    ASSERT_FALSE(r);
    // Both of Flaky's messages contain "refused", so this shows that the cause of the failure
    // reaches the caller.
    EXPECT_NE(r.error().Text().find("refused"), std::string::npos) << r.error().Text();
    // After a failed port change the settings go back to the user's own, not to the earlier port
    // 7897. With nothing left to undo, the file goes too.
    EXPECT_EQ(readGnome(), manualCorp());
    EXPECT_FALSE(fileExists());
  }
}

TEST_F(SysProxyTest, FailedSetWhosePutBackFailsKeepsTheFileForALaterRestore) {
  writeGnome(manualCorp());
  ASSERT_TRUE(proxy.setSystemProxy(7897));
  flaky->setFailure = Flaky::SetFailure::BeforeWriting;
  // Both the set and the attempt to put the user's values back now fail. As neither reaches the
  // real settings, they still name 7897.
  flaky->failPut = true;
  ASSERT_FALSE(proxy.setSystemProxy(7898));
  EXPECT_EQ(readGnome(), ours(7897, manualCorp()));
  auto saved = decodeSavedProxy(readFile(file()));
  ASSERT_TRUE(saved);
  EXPECT_EQ(saved->Port, 7897);  // the port the settings still name

  flaky->setFailure = Flaky::SetFailure::None;
  flaky->failPut = false;
  // The user's values from the first set have survived in the file, so a plain retry is enough
  // once the settings accept writes again.
  proxy.restoreSystemProxy();
  EXPECT_EQ(readGnome(), manualCorp());
  EXPECT_FALSE(fileExists());
}

TEST_F(SysProxyTest, FailedRestoreKeepsTheFileForTheNextTry) {
  writeGnome(manualCorp());
  ASSERT_TRUE(proxy.setSystemProxy(7897));
  flaky->failPut = true;
  proxy.restoreSystemProxy();
  EXPECT_TRUE(fileExists());
  flaky->failPut = false;
  // failPut is cleared first so that only the read fails here: each of the two failures must keep
  // the file by itself.
  flaky->failRead = true;
  proxy.restoreSystemProxy();
  EXPECT_TRUE(fileExists());
  flaky->failRead = false;
  proxy.restoreSystemProxy();
  EXPECT_EQ(readGnome(), manualCorp());
  EXPECT_FALSE(fileExists());
}

TEST_F(SysProxyTest, SetFailsCleanlyWhenTheFileCannotBeWritten) {
  writeGnome(manualCorp());
  writeFile(dir / "notafolder", "x");
  // The data folder is in fact an ordinary file, so nothing can be created below it. The set must
  // then stop before touching the settings, as a crash would leave no record of the user's values.
  SystemProxy broken(dir / "notafolder", gnome);
  EXPECT_FALSE(broken.setSystemProxy(7897));
  EXPECT_EQ(readGnome(), manualCorp());

  flaky->failRead = true;  // the settings cannot be reached: nothing is saved or written
  EXPECT_FALSE(proxy.setSystemProxy(7897));
  EXPECT_FALSE(fileExists());

  flaky->failRead = false;
  // 0 and 65536 lie just outside the valid ports 1 to 65535. failRead is off again, so a refusal
  // here is due to the port and not to the settings.
  for (int bad : {0, -1, 65536}) EXPECT_FALSE(proxy.setSystemProxy(bad)) << bad;
  EXPECT_FALSE(fileExists());
  EXPECT_EQ(readGnome(), manualCorp());
}

TEST_F(SysProxyTest, SetsAndRestoresFromManyThreadsEndWithTheUsersValues) {
  // Unserialised, a set could snapshot the program's own proxy as the user's while another restores.
  writeGnome(manualCorp());
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; t++)
    threads.emplace_back([&, t] {
      for (int i = 0; i < 40; i++) {
        // Threads with even and odd t take opposite turns: at i = 0, threads 0 and 2 set while 1
        // and 3 restore. Each thread also has its own port, 7000 to 7003, so port changes are
        // mixed in.
        if ((i + t) % 2 == 0)
          (void)proxy.setSystemProxy(7000 + t);
        else
          proxy.restoreSystemProxy();
      }
    });
  for (auto& th : threads) th.join();
  // In the last round, i = 39, threads 1 and 3 set the proxy, so the run may well end with it on.
  // This restore makes the end state certain.
  proxy.restoreSystemProxy();
  EXPECT_EQ(readGnome(), manualCorp());
  EXPECT_FALSE(fileExists());
}

// The Windows list names what the GNOME one does (loopback, the private IPv4 ranges) as wildcards that
// match by prefix, and local names ("<local>", last). Checked by what it bypasses, address by address.
TEST(SavedProxyFile, WindowsBypassListCoversLoopbackAndThePrivateRanges) {
  std::vector<std::string> entries;
  for (size_t from = 0;;) {
    size_t semi = kBypassList.find(';', from);
    // Without another semicolon the length is npos, which takes the rest of the text; the last
    // entry is thus kept before the loop breaks.
    entries.emplace_back(kBypassList.substr(from, semi == std::string_view::npos ? semi : semi - from));
    if (semi == std::string_view::npos) break;
    from = semi + 1;
  }
  ASSERT_FALSE(entries.empty());
  EXPECT_EQ(entries.back(), "<local>");
  for (const auto& e : entries) {
    EXPECT_FALSE(e.empty());
    // Counting an entry in the whole list finds itself once, so a count above 1 is a duplicate.
    EXPECT_EQ(std::count(entries.begin(), entries.end(), e), 1) << e;
    EXPECT_EQ(e.find_first_of(" \t"), std::string::npos) << e;
  }
  auto bypassed = [&](const std::string& host) {
    for (const auto& e : entries) {
      if (e == host) return true;
      if (e.ends_with(".*") && host.starts_with(e.substr(0, e.size() - 1))) return true;
    }
    return false;
  };
  struct Case {
    std::string host;
    bool bypassed;
  } cases[] = {
      {"localhost", true},    {"127.0.0.1", true},     {"127.255.3.4", true},  {"10.0.0.1", true},
      {"10.255.255.254", true}, {"192.168.0.1", true}, {"192.168.255.9", true}, {"192.169.0.1", false},
      {"192.16.0.1", false},  {"11.0.0.1", false},     {"100.10.0.1", false},  {"128.0.0.1", false},
      {"8.8.8.8", false},     {"172.160.0.1", false},  {"example.com", false},
  };
  for (const auto& c : cases) EXPECT_EQ(bypassed(c.host), c.bypassed) << c.host;
  // 172.16.0.0/12: the second number from 16 to 31.
  for (int n = 0; n < 256; n++) {
    std::string host = "172." + std::to_string(n) + ".1.2";
    EXPECT_EQ(bypassed(host), n >= 16 && n <= 31) << host;
  }
  EXPECT_EQ(ourServer(7897), "127.0.0.1:7897");
}

TEST(SavedProxyFile, EncodesAndDecodes) {
  // Port and enable are written even when they are 0, while empty texts and a "writing" that is
  // false are left out.
  EXPECT_EQ(encodeSavedProxy({}), R"({"port":0,"enable":0})");
  // 4294967295 is the largest value of an unsigned 32-bit number. The cases below refuse -1 and
  // 4294967296, the nearest values outside that range.
  SavedProxy full{7897, {4294967295u, "a:1", "b;c", "http://x/p.pac"}};
  EXPECT_EQ(encodeSavedProxy(full),
            R"({"port":7897,"enable":4294967295,"server":"a:1","override":"b;c","autoConfigURL":"http://x/p.pac"})");
  auto back = decodeSavedProxy(encodeSavedProxy(full));
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, full);
  EXPECT_EQ(encodeSavedProxy({7897, {}, true}), R"({"port":7897,"enable":0,"writing":true})");

  struct Case {
    const char* text;
    bool ok;
    SavedProxy want;
  };
  // Keys match in any mixture of upper and lower case, unknown keys are ignored, and null leaves
  // the default. A wrong type, a fraction or a number out of range fails the whole text instead of
  // falling back to a default.
  const Case cases[] = {
      {R"({"PORT":1,"Enable":2,"SERVER":"s","autoconfigurl":"u","extra":true})", true, {1, {2, "s", "", "u"}}},
      {R"({"port":null,"server":null})", true, {}},
      {R"({"port":1,"writing":true})", true, {1, {}, true}},
      {R"({"port":1,"writing":false})", true, {1, {}, false}},
      {R"({"writing":1})", false, {}},
      {R"({"port":"7897"})", false, {}},
      {R"({"port":1.5})", false, {}},
      {R"({"enable":-1})", false, {}},
      {R"({"enable":4294967296})", false, {}},
      {R"({"server":5})", false, {}},
      {"[1]", false, {}},
      {"", false, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto got = decodeSavedProxy(c.text);
    // This must be an ASSERT: if decoding failed where success was expected, the next check would
    // read a value that is not there.
    ASSERT_EQ(got.has_value(), c.ok);
    if (c.ok) {
      EXPECT_EQ(*got, c.want);
    }
  }
}

}  // namespace
}  // namespace host
