// The host's update operations: the version check through the account client, the install through
// the updater or an installer download from the development server's feed, and the relaunch.
#include <chrono>
#include <cstdlib>
#include <thread>

#include "host/harness_test.h"
#include "host/update_feed_test.h"
#include "tunnel/sock.h"

namespace host {
namespace {

using namespace host::testing;

// Runs a real App against the feed's server, with its outside effects replaced by hooks: the
// helper is a socket in the test's folder, the signer check passes, and a restart or quit only
// raises a counter. Tests change a hook or the updater's configuration before the call it matters
// to.
class UpdateHost : public UpdateFeed {
 protected:
  void SetUp() override {
    UpdateFeed::SetUp();
    // Installer downloads land in the test's own folder.
    setenv("TMPDIR", tmp.path().c_str(), 1);
    // Set before newApp(), so that the app's files land under tmp, where prefsFile() looks for
    // them.
    env.vars["XDG_CONFIG_HOME"] = tmp.path() + "/config";
    auto made = newApp(options());
    ASSERT_TRUE(made) << made.error().Text();
    app = *made;
    std::string sock = tmp.path() + "/h.sock";
    // Nothing listens on this socket unless a test does so itself, so by default the status call
    // fails and Relaunch() finds no connection to resume.
    app->hooks.callHelper = [sock](std::chrono::milliseconds limit, const tunnel::HelperRequest& req) {
      return tunnel::CallAt(sock, limit, req);
    };
    // The feed value only makes the updater count as configured; the download follows the address
    // given to InstallUpdate. The key is the one publish() signs with, and 1.1.0 matches the
    // installed appconfig.json.
    app->updaterConfig = {.feed = base(), .publicKey = key_.publicKey(), .installDir = install_.string(),
                          .runningVersion = "1.1.0"};
    // With this hook empty, InstallUpdate would fall back to platformSignerCheck().
    app->hooks.signerCheck = [](const std::string&) -> internal::Result<> { return {}; };
    app->hooks.relaunch = [this] { ++relaunches; };
    app->hooks.quit = [this] { ++quits; };
  }
  // This test's files and key store: every app made with them is a start of the same installation.
  AppOptions options() {
    AppOptions o = startOptions(env, protector, tasks);
    o.engine = fake.engine();
    return o;
  }
  void TearDown() override {
    unsetenv("TMPDIR");
    // Tasks may still use the app, so they are waited for before it is dropped; the installation
    // folder goes last.
    tasks.join();
    app.reset();
    UpdateFeed::TearDown();
  }
  // InstallUpdate reads only the URL from this. The version that is compared and installed comes
  // from the manifest, not from Latest.
  backend::Update update(std::string url) {
    return {.Latest = "1.2.0", .URL = std::move(url), .Available = true, .Force = false};
  }

  // The next process on the same files: its start-up with a model whose tasks wait, so a resumed
  // connection stays at "connecting". The prefs file is read as each of the model's posts sees it.
  struct Started {
    std::shared_ptr<App> app;
    std::shared_ptr<gui::Model> model;
    std::vector<gui::Task> waiting;
    std::vector<std::string> filesSeen;
  };
  // The model is attached before startup(), so that the first post is recorded too. Null when the
  // app could not be made, which has already failed the test by then.
  std::unique_ptr<Started> startAgain() {
    auto s = std::make_unique<Started>();
    auto made = newApp(options());
    EXPECT_TRUE(made) << (made ? "" : made.error().Text());
    if (!made) return nullptr;
    s->app = *made;
    s->model = gui::NewModel(s->app);
    // The callbacks keep a plain pointer: the Started object stays at its heap address when the
    // unique_ptr is returned, but it must outlive the model's use of them.
    Started* raw = s.get();
    s->model->Go = [raw](gui::Task t) { raw->waiting.push_back(std::move(t)); };
    // The file is read before the task runs, so filesSeen[0] is what was on disk ahead of the
    // first posted change.
    s->model->Post = [raw, file = prefsFile()](gui::Task t) {
      raw->filesSeen.push_back(readFile(file));
      t();
    };
    s->model->Selected = "n1";
    s->app->setModel(s->model);
    s->app->startup();
    return s;
  }
  std::string prefsFile() const { return tmp.path() + "/config/vornapp/prefs.json"; }

  Protector protector = memoryProtector();
  TempDir tmp;
  FakeEnv env;
  FakeEngine fake;
  Tasks tasks;
  std::shared_ptr<App> app;
  int relaunches = 0, quits = 0;
};

TEST_F(UpdateHost, CheckAsksTheAccountServiceOnlyOnceTheEngineIsLoaded) {
  fake.reply = [](std::string_view, std::string_view path, const std::string&) {
    // CheckUpdate passes "windows" and "x64" as constants, so these are expected on a Linux test
    // machine too.
    EXPECT_TRUE(std::string(path).find("platform=windows") != std::string::npos) << path;
    EXPECT_TRUE(std::string(path).find("arch=x64") != std::string::npos) << path;
    return answer(200, R"({"code":0,"message":"ok","data":{"platform":"windows","latest_version":"1.2.0",)"
                       R"("download_url":"https://h.example/d/setup.exe","update_available":true,"force_update":true}})");
  };
  // Before startup() the engine is not loaded: the call succeeds with an empty optional and sends
  // no request.
  auto before = app->CheckUpdate();
  ASSERT_TRUE(before);
  EXPECT_FALSE(*before);
  app->startup();
  tasks.join();
  auto after = app->CheckUpdate();
  ASSERT_TRUE(after) << after.error().Text();
  ASSERT_TRUE(*after);
  EXPECT_EQ(**after, (backend::Update{.Latest = "1.2.0", .URL = "https://h.example/d/setup.exe", .Available = true,
                                      .Force = true}));
}

TEST_F(UpdateHost, InstallThroughTheUpdaterReportsProgressAndRelaunches) {
  publish("1.2.0", makeArchive({versionEntry("1.2.0"), {"vornapp", 'f', std::string(300000, 'n'), 0755}}));
  std::vector<double> seen;
  auto r = app->InstallUpdate(update(base() + "app.zip"), [&](double x) { seen.push_back(x); });
  ASSERT_TRUE(r) << r.error().Text();
  EXPECT_TRUE(*r);
  EXPECT_FALSE(app->UpdateIsInstaller());
  ASSERT_FALSE(seen.empty());
  EXPECT_DOUBLE_EQ(seen.back(), 1.0);
  // A snapshot value is the decimal mode, a colon and the bytes. S_IFREG | 0755 is 33261, five
  // digits, so the expected length is 5 + 1 + 300000 = 300006.
  EXPECT_EQ(snapshot(install_)["vornapp"].size(), std::to_string(S_IFREG | 0755).size() + 1 + 300000);
  expectNoLeftovers();

  // Not connected through the helper (none answers): nothing to resume, just the restart.
  app->Relaunch();
  EXPECT_EQ(relaunches, 1);
  EXPECT_FALSE(app->prefs.ResumeConnection);
}

TEST_F(UpdateHost, RelaunchWhileTheHelperIsConnectedResumesTheConnection) {
  {
    std::lock_guard lock(app->mu);
    app->prefs.Email = "a@x";
    app->prefs.AppToken = "tok";
    app->prefs.Service = Service{.ID = 6, .Status = "active"};
  }
  tunnel::Listener listener;
  // Listening starts before the thread and before Relaunch(), so the status call can connect even
  // if Accept() has not been reached yet.
  ASSERT_TRUE(listener.Listen(tmp.path() + "/h.sock"));
  std::thread helper([&] {
    auto conn = listener.Accept();
    if (!conn) return;
    // Bounds the read and the write, so a silent peer cannot keep helper.join() waiting for good.
    conn->SetDeadline(tunnel::Clock::now() + std::chrono::seconds(5));
    (void)conn->ReadLine(1 << 20);
    tunnel::HelperResponse r;
    r.OK = true;
    r.Status.Connected = true;
    r.Status.Kind = "tunnel";
    (void)conn->WriteAll(tunnel::Line(tunnel::ToJSON(r)));
  });
  // The connected status makes Relaunch() set ResumeConnection and save the preferences before it
  // calls the relaunch hook, so the file can be checked right after.
  app->Relaunch();
  helper.join();
  EXPECT_EQ(relaunches, 1);
  {
    std::lock_guard lock(app->mu);
    EXPECT_TRUE(app->prefs.ResumeConnection);
  }
  EXPECT_TRUE(readFile(tmp.path() + "/config/vornapp/prefs.json").find("\"resume_connection\": true") !=
              std::string::npos)
      << readFile(tmp.path() + "/config/vornapp/prefs.json");

  // The relaunched program resumes the connection once: the key is gone from the file before its main
  // screen shows, and the start after that one does not connect.
  for (bool resumes : {true, false}) {
    SCOPED_TRACE(resumes ? "the relaunched start" : "the start after it");
    auto next = startAgain();
    ASSERT_TRUE(next);
    EXPECT_EQ(next->model->phase, gui::Phase::Main);
    EXPECT_EQ(next->model->State, resumes ? gui::ConnState::Connecting : gui::ConnState::Disconnected);
    ASSERT_FALSE(next->filesSeen.empty());
    // The token must still be there while the resume key is gone: that tells a rewritten file from
    // an empty or lost one.
    EXPECT_EQ(next->filesSeen[0].find("resume_connection"), std::string::npos) << next->filesSeen[0];
    EXPECT_NE(next->filesSeen[0].find("\"app_token\""), std::string::npos) << next->filesSeen[0];
    {
      std::lock_guard lock(next->app->mu);
      EXPECT_FALSE(next->app->prefs.ResumeConnection);
    }
    // Detaches the model, whose callbacks point into *next, before next goes out of scope.
    next->app->setModel(nullptr);
  }
}

// Each row takes another way through InstallUpdate: no manifest address gives false; a 404 probe
// gives an error for a zip but a download for an installer; an equal version is refused; an
// updater that is not usable skips the probe and either downloads the installer or gives false.
TEST_F(UpdateHost, InstallOutcomes) {
  struct Case {
    const char* name;
    std::string url;
    std::string manifest;  // "" leaves the feed without one
    bool usable = true;
    bool installed = false;
    std::string error;  // "" for no error
  } cases[] = {
      {"no manifest for the address", "https://h.example/d/notes.txt", "", true, false, ""},
      {"404 manifest, zip address", base() + "app.zip", "", true, false,
       "检查更新包失败：not found: 下载 update-linux-amd64.json 失败：404 Not Found"},
      {"404 manifest, installer address", base() + "setup.exe", "", true, true, ""},
      {"same version", base() + "app.zip", "1.1.0", true, false, "更新包的版本不比当前版本新"},
      {"updater not usable, installer address", base() + "setup.exe", "1.2.0", false, true, ""},
      {"updater not usable, zip address", base() + "app.zip", "1.2.0", false, false, ""},
  };
  put("setup.exe", "installer bytes");
  for (auto& c : cases) {
    // Removes the manifest of the row before. Any outcome will do, since the first rows have none
    // to delete.
    ASSERT_TRUE(http_->Delete("/dev/feed/update-linux-amd64.json") || true);
    if (!c.manifest.empty()) publish(c.manifest, makeArchive({versionEntry(c.manifest)}));
    // An empty feed is enough to make usable() false; the manifest stays published, which shows
    // that it is not consulted.
    app->updaterConfig.feed = c.usable ? base() : "";
    auto r = app->InstallUpdate(update(c.url), {});
    if (c.error.empty()) {
      ASSERT_TRUE(r) << c.name << ": " << r.error().Text();
      EXPECT_EQ(*r, c.installed) << c.name;
    } else {
      ASSERT_FALSE(r) << c.name;
      EXPECT_EQ(r.error().Text(), c.error) << c.name;
    }
    // Checked after errors as well: InstallUpdate clears the recorded installer on entry, so the
    // one from the third row must not show up in the fourth.
    EXPECT_EQ(app->UpdateIsInstaller(), c.installed) << c.name;
  }
}

TEST_F(UpdateHost, AnInstallerQuitsOnlyOnceItWasStarted) {
  put("setup.exe", "installer bytes");
  // Sends InstallUpdate straight to the installer download, without a manifest probe.
  app->updaterConfig.feed = "";
  ASSERT_TRUE(app->InstallUpdate(update(base() + "setup.exe"), {}));
  ASSERT_TRUE(app->UpdateIsInstaller());

  std::shared_ptr<gui::Model> model = gui::NewModel(app);
  model->Go = [](gui::Task t) { t(); };
  model->Post = tasks.post();
  app->setModel(model);
  std::string opened;
  app->hooks.openInstaller = [&](const std::string& path) -> internal::Result<> {
    opened = path;
    return internal::Fail("access denied");
  };
  app->Relaunch();
  // The toast is posted through tasks, so it has to run before the model is read.
  tasks.join();
  EXPECT_EQ(quits, 0);
  EXPECT_EQ(relaunches, 0);
  EXPECT_EQ(model->toast, "安装更新失败：access denied");
  EXPECT_TRUE(opened.ends_with("/setup.exe"));
  // The refused start left the installer recorded, so a second Relaunch() tries the same file
  // again. This time it is started, and the program quits.
  app->hooks.openInstaller = [](const std::string&) -> internal::Result<> { return {}; };
  app->Relaunch();
  EXPECT_EQ(quits, 1);
  app->setModel(nullptr);
  // A successful download stays on disk, so the test removes its folder. The path is still the one
  // the first hook stored.
  std::filesystem::remove_all(std::filesystem::path(opened).parent_path());

  // A signer that does not match records nothing.
  app->hooks.signerCheck = [](const std::string&) -> internal::Result<> { return internal::Fail("other signer"); };
  // The earlier installer is still recorded at this point; the call forgets it before downloading,
  // so the failure leaves nothing to open.
  auto r = app->InstallUpdate(update(base() + "setup.exe"), {});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Text(), "下载安装包失败：other signer");
  EXPECT_FALSE(app->UpdateIsInstaller());
}

}  // namespace
}  // namespace host
