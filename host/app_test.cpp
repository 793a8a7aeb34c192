#include "host/app.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <condition_variable>
#include <thread>
#include <vector>

#include "host/testutil.h"
#include "internal/base64.h"
#include "internal/json.h"

namespace host {
namespace {

using testing::fakeProtector;
using testing::readFile;
using testing::TempDir;
using testing::writeFile;

unsigned modeOf(const std::string& path) {
  struct stat st{};
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  return st.st_mode & 07777;
}

class AppTest : public ::testing::Test {
 protected:
  AppTest() { env.vars["XDG_CONFIG_HOME"] = tmp / "config"; }

  std::unique_ptr<App> open(std::optional<Protector> protector = fakeProtector()) {
    AppOptions o;
    o.env = env.env();
    o.protector = protector;
    o.openCrashLog = [this](const std::string& path, std::string_view label) {
      crashPath = path;
      crashLabel = label;
    };
    auto app = newApp(o);
    EXPECT_TRUE(app) << (app ? "" : app.error().Text());
    return app ? std::move(*app) : nullptr;
  }
  std::string dataDir() const { return tmp / "config/vornapp"; }
  std::string prefsFile() const { return dataDir() + "/prefs.json"; }

  TempDir tmp;
  testing::FakeEnv env;
  std::string crashPath, crashLabel;
};

TEST_F(AppTest, NewAppMakesTheFoldersOpensTheCrashLogAndReadsDefaults) {
  auto app = open();
  ASSERT_TRUE(app);
  EXPECT_EQ(app->dataDir, dataDir());
  EXPECT_EQ(app->coreDir, dataDir() + "/CoreData");
  EXPECT_EQ(modeOf(dataDir()) & 0077, 0u);  // the user's alone
  EXPECT_TRUE(std::filesystem::is_directory(app->coreDir));
  EXPECT_EQ(crashPath, dataDir() + "/crash.log");
  EXPECT_EQ(crashLabel, "app 1.1.26");
  EXPECT_EQ(app->prefs.Kind, "proxy");
  EXPECT_EQ(app->prefs.Mode, "rule");
  EXPECT_FALSE(std::filesystem::exists(prefsFile()));  // reading never writes
}

TEST_F(AppTest, RoamingFolderFollowsXdgConfigHomeElseHome) {
  struct Case {
    std::string xdg, home, want;  // want "" = error
  } cases[] = {
      {tmp / "xdg", tmp / "h1", tmp / "xdg/vornapp"},
      {"relative/dir", tmp / "h2", tmp / "h2/.config/vornapp"},
      {"", tmp / "h3", tmp / "h3/.config/vornapp"},
      {"", "", ""},
  };
  for (const auto& c : cases) {
    testing::FakeEnv e;
    e.vars = {{"XDG_CONFIG_HOME", c.xdg}, {"HOME", c.home}};
    AppOptions o;
    o.env = e.env();
    o.protector = fakeProtector();
    o.openCrashLog = [](const std::string&, std::string_view) {};
    auto app = newApp(o);
    if (c.want.empty()) {
      EXPECT_FALSE(app);
      continue;
    }
    ASSERT_TRUE(app) << app.error().Text();
    EXPECT_EQ((*app)->dataDir, c.want);
    EXPECT_TRUE(std::filesystem::is_directory(c.want + "/CoreData"));
  }
}

TEST_F(AppTest, AFolderThatCannotBeMadeIsAnError) {
  writeFile(tmp / "config", "a file where the folder should be");
  AppOptions o;
  o.env = env.env();
  o.protector = fakeProtector();
  o.openCrashLog = [](const std::string&, std::string_view) {};
  auto app = newApp(o);
  ASSERT_FALSE(app);
  EXPECT_NE(app.error().Text().find("mkdir"), std::string::npos) << app.error().Text();
}

TEST_F(AppTest, SaveReplacesTheFileWholeWithMode0600) {
  auto app = open();
  ASSERT_TRUE(app);
  writeFile(prefsFile(), "old");
  ::chmod(prefsFile().c_str(), 0644);
  {
    std::lock_guard lock(app->mu);
    app->prefs.Email = "a@x";
  }
  ASSERT_TRUE(app->savePrefs());
  EXPECT_EQ(readFile(prefsFile()),
            "{\n  \"email\": \"a@x\",\n  \"kind\": \"proxy\",\n  \"mode\": \"rule\",\n  \"rules\": {},\n"
            "  \"imported_rules\": {}\n}");
  EXPECT_EQ(modeOf(prefsFile()), 0600u);
  // Nothing but the file itself is left behind: no temporary names, nothing moved aside.
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dataDir())) names.push_back(e.path().filename());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"CoreData", "prefs.json"}));
}

TEST_F(AppTest, PlainTextTokenFromAnOlderFileSignsInAndIsSavedProtected) {
  writeFile(prefsFile(), R"({"email": "a@x", "app_token": "tok-plain", "service": {"id": 7}})");
  auto app = open();
  ASSERT_TRUE(app);
  EXPECT_EQ(app->prefs.AppToken, "tok-plain");
  ASSERT_TRUE(app->prefs.Service);
  EXPECT_EQ(app->prefs.Service->ID, 7);

  ASSERT_TRUE(app->savePrefs());
  std::string text = readFile(prefsFile());
  EXPECT_EQ(text.find("tok-plain"), std::string::npos) << text;
  auto doc = internal::json::Parse(text);
  ASSERT_TRUE(doc);
  EXPECT_EQ(internal::Base64Decode(doc->Find("app_token")->Text()).value(), "sealed:tok-plain");
  EXPECT_FALSE(std::filesystem::exists(prefsFile() + ".corrupt"));

  auto again = open();
  ASSERT_TRUE(again);
  EXPECT_EQ(again->prefs.AppToken, "tok-plain");
}

TEST_F(AppTest, FailedProtectionSavesEverythingButTheToken) {
  writeFile(prefsFile(), R"({"email": "a@x", "app_token": "tok-plain"})");
  auto app = open(testing::failingProtector());
  ASSERT_TRUE(app);
  EXPECT_EQ(app->prefs.AppToken, "tok-plain");
  ASSERT_TRUE(app->savePrefs());
  std::string text = readFile(prefsFile());
  EXPECT_EQ(text.find("app_token"), std::string::npos) << text;
  EXPECT_NE(text.find("\"email\": \"a@x\""), std::string::npos) << text;
  EXPECT_EQ(app->prefs.AppToken, "tok-plain");  // memory keeps it for this run
}

TEST_F(AppTest, AFileThatDoesNotDecodeIsMovedAsideBeforeItIsOverwritten) {
  struct Case {
    const char* name;
    std::string text;
    std::string email;  // what could still be read
  } cases[] = {
      {"broken JSON", R"({"email": "a@x", "rules": {"directDomains": ["my.cn"])", ""},
      {"not an object", R"(["a@x"])", ""},
      {"empty file", "", ""},
      {"a value of the wrong kind", R"({"email": "a@x", "favorites": "n1"})", "a@x"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(prefsFile() + ".corrupt");
    writeFile(prefsFile(), c.text);
    auto app = open();
    ASSERT_TRUE(app);
    EXPECT_EQ(app->prefs.Email, c.email);
    EXPECT_EQ(readFile(prefsFile()), c.text);  // reading alone changes nothing
    ASSERT_TRUE(app->savePrefs());
    EXPECT_EQ(readFile(prefsFile() + ".corrupt"), c.text);
    auto doc = internal::json::Parse(readFile(prefsFile()));
    ASSERT_TRUE(doc);
    // Only the first save moves the file aside; the next one replaces our own file.
    std::filesystem::remove(prefsFile() + ".corrupt");
    ASSERT_TRUE(app->savePrefs());
    EXPECT_FALSE(std::filesystem::exists(prefsFile() + ".corrupt"));
  }
}

TEST_F(AppTest, AFolderInPlaceOfTheFileIsKeptAside) {
  std::filesystem::create_directories(prefsFile());
  writeFile(prefsFile() + "/inside", "x");
  auto app = open();
  ASSERT_TRUE(app);
  ASSERT_TRUE(app->savePrefs());
  EXPECT_EQ(readFile(prefsFile() + ".corrupt/inside"), "x");
  EXPECT_TRUE(std::filesystem::is_regular_file(prefsFile()));
}

TEST_F(AppTest, ASaveThatWasOvertakenIsDropped) {
  // The first save stalls while protecting its token; a later save finishes meanwhile.
  std::mutex m;
  std::condition_variable cv;
  bool stalled = false, release = false;
  Protector slow = fakeProtector();
  auto fast = slow.protect;
  slow.protect = [&, fast](std::string_view plain) {
    if (plain == "tok-first") {
      std::unique_lock lock(m);
      stalled = true;
      cv.notify_all();
      cv.wait(lock, [&] { return release; });
    }
    return fast(plain);
  };
  auto app = open(slow);
  ASSERT_TRUE(app);
  app->prefs.AppToken = "tok-first";
  app->prefs.Selected = "first";
  std::thread first([&] { (void)app->savePrefs(); });
  {
    std::unique_lock lock(m);
    cv.wait(lock, [&] { return stalled; });
  }
  {
    std::lock_guard lock(app->mu);  // the first save holds no lock of ours while it protects
    app->prefs.AppToken = "tok-second";
    app->prefs.Selected = "second";
  }
  ASSERT_TRUE(app->savePrefs());
  {
    std::lock_guard lock(m);
    release = true;
  }
  cv.notify_all();
  first.join();
  auto doc = internal::json::Parse(readFile(prefsFile()));
  ASSERT_TRUE(doc);
  EXPECT_EQ(doc->Find("selected")->Text(), "second");
  EXPECT_EQ(internal::Base64Decode(doc->Find("app_token")->Text()).value(), "sealed:tok-second");
}

TEST_F(AppTest, ConcurrentSavesLeaveTheLastSnapshotAndNeverATornFile) {
  auto app = open();
  ASSERT_TRUE(app);
  constexpr int kThreads = 8, kSaves = 40;
  std::atomic<bool> done{false};
  std::atomic<int> torn{0};
  std::thread reader([&] {
    while (!done) {
      std::string text = readFile(prefsFile());
      if (!text.empty() && !internal::json::Parse(text)) torn++;
    }
  });
  std::atomic<int> counter{0};
  std::vector<std::thread> writers;
  for (int t = 0; t < kThreads; t++) {
    writers.emplace_back([&] {
      for (int i = 0; i < kSaves; i++) {
        {
          std::lock_guard lock(app->mu);
          int n = ++counter;
          app->prefs.NoticeSeen = n;
          // A long value makes a torn write easy to see.
          app->prefs.Favorites.assign(50, internal::Sprintf("node-%d", n));
        }
        (void)app->savePrefs();
      }
    });
  }
  for (auto& w : writers) w.join();
  done = true;
  reader.join();
  EXPECT_EQ(torn, 0);
  auto doc = internal::json::Parse(readFile(prefsFile()));
  ASSERT_TRUE(doc);
  EXPECT_EQ(doc->Find("notice_seen")->Int(), kThreads * kSaves);
  for (const auto& e : std::filesystem::directory_iterator(dataDir()))
    EXPECT_EQ(e.path().filename().string().find(".tmp-"), std::string::npos) << e.path();
}

}  // namespace
}  // namespace host
