/*
 * Tests the host object against a temporary folder, a fake environment and a recording engine, so
 * neither the user's real data nor the real engine library is loaded. The first group builds the
 * app with newApp and checks what reaches the disk: folders, modes, leftovers, the sealed token
 * and the order of competing saves. The second drives startup and shutdown and compares the
 * recorded engine and hook calls, in order, with an expected list, then looks at the phase and
 * connection state the model ends in. The rest covers post, the account transport and the small
 * Backend calls. Several tests open the same folder again to stand for a restart of the program.
 */
#include "host/app.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <condition_variable>
#include <thread>
#include <vector>

#include "host/appconfig.h"
#include "host/harness_test.h"
#include "host/testutil.h"
#include "host/unlockicon.h"
#include "internal/base64.h"
#include "internal/json.h"

namespace host {
namespace {

using testing::fakeProtector;
using testing::readFile;
using testing::TempDir;
using testing::writeFile;

// Returns the permission bits with the set-id and sticky bits, without the file type. stat follows
// links, so a link reports its target's mode. A failed stat is recorded as a test failure and
// gives 0, because st starts zeroed.
unsigned modeOf(const std::string& path) {
  struct stat st{};
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  return st.st_mode & 07777;
}

// Each test gets its own temporary folder and environment. The fixture itself creates no data
// folder, so a test can lay out files, links or obstacles there before it calls open.
class AppTest : public ::testing::Test {
 protected:
  AppTest() { env.vars["XDG_CONFIG_HOME"] = tmp / "config"; }

  // Gives nullptr after a failure, so callers need ASSERT_TRUE before they use the app. Calling it
  // again in one test reads the same folder anew, as a second run would.
  std::shared_ptr<App> open(std::optional<Protector> protector = fakeProtector()) {
    AppOptions o;
    o.env = env.env();
    o.protector = protector;
    // Only notes what it was asked to open and creates no file, which is why the folder listings
    // below contain a crash.log only where the test wrote one.
    o.openCrashLog = [this](const std::string& path, std::string_view label) {
      crashPath = path;
      crashLabel = label;
    };
    auto app = newApp(o);
    EXPECT_TRUE(app) << (app ? "" : app.error().Text());
    return app ? std::move(*app) : nullptr;
  }
  // Spelled out here instead of asked from the app, so that a change of the folder's place or name
  // fails the tests.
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
  // The mask keeps the group and other bits: 0700 gives 0, while 0755 would give 055 and fail.
  EXPECT_EQ(modeOf(dataDir()) & 0077, 0u);  // the user's alone
  EXPECT_TRUE(std::filesystem::is_directory(app->coreDir));
  EXPECT_EQ(crashPath, dataDir() + "/crash.log");
  EXPECT_EQ(crashLabel, "app " + appConfig().Version);
  EXPECT_EQ(app->prefs.Kind, "proxy");
  EXPECT_EQ(app->prefs.Mode, "rule");
  EXPECT_FALSE(std::filesystem::exists(prefsFile()));  // reading never writes
}

// An absolute XDG_CONFIG_HOME wins even when HOME is set, a relative one is passed over for HOME's
// ".config", and with both empty newApp must fail instead of choosing some folder.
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
    // Replaces the whole map, so each case sees exactly these two variables and nothing from the
    // fixture's environment.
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

// "config" is the parent of the data folder, so a plain file there makes creating the folder fail.
// The error has to name the failing step, which is what the search for "mkdir" checks.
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

// An older client's folder (or one made by hand) with the leftovers of saves killed mid-write.
TEST_F(AppTest, AnExistingFolderBecomesTheUsersAloneAndKilledSavesLeaveNothing) {
  std::filesystem::create_directories(dataDir());
  ::chmod(dataDir().c_str(), 0755);
  // The log of earlier runs must keep its text while its mode goes from 0644 to 0600; tightening
  // the mode may not truncate or replace it.
  writeFile(dataDir() + "/crash.log", "=== an older run\n");
  ::chmod((dataDir() + "/crash.log").c_str(), 0644);
  writeFile(prefsFile(), R"({"email":"kept@x"})");
  writeFile(prefsFile() + ".tmp-a1B2c3", R"({"email":"torn)");
  writeFile(dataDir() + "/sysproxy.json.tmp-Zz9_x0", "");
  writeFile(dataDir() + "/sysproxy.json.tmp-1234-5678", "{");  // the Windows build's form of the name
  writeFile(dataDir() + "/sysproxy.json", R"({"port":7897})");
  writeFile(dataDir() + "/prefs.json.corrupt", "kept for the user");
  // Contains ".tmp-" but does not start with one of the app's own file names, so the cleanup may
  // not go by that fragment alone.
  writeFile(dataDir() + "/notes.tmp-1", "not ours");
  std::filesystem::create_directories(prefsFile() + ".tmp-folder");  // not a file: not a save of ours

  auto app = open();
  ASSERT_TRUE(app);
  EXPECT_EQ(modeOf(dataDir()), 0700u);
  EXPECT_EQ(modeOf(dataDir() + "/crash.log"), 0600u);
  EXPECT_EQ(readFile(dataDir() + "/crash.log"), "=== an older run\n");
  // The whole listing is compared: the three torn saves are gone, and everything else stays,
  // including the ".corrupt" copy and the folder whose name looks like a temporary file.
  EXPECT_EQ(testing::folderNames(dataDir()),
            (std::vector<std::string>{"CoreData", "crash.log", "notes.tmp-1", "prefs.json", "prefs.json.corrupt",
                                      "prefs.json.tmp-folder", "sysproxy.json"}));
  EXPECT_EQ(app->prefs.Email, "kept@x");
}

// "--where" looks while another instance may be saving: its temporary files stay. A crash.log that
// is a link changes nothing where it points.
TEST_F(AppTest, ALookAtTheFolderLeavesTemporaryFilesAndLinksAlone) {
  std::filesystem::create_directories(dataDir());
  writeFile(prefsFile() + ".tmp-a1B2c3", "being written");
  writeFile(tmp / "elsewhere.log", "");
  ::chmod((tmp / "elsewhere.log").c_str(), 0644);
  // chmod follows links, so tightening the log through this path would change elsewhere.log. The
  // test expects that file to keep 0644.
  std::filesystem::create_symlink(tmp / "elsewhere.log", dataDir() + "/crash.log");
  AppOptions o;
  o.env = env.env();
  o.protector = fakeProtector();
  o.openCrashLog = [](const std::string&, std::string_view) {};
  o.removeTemporaries = false;
  ASSERT_TRUE(newApp(o));
  EXPECT_TRUE(std::filesystem::exists(prefsFile() + ".tmp-a1B2c3"));
  EXPECT_EQ(modeOf(tmp / "elsewhere.log"), 0644u);
  // Looking only skips the removal of temporary files; the data folder itself is still closed to
  // other users.
  EXPECT_EQ(modeOf(dataDir()), 0700u);
}

TEST_F(AppTest, SaveReplacesTheFileWholeWithMode0600) {
  auto app = open();
  ASSERT_TRUE(app);
  writeFile(prefsFile(), "old");
  ::chmod(prefsFile().c_str(), 0644);
  {
    // The block ends before savePrefs is called, so mu is held for the change alone and not across
    // the save.
    std::lock_guard lock(app->mu);
    app->prefs.Email = "a@x";
  }
  ASSERT_TRUE(app->savePrefs());
  // Pins the exact bytes: kind, mode and both rule sets are written even at their defaults, while
  // an unset token or service leaves no key at all.
  EXPECT_EQ(readFile(prefsFile()),
            "{\n  \"email\": \"a@x\",\n  \"kind\": \"proxy\",\n  \"mode\": \"rule\",\n  \"rules\": {},\n"
            "  \"imported_rules\": {}\n}");
  // The old file was 0644, so 0600 shows that the mode is set by the save and not inherited from
  // what it replaced.
  EXPECT_EQ(modeOf(prefsFile()), 0600u);
  // Nothing but the file itself is left behind: no temporary names, nothing moved aside.
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dataDir())) names.push_back(e.path().filename());
  // A directory iterator promises no order, so the names are sorted before they are compared.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"CoreData", "prefs.json"}));
}

// A token that was never sealed is accepted as it stands, and the next save is what converts it.
// The second open then proves that the sealed form reads back to the same token.
TEST_F(AppTest, PlainTextTokenFromAnOlderFileSignsInAndIsSavedProtected) {
  writeFile(prefsFile(), R"({"email": "a@x", "app_token": "tok-plain", "service": {"id": 7}})");
  auto app = open();
  ASSERT_TRUE(app);
  // newApp leaves the token unopened, so without this call prefs.AppToken would not yet hold it.
  app->openSavedToken();  // as the start-up does
  EXPECT_EQ(app->prefs.AppToken, "tok-plain");
  ASSERT_TRUE(app->prefs.Service);
  EXPECT_EQ(app->prefs.Service->ID, 7);

  ASSERT_TRUE(app->savePrefs());
  std::string text = readFile(prefsFile());
  EXPECT_EQ(text.find("tok-plain"), std::string::npos) << text;
  auto doc = internal::json::Parse(text);
  ASSERT_TRUE(doc);
  // The file holds the Base64 of the protector's output, and the fake protector only puts
  // "sealed:" in front: "tok-plain" becomes "sealed:tok-plain" and is then encoded.
  EXPECT_EQ(internal::Base64Decode(doc->Find("app_token")->Text()).value(), "sealed:tok-plain");
  // An unsealed token counts as readable, so the file is not moved aside as damaged.
  EXPECT_FALSE(std::filesystem::exists(prefsFile() + ".corrupt"));

  auto again = open();
  ASSERT_TRUE(again);
  again->openSavedToken();
  EXPECT_EQ(again->prefs.AppToken, "tok-plain");
}

// When sealing fails, the save still succeeds but leaves the token out, so it is never written in
// plain text. The cost is that the next run has no token to resume with.
TEST_F(AppTest, FailedProtectionSavesEverythingButTheToken) {
  writeFile(prefsFile(), R"({"email": "a@x", "app_token": "tok-plain"})");
  auto app = open(testing::failingProtector());
  ASSERT_TRUE(app);
  app->openSavedToken();
  EXPECT_EQ(app->prefs.AppToken, "tok-plain");
  ASSERT_TRUE(app->savePrefs());
  std::string text = readFile(prefsFile());
  EXPECT_EQ(text.find("app_token"), std::string::npos) << text;
  EXPECT_NE(text.find("\"email\": \"a@x\""), std::string::npos) << text;
  EXPECT_EQ(app->prefs.AppToken, "tok-plain");  // memory keeps it for this run
}

// Reading keeps what it can: broken JSON yields nothing, while a list field holding a string loses
// that field but keeps the email. In each case the original text must survive as ".corrupt" once a
// save replaces it.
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
    // Clears the previous case's copy, so the check below can only be met by the file moved aside
    // in this case.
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

// A file cannot be renamed over a folder, so the save has to move the folder away first, with its
// contents, before the new file can take the name.
TEST_F(AppTest, AFolderInPlaceOfTheFileIsKeptAside) {
  std::filesystem::create_directories(prefsFile());
  writeFile(prefsFile() + "/inside", "x");
  auto app = open();
  ASSERT_TRUE(app);
  ASSERT_TRUE(app->savePrefs());
  EXPECT_EQ(readFile(prefsFile() + ".corrupt/inside"), "x");
  EXPECT_TRUE(std::filesystem::is_regular_file(prefsFile()));
}

// Order of events: the first save takes its snapshot and blocks in the protector, the second
// changes the preferences and finishes, then the first goes on. Its older snapshot must not
// overwrite the newer file.
TEST_F(AppTest, ASaveThatWasOvertakenIsDropped) {
  // The first save stalls while protecting its token; a later save finishes meanwhile.
  std::mutex m;
  std::condition_variable cv;
  bool stalled = false, release = false;
  Protector slow = fakeProtector();
  auto fast = slow.protect;
  slow.protect = [&, fast](std::string_view plain) {
    // Only the first token stalls; the second save passes straight through and can finish while
    // the first one waits.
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
  // Set without mu, since no other thread exists yet.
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
  // Runs while the first save is still inside the protector. If a save held a lock across that
  // call, this line would wait for ever, because the release comes only afterwards.
  ASSERT_TRUE(app->savePrefs());
  {
    std::lock_guard lock(m);
    release = true;
  }
  cv.notify_all();
  first.join();
  auto doc = internal::json::Parse(readFile(prefsFile()));
  ASSERT_TRUE(doc);
  // The first save finishes last in time, so a plain "last writer wins" would leave "first" and
  // its token here.
  EXPECT_EQ(doc->Find("selected")->Text(), "second");
  EXPECT_EQ(internal::Base64Decode(doc->Find("app_token")->Text()).value(), "sealed:tok-second");
}

// Eight threads change and save at once while a reader keeps parsing the file. It may see any
// finished save, but never a partly written one.
TEST_F(AppTest, ConcurrentSavesLeaveTheLastSnapshotAndNeverATornFile) {
  auto app = open();
  ASSERT_TRUE(app);
  constexpr int kThreads = 8, kSaves = 40;
  std::atomic<bool> done{false};
  std::atomic<int> torn{0};
  std::thread reader([&] {
    while (!done) {
      std::string text = readFile(prefsFile());
      // Empty text is not counted, because the reader can start before the first save has created
      // the file.
      if (!text.empty() && !internal::json::Parse(text)) torn++;
    }
  });
  std::atomic<int> counter{0};
  std::vector<std::thread> writers;
  for (int t = 0; t < kThreads; t++) {
    writers.emplace_back([&] {
      for (int i = 0; i < kSaves; i++) {
        {
          // The number is drawn and stored under the same lock, so the preferences take the values
          // in counting order and the highest number is the last one set. Drawing it outside the
          // lock could leave a smaller number in place at the end.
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
  // 8 threads with 40 saves each make 320, the number the last change stored.
  EXPECT_EQ(doc->Find("notice_seen")->Int(), kThreads * kSaves);
  for (const auto& e : std::filesystem::directory_iterator(dataDir()))
    EXPECT_EQ(e.path().filename().string().find(".tmp-"), std::string::npos) << e.path();
}

// ---- The engine start-up sequence ----

using Calls = std::vector<std::string>;

// Adds to the host fixture a model that is under the test's control. start runs the start-up on
// the calling thread, so when it returns the call record and the model can be checked without
// waiting.
class Startup : public testing::HostTest {
 protected:
  // The app on a file, with hooks that note themselves in the engine's record, and a model whose
  // tasks wait (so a resumed connection stays at "connecting") and whose Post notes the file first.
  void start(const std::string& file, std::function<void(App&)> adjust = nullptr) {
    // An empty string writes nothing and leaves an existing file in place, so a test that wants no
    // file must remove it first.
    if (!file.empty()) writeFile(prefsFile(), file);
    app = makeApp();
    // The hooks write into the same record as the engine, which lets one list check their order
    // relative to the engine's calls.
    app->hooks.restoreSystemProxy = [this] { fake.record("restoreSystemProxy"); };
    app->hooks.startUpdateLoop = [this] { fake.record("startUpdateLoop"); };
    app->hooks.startedAtLogin = [this] {
      fake.record("startedAtLogin");
      return atLogin;
    };
    // Runs before startup because the hooks have to be set by then; a hook changed later would not
    // be seen by the sequence.
    if (adjust) adjust(*app);
    model = gui::NewModel(app);
    model->Go = [this](gui::Task t) { waiting.push_back(std::move(t)); };
    // Runs the task at once and keeps the file's text from just before it, which shows whether a
    // save came before or after the screen changed.
    model->Post = [this](gui::Task t) {
      filesSeen.push_back(readFile(prefsFile()));
      t();
    };
    model->Selected = "n1";
    app->setModel(model);
    app->startup();
  }
  // The calls common to every start whose engine loads. The filter is set before Load, and the
  // callbacks and device info come before Startup. It reads app->coreDir, so it is usable only
  // after start.
  Calls engineStart() const {
    return {"SetLogFilter off",
            "Load",
            "SetDebug false",
            "SetAppDirectory " + app->coreDir,
            "OnLoginExpired",
            "OnAppData",
            "NewDeviceInfo 1.1.26 com.vornlumen.main",
            "SetDeviceInfo com.vornlumen.main",
            "Startup",
            "restoreSystemProxy",
            "startUpdateLoop"};
  }
  static Calls plus(Calls a, const Calls& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  }

  bool atLogin = false;
  std::shared_ptr<gui::Model> model;
  std::vector<gui::Task> waiting;
  std::vector<std::string> filesSeen;
};

// A failed load ends the sequence: no further engine call, no system-proxy restore and no update
// loop. The reason is shown on the sign-in screen behind a fixed prefix.
TEST_F(Startup, AnEngineThatDoesNotLoadStopsAtTheSignInScreen) {
  fake.loadErr = internal::Error("dlopen libvornapp.so: no such file");
  start(R"({"email":"a@x","app_token":"tok","service":{"id":6}})");
  EXPECT_EQ(fake.calls(), (Calls{"SetLogFilter off", "Load"}));
  EXPECT_EQ(model->phase, gui::Phase::SignedOut);
  EXPECT_EQ(model->auth.err, "无法加载核心库：dlopen libvornapp.so: no such file");
}

// A session needs both a token and a service. With either one missing the engine gets an empty
// token, even if the file holds one, app data is not requested and auto_connect has no effect.
TEST_F(Startup, WithoutAWholeSavedSessionTheSignInScreenShows) {
  for (const char* file : {"", R"({"email":"a@x"})", R"({"app_token":"tok"})", R"({"service":{"id":6}})",
                           R"({"app_token":"tok","service":null,"auto_connect":true})"}) {
    SCOPED_TRACE(file);
    fake.clear();
    std::filesystem::remove(prefsFile());
    start(file);
    // The blank at the end belongs to the record: the call's name, a blank, and the empty token.
    EXPECT_EQ(fake.calls(), plus(engineStart(), {"SetAccessToken "}));
    EXPECT_EQ(model->phase, gui::Phase::SignedOut);
    EXPECT_EQ(model->auth.err, "");
    app->setModel(nullptr);
  }
}

TEST_F(Startup, ASavedSessionGoesStraightToTheMainScreen) {
  fake.deviceErr = internal::Error("core: device info is set before Startup");  // ignored
  start(R"({"email":"a@x","app_token":"tok-9","service":{"id":6,"status":"active","service_name":"专线 Pro"}})");
  // The recorded SetDeviceInfo error changes nothing in the sequence. The token is handed over
  // before the app data is requested.
  EXPECT_EQ(fake.calls(), plus(engineStart(), {"SetAccessToken tok-9", "ForceGetAppData"}));
  EXPECT_EQ(model->phase, gui::Phase::Main);
  ASSERT_TRUE(model->Service);
  EXPECT_EQ(*model->Service, (backend::Service{6, "active", "专线 Pro", ""}));
  EXPECT_EQ(model->Email, "a@x");
  EXPECT_EQ(model->State, gui::ConnState::Disconnected);
  EXPECT_FALSE(std::filesystem::exists(prefsFile() + ".tmp"));
  EXPECT_EQ(filesSeen.back(), readFile(prefsFile()));  // not rewritten
}

// startedAtLogin matters only with auto_connect: a saved resume_connection reconnects without
// asking it, and a start at login without auto_connect does not ask either.
TEST_F(Startup, AReconnectAskedForByTheLastRunOrByAStartAtLogin) {
  const std::string session = R"("email":"a@x","app_token":"tok","service":{"id":6})";
  struct Case {
    const char* name;
    std::string file;
    bool atLogin;
    bool asked;   // startedAtLogin was asked
    bool resume;  // the model reconnects; the file is rewritten before the main screen shows
  } cases[] = {
      {"resume_connection", "{" + session + R"(,"resume_connection":true})", false, false, true},
      {"auto-connect at login", "{" + session + R"(,"auto_connect":true})", true, true, true},
      {"auto-connect, a start by hand", "{" + session + R"(,"auto_connect":true})", false, true, false},
      {"started at login without auto-connect", "{" + session + "}", true, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fake.clear();
    filesSeen.clear();
    atLogin = c.atLogin;
    start(c.file);
    Calls want = plus(engineStart(), {"SetAccessToken tok"});
    if (c.asked) want.push_back("startedAtLogin");
    want.push_back("ForceGetAppData");
    EXPECT_EQ(fake.calls(), want);
    EXPECT_EQ(model->phase, gui::Phase::Main);
    EXPECT_EQ(model->State, c.resume ? gui::ConnState::Connecting : gui::ConnState::Disconnected);
    ASSERT_EQ(filesSeen.size(), 1u);
    if (c.resume) {
      // The request is already gone from the file when the main screen is posted, so a run that
      // ends during the reconnect does not leave it behind for the next one.
      EXPECT_EQ(filesSeen[0].find("resume_connection"), std::string::npos) << filesSeen[0];
      // Rewriting the file at this point must not drop the token that was just opened from it.
      EXPECT_NE(filesSeen[0].find("\"app_token\""), std::string::npos) << filesSeen[0];
    } else {
      EXPECT_EQ(filesSeen[0], c.file);
    }
    EXPECT_FALSE(app->prefs.ResumeConnection);
    app->setModel(nullptr);
  }
}

// newApp leaves the saved token sealed and the start-up's task opens it, which may wait for the
// keyring. What runs meanwhile never loses the saved token, and a sign-in's or a sign-out's token is
// never replaced by it.
TEST_F(Startup, TheTokenIsOpenedByTheStartUpAndWhatRunsMeanwhileKeepsOrReplacesIt) {
  const std::string sealed = internal::Base64Encode(protector.protect("tok-saved").value());
  // Answers every request with a successful sign-in carrying a different token, so "tok-new" and
  // "tok-saved" tell which of the two won.
  fake.reply = [](std::string_view, std::string_view, const std::string&) {
    return testing::answer(200, R"({"code":0,"data":{"token":"tok-new","my_services":[{"id":6}],"service_id":6}})");
  };
  struct Case {
    const char* name;
    std::function<void(App&)> meanwhile;
    std::string fileMeanwhile;  // "app_token" in the file before the open ends: "as stored", a token, "" none
    std::string token;          // prefs.AppToken after the start-up
    gui::Phase phase;
  } cases[] = {
      {"nothing", [](App&) {}, "as stored", "tok-saved", gui::Phase::Main},
      {"a save (the remembered password)", [](App& a) { a.RememberLogin("a@x", "pw", true); }, "as stored",
       "tok-saved", gui::Phase::Main},
      {"a sign-in", [](App& a) { (void)a.Login("a@x", "pw"); }, "tok-new", "tok-new", gui::Phase::Main},
      {"a sign-out", [](App& a) { a.Logout(); }, "", "", gui::Phase::SignedOut},
  };
  // The loop replaces protector.unprotect in each case. This copy supplies the real function and
  // restores the fixture at the end.
  Protector user = protector;
  // The file's "app_token": "as stored", the token it opens to, or "" when there is none.
  auto fileToken = [&]() -> std::string {
    auto doc = internal::json::Parse(readFile(prefsFile()));
    const internal::json::Value* stored = doc ? doc->Find("app_token") : nullptr;
    if (!stored) return "";
    // The raw text is compared before it is opened, so a token nobody touched reads "as stored"
    // and the same token sealed afresh reads "tok-saved". The checks expect the first while the
    // open is held and the second after the final save.
    if (stored->Text() == sealed) return "as stored";
    auto bytes = internal::Base64Decode(stored->Text());
    auto plain = bytes ? user.unprotect(*bytes) : internal::Result<std::string>(internal::Fail("not Base64"));
    return plain ? *plain : "(does not open)";
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::mutex m;
    std::condition_variable cv;
    bool opening = false, release = false;
    std::vector<std::thread::id> openedOn;
    // Holds the open until the test releases it and notes the thread that asked. The original
    // function is captured by value, so the wrapper does not call itself.
    protector.unprotect = [&, open = user.unprotect](std::string_view bytes) {
      std::unique_lock lock(m);
      openedOn.push_back(std::this_thread::get_id());
      opening = true;
      cv.notify_all();
      cv.wait_for(lock, std::chrono::seconds(5), [&] { return release; });  // bounded: a wrong thread fails
      return open(bytes);
    };
    fake.clear();
    writeFile(prefsFile(), R"({"email":"a@x","app_token":")" + sealed + R"(","service":{"id":6}})");
    app = makeApp();
    EXPECT_TRUE(openedOn.empty());  // newApp runs on the UI thread
    model = gui::NewModel(app);
    model->Go = [this](gui::Task t) { waiting.push_back(std::move(t)); };
    // What the start-up task posts runs on this thread, the model's, once the task is done.
    std::mutex postMu;
    std::vector<gui::Task> posted;
    const std::thread::id uiThread = std::this_thread::get_id();
    model->Post = [&](gui::Task t) {
      // Posts from the test's thread run at once, as on the model's own thread; those from other
      // threads are queued, so the model is touched by one thread only.
      if (std::this_thread::get_id() == uiThread) return t();
      std::lock_guard lock(postMu);
      posted.push_back(std::move(t));
    };
    auto runPosted = [&] {
      std::vector<gui::Task> now;
      {
        std::lock_guard lock(postMu);
        // The queue is taken under the lock and run after its release, so other threads can keep
        // posting meanwhile.
        now.swap(posted);
      }
      for (auto& t : now) t();
    };
    app->setModel(model);
    std::thread::id startId;
    std::thread startTask([&] {
      startId = std::this_thread::get_id();
      app->startup();
    });
    {
      std::unique_lock lock(m);
      // Continues only once the start-up is inside the open; otherwise the action below could run
      // before or after it and prove nothing.
      EXPECT_TRUE(cv.wait_for(lock, std::chrono::seconds(20), [&] { return opening; }));
    }
    c.meanwhile(*app);
    // Waits for the background tasks the action started, so the file is read after their saves and
    // while the token is still unopened.
    tasks.join();
    EXPECT_EQ(fileToken(), c.fileMeanwhile);
    {
      std::lock_guard lock(m);
      release = true;
    }
    cv.notify_all();
    startTask.join();
    // Two rounds, because a posted task can start background work that posts again after it ends.
    runPosted();
    tasks.join();
    runPosted();
    EXPECT_EQ(app->prefs.AppToken, c.token);
    EXPECT_EQ(model->phase, c.phase);
    // One entry means the token was opened exactly once, and on the start-up's thread; neither
    // newApp nor the action in between opened it.
    EXPECT_EQ(openedOn, std::vector<std::thread::id>{startId});
    // The next save writes the token the start-up ended with.
    EXPECT_TRUE(app->savePrefs());
    EXPECT_EQ(fileToken(), c.token);
    app->setModel(nullptr);
  }
  protector = user;
}

// The second startup finds the same file and the same start at login, so only the app's own memory
// of having reconnected can hold it back.
TEST_F(Startup, AutoConnectReconnectsOncePerProcess) {
  atLogin = true;
  start(R"({"email":"a@x","app_token":"tok","service":{"id":6},"auto_connect":true})");
  EXPECT_EQ(model->State, gui::ConnState::Connecting);
  // Reset by hand, so that a second reconnect would show as "connecting" again.
  model->State = gui::ConnState::Disconnected;
  app->startup();
  EXPECT_EQ(model->State, gui::ConnState::Disconnected);
}

// The given folder comes first, followed by its subfolders, and all of them are set before
// anything else. An empty answer from the hook means no SetSearchDirs call at all.
TEST_F(Startup, TheFrameworksResourcesFolderIsSearchedFirst) {
  start("", [](App& a) { a.hooks.resourcesDir = [] { return std::string("/opt/res"); }; });
  Calls calls = fake.calls();
  ASSERT_FALSE(calls.empty());
  EXPECT_EQ(calls[0], "SetSearchDirs /opt/res /opt/res/darwin-arm64 /opt/res/darwin-amd64 /opt/res/windows-amd64");
  EXPECT_EQ(calls[1], "SetLogFilter off");

  fake.clear();
  app->setModel(nullptr);
  start("", [](App& a) { a.hooks.resourcesDir = [] { return std::string(); }; });
  EXPECT_EQ(fake.calls().front(), "SetLogFilter off");
}

// The variable is removed first, so the value found afterwards can only come from the binding and
// not from the environment of the test run.
TEST_F(Startup, TheRealBindingSilencesTheEngineBeforeItLoads) {
  ::unsetenv(core::LogFilterVar);
  engineBinding().SetLogFilter("off");
  const char* v = std::getenv(core::LogFilterVar);
  ASSERT_TRUE(v);
  EXPECT_STREQ(v, "off");
}

TEST_F(Startup, ShutdownStopsTheLocalProxyThenAsksTheHelperToDisconnect) {
  app = makeApp();
  std::vector<std::string> seen;
  app->hooks.stopLocal = [&] { seen.push_back("stopLocal"); };
  // Reports that the helper is not running. shutdown has to go on regardless, since at quit nobody
  // can act on the failure.
  app->hooks.callHelper = [&](std::chrono::milliseconds limit, const tunnel::HelperRequest& req) {
    seen.push_back(internal::Sprintf("%s %d ms %s", req.Op, limit.count(), internal::json::Write(tunnel::ToJSON(req))));
    return tunnel::CallResult{std::nullopt, tunnel::ErrNotRunning};
  };
  app->shutdown();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0], "stopLocal");
  EXPECT_TRUE(seen[1].starts_with("disconnect 10000 ms {\"op\":\"disconnect\"")) << seen[1];
  // The session's end and the quit that follows it: the second finds nothing to do.
  app->shutdown();
  EXPECT_EQ(seen.size(), 2u);
}

// ---- post, the transport, the small operations ----

TEST_F(Startup, PostReachesOnlyALiveModel) {
  app = makeApp();
  int ran = 0;
  app->post([&](gui::Model&) { ran++; });  // no model yet: dropped
  EXPECT_EQ(ran, 0);

  std::vector<gui::Task> queued;
  std::shared_ptr<gui::Model> m = gui::NewModel(app);
  m->Post = [&](gui::Task t) { queued.push_back(std::move(t)); };
  app->setModel(m);
  app->post([&](gui::Model& got) {
    EXPECT_EQ(&got, m.get());
    ran++;
  });
  app->post([&](gui::Model&) { ran++; });
  ASSERT_EQ(queued.size(), 2u);
  queued[0]();
  EXPECT_EQ(ran, 1);
  // A model that is gone by the time its queue runs gets nothing.
  app->setModel(nullptr);
  // Drops the test's last reference. A queued task that owned the model would keep it alive and
  // raise ran to 2.
  m.reset();
  queued[1]();
  EXPECT_EQ(ran, 1);
  app->post([&](gui::Model&) { ran++; });
  EXPECT_EQ(queued.size(), 2u);
}

// A response takes precedence over an error that comes with it, and the transport error then
// travels inside the response. Only a result without a response becomes an error, and its text may
// be empty.
TEST(SendAdapter, EngineResultsBecomeAccountResponses) {
  using internal::json::Value;
  auto resp = [](int64_t status, std::string body, std::string error = "") {
    core::Response r;
    r.StatusCode = status;
    r.Body = std::move(body);
    r.Error = std::move(error);
    return r;
  };
  core::Response withHeaders = resp(200, R"({"code":0})");
  Value list = Value::Array();
  // A header with a list becomes several values under one name, and a number becomes its text: 5
  // turns into "5".
  list.Push("a=1");
  list.Push("b=2");
  withHeaders.Headers = {{"Content-Type", Value("application/json")}, {"Set-Cookie", list}, {"X-Num", Value(5)}};

  struct Case {
    const char* name;
    core::RequestResult in;
    std::optional<account::Response> want;  // nullopt: an error
    std::string err;
  } cases[] = {
      {"a response", {withHeaders, {}},
       account::Response{200, R"({"code":0})",
                         {{"Content-Type", {"application/json"}}, {"Set-Cookie", {"a=1", "b=2"}}, {"X-Num", {"5"}}}, ""},
       ""},
      {"a response with its transport error", {resp(0, "", "dial tcp: refused"), internal::Error("dial tcp: refused")},
       account::Response{0, "", {}, "dial tcp: refused"}, ""},
      {"an error alone", {std::nullopt, internal::Error("core: engine library not loaded")}, std::nullopt,
       "core: engine library not loaded"},
      {"nothing at all", {std::nullopt, {}}, std::nullopt, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = accountResponse(c.in);
    if (!c.want) {
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error().Empty(), c.err.empty());
      if (!c.err.empty()) {
        EXPECT_EQ(r.error().Text(), c.err);
      }
      continue;
    }
    ASSERT_TRUE(r) << r.error().Text();
    EXPECT_EQ(r->StatusCode, c.want->StatusCode);
    EXPECT_EQ(r->Body, c.want->Body);
    EXPECT_EQ(r->Headers, c.want->Headers);
    EXPECT_EQ(r->Error, c.want->Error);
  }
}

// Checks the adapter through a real client call: a 401 answer must be recognisable as an expired
// sign-in, and an engine error must arrive with the client's network prefix.
TEST(SendAdapter, TheAccountClientReadsThroughIt) {
  std::vector<std::string> sent;
  std::function<core::RequestResult()> next;
  account::Client client(sendVia([&](std::string_view method, std::string_view path, const core::Body& body) {
    sent.push_back(std::string(method) + " " + std::string(path) + " " +
                   internal::json::Write(std::get<internal::json::Value>(body)));
    return next();
  }));
  next = [] { return testing::answer(401, R"({"code":401,"message":"未登录或登录已过期"})"); };
  auto r = client.SelectService(6);
  ASSERT_FALSE(r);
  EXPECT_TRUE(internal::Is(r.error(), account::ErrLoginExpired));
  EXPECT_EQ(sent, (std::vector<std::string>{R"(POST /v1/app/session/service {"service_id":6})"}));

  next = [] { return core::RequestResult{std::nullopt, internal::Error("core: engine library not loaded")}; };
  r = client.SelectService(6);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Text(), "网络错误：core: engine library not loaded");

  // Calling an empty std::function throws, so the adapter has to turn a missing request function
  // into an ordinary error.
  EXPECT_FALSE(account::Client(sendVia(nullptr)).SelectService(6));
}

// None of this needs startup to have run. The recorded calls show that only Probe and Refresh
// reach the engine; the others are answered by the host alone.
TEST_F(Startup, TheSmallOperations) {
  app = makeApp();
  EXPECT_EQ(app->Version(), "1.1.26");
  EXPECT_TRUE(app->Logs().empty());
  ASSERT_FALSE(app->RemoveLegacy());
  EXPECT_EQ(app->RemoveLegacy().error().Text(), "not available on this system");
  EXPECT_EQ(app->Probe("香港 01").value(), 42);
  EXPECT_TRUE(app->Refresh());
  EXPECT_EQ(fake.calls(), (Calls{"ProbeLatency 香港 01", "ForceGetAppData"}));
  EXPECT_EQ(app->Shop(), app->Shop());
  EXPECT_EQ(app->Shop().get(), app->shop.get());
  backend::logLine(app.get(), "[connect] a line nobody keeps");

  // Before the engine has loaded there is no version check: neither an update nor an error.
  auto check = app->CheckUpdate();
  ASSERT_TRUE(check);
  EXPECT_FALSE(*check);
  EXPECT_FALSE(app->UpdateIsInstaller());
}


TEST_F(Startup, UnlockPicturesComeThroughTheEnginesRequestAndStayOnDisk) {
  app = makeApp();
  int asked = 0;
  // The end of the path selects the outcome. "down.png" gives a response that carries a transport
  // error, with no separate error beside it, so UnlockIcon has to look inside the response.
  fake.reply = [&](std::string_view method, std::string_view path, const std::string&) -> core::RequestResult {
    asked++;
    if (path.ends_with("gone.png")) return testing::answer(404, "not found");
    if (path.ends_with("down.png")) return core::RequestResult{core::Response{.Error = "dial tcp: refused"}, {}};
    core::RequestResult r = testing::answer(200, std::string(method) + " picture");
    r.Resp->Headers["content-type"] = internal::json::Value("image/png");  // any letter case
    return r;
  };
  const std::string path = "/v1/unlock-data/icons/netflix.png";
  EXPECT_EQ(app->UnlockIcon(path).value_or(""), "GET picture");
  EXPECT_EQ(app->UnlockIcon(path).value_or(""), "GET picture") << "the second from the disk";
  // Two calls but one request: the second picture was read from the folder checked below.
  EXPECT_EQ(asked, 1);
  EXPECT_TRUE(std::filesystem::exists(std::filesystem::path(app->dataDir) / "unlock-icons" / iconFileName(path)));
  auto gone = app->UnlockIcon("/v1/unlock-data/icons/gone.png");
  ASSERT_FALSE(gone);
  EXPECT_EQ(gone.error().Text(), "icon: HTTP 404 ");
  auto down = app->UnlockIcon("/v1/unlock-data/icons/down.png");
  ASSERT_FALSE(down);
  EXPECT_EQ(down.error().Text(), "dial tcp: refused");
  // "%2e%2e" is an encoded "..", which would lead out of the icons path. It is refused before a
  // request is made, so the count stays at 3: one each for the good, the missing and the
  // unreachable picture.
  EXPECT_EQ(app->UnlockIcon("/v1/unlock-data/%2e%2e/x.png").error().Text(), "bad icon path");
  EXPECT_EQ(asked, 3);
}

}  // namespace
}  // namespace host
