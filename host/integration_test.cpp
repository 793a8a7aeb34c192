// The real chain without a display: the development server as a child process, the development engine
// loaded through the binding, the host and the screens' model, whose UI thread is the test's own.
// A process loads the engine once; every test here loads the same one.
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <mutex>
#include <thread>

#include "devkit/server/child_testing.h"
#include <httplib.h>

#include "gui/kit/palette.h"
#include "gui/kit/resources.h"
#include "gui/shell/view.h"
#include "host/app.h"
#include "host/harness_test.h"
#include "toolkit/testing/harness.h"

extern char** environ;

namespace host {
namespace {

using namespace std::chrono_literals;
using internal::json::Value;

using DevServer = devkit::testing::DevServerChild;

class Chain : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(server.Start());
    ::setenv("VORN_MOBILE_LIB", VORN_TEST_ENGINE, 1);
    ::setenv("VORN_DEV_API", internal::Sprintf("http://127.0.0.1:%d", server.Port()).c_str(), 1);
    env.vars["XDG_CONFIG_HOME"] = tmp / "config";
    control = std::make_unique<httplib::Client>("127.0.0.1", server.Port());
  }
  void TearDown() override {
    stop();
    // Opening a sealed token or password may wait for the keyring: never on the UI thread.
    std::lock_guard lock(openMu);
    for (auto id : openedOn) EXPECT_NE(id, uiThread) << "unprotect ran on the UI thread";
  }

  // A new start of the program on the same data folder: host, model, start-up sequence.
  void start() {
    stop();
    auto made = newApp(testing::chainOptions(env, noted(protector), tasks));
    ASSERT_TRUE(made) << made.error().Text();
    app = *made;
    model = gui::NewModel(app);
    model->Post = ui.post();
    model->Go = tasks.go();
    app->setModel(model);
    auto a = app;
    tasks.go()([a] { a->startup(); });
  }
  void stop() {
    if (app) app->setModel(nullptr);
    // Posted results may start further tasks of the model: until neither is left.
    do {
      tasks.join();
    } while (ui.drain() > 0);
    model.reset();
    app.reset();
  }
  bool until(const std::function<bool()>& done) { return ui.runUntil(done, 20s); }

  void signIn(const std::string& email, const std::string& password) {
    ASSERT_TRUE(until([&] { return model->phase == gui::Phase::SignedOut; }));
    model->auth.email = email;
    model->auth.password = password;
    model->login();
    ASSERT_TRUE(until([&] { return !model->auth.busy; }));
    ASSERT_EQ(model->auth.err, "");
  }
  bool nodesShown() {
    return until([&] { return model->phase == gui::Phase::Main && !model->Servers.empty(); });
  }

  // The server's log of the requests under a path.
  std::vector<Value> requests(const std::string& path) {
    auto res = control->Get("/dev/requests?path=" + path);
    EXPECT_TRUE(res && res->status == 200);
    if (!res) return {};
    auto v = internal::json::Parse(res->body);
    return v && v->IsArray() ? std::vector<Value>(v->Items().begin(), v->Items().end()) : std::vector<Value>{};
  }

  DevServer server;
  std::unique_ptr<httplib::Client> control;
  testing::TempDir tmp;
  testing::FakeEnv env;
  // The user's protection, noting the thread of each unprotect.
  Protector noted(Protector p) {
    p.unprotect = [this, open = p.unprotect](std::string_view sealed) {
      {
        std::lock_guard lock(openMu);
        openedOn.push_back(std::this_thread::get_id());
      }
      return open(sealed);
    };
    return p;
  }
  size_t opens() {
    std::lock_guard lock(openMu);
    return openedOn.size();
  }

  Protector protector = testing::memoryProtector();  // the same user across restarts
  const std::thread::id uiThread = std::this_thread::get_id();  // the model's posts run here
  std::mutex openMu;
  std::vector<std::thread::id> openedOn;  // under openMu
  testing::UiQueue ui;
  testing::Tasks tasks;
  std::shared_ptr<App> app;
  std::shared_ptr<gui::Model> model;
};

TEST_F(Chain, SignInChooseAServiceSeeTheNodesAndSignOut) {
  start();
  signIn("demo@vornapp.dev", "demo1234");
  // Several usable services: the chooser.
  ASSERT_EQ(model->phase, gui::Phase::PickService);
  ASSERT_EQ(model->auth.services.size(), 3u);
  const backend::Service* pick = nullptr;
  for (const auto& s : model->auth.services)
    if (s.usable() && !pick) pick = &s;
  ASSERT_TRUE(pick);
  backend::Service chosen = *pick;
  model->chooseService(chosen);

  // The node data arrives through the engine's app-data callback.
  ASSERT_TRUE(nodesShown());
  EXPECT_EQ(model->Service, chosen);
  EXPECT_EQ(model->Email, "demo@vornapp.dev");
  ASSERT_TRUE(model->User);
  EXPECT_GT(model->User->Total, 0);
  EXPECT_TRUE(model->User->HasExpiry);
  size_t lines = 0, nodes = 0;
  for (const auto& s : model->Servers) (s.Dedi ? lines : nodes)++;
  EXPECT_GT(nodes, 0u);
  EXPECT_EQ(lines, 3u);  // the expired one of the four is left out
  EXPECT_FALSE(model->Servers.front().Dedi);
  EXPECT_FALSE(model->Selected.empty());
  {
    std::lock_guard lock(app->mu);
    EXPECT_EQ(app->prefs.Service->ID, chosen.ID);
    EXPECT_FALSE(app->prefs.AppToken.empty());
  }

  model->logout();
  EXPECT_EQ(model->phase, gui::Phase::SignedOut);
  tasks.join();
  // The session was ended with the token still in the engine.
  auto out = requests("/v1/app/logout");
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].Find("account")->Text(), "demo@vornapp.dev");
  EXPECT_EQ(out[0].Find("status")->Int(), 200);
  std::lock_guard lock(app->mu);
  EXPECT_EQ(app->prefs.AppToken, "");
  EXPECT_FALSE(app->prefs.Service);
  EXPECT_EQ(app->prefs.Email, "demo@vornapp.dev");
}

TEST_F(Chain, AnExpiredSignInSendsTheUserBack) {
  start();
  signIn("solo@vornapp.dev", "solo1234");  // one service: chosen at once
  ASSERT_TRUE(nodesShown());

  auto res = control->Post("/dev/rules", R"({"path":"/dev/app-data","status":401,"times":1})", "application/json");
  ASSERT_TRUE(res && res->status == 200);
  auto a = app;
  tasks.go()([a] { (void)a->Refresh(); });
  ASSERT_TRUE(until([&] { return model->phase == gui::Phase::SignedOut; }));
  EXPECT_EQ(model->auth.err, kExpiredText);
  ASSERT_TRUE(until([&] { return model->auth.email == "solo@vornapp.dev"; }));  // the saved login offers it again
  std::lock_guard lock(app->mu);
  EXPECT_EQ(app->prefs.AppToken, "");
  EXPECT_FALSE(app->prefs.Service);
}

TEST_F(Chain, ARestartWithTheSavedTokenResumesTheSession) {
  start();
  signIn("solo@vornapp.dev", "solo1234");
  ASSERT_TRUE(nodesShown());
  size_t shown = model->Servers.size();
  size_t opened = opens();

  start();  // the same data folder, the same user
  ASSERT_TRUE(nodesShown());
  EXPECT_EQ(opens(), opened + 1);  // the saved token, on the start-up's task (TearDown checks the thread)
  EXPECT_EQ(model->Email, "solo@vornapp.dev");
  ASSERT_TRUE(model->Service);
  EXPECT_EQ(model->Servers.size(), shown);
  EXPECT_EQ(requests("/v1/app/login").size(), 1u);  // no second sign-in
  auto data = requests("/dev/app-data");
  ASSERT_FALSE(data.empty());
  EXPECT_EQ(data.back().Find("account")->Text(), "solo@vornapp.dev");
}

// A token that does not open (sealed for another user) resumes nothing: the engine gets it as
// stored, as from an older file's plain text, the server refuses it, and the sign-in screen shows.
TEST_F(Chain, ASavedTokenThatDoesNotOpenIsNoSession) {
  start();
  signIn("solo@vornapp.dev", "solo1234");
  ASSERT_TRUE(nodesShown());
  stop();
  ASSERT_TRUE(control->Delete("/dev/requests"));

  protector = testing::memoryProtector();  // another key
  start();
  ASSERT_TRUE(until([&] { return model->phase == gui::Phase::SignedOut; }));
  EXPECT_EQ(model->auth.err, kExpiredText);
  EXPECT_FALSE(model->Service);
  EXPECT_TRUE(model->Servers.empty());
  // The remembered password was sealed under the old key too: the form offers the e-mail alone.
  ASSERT_TRUE(until([&] { return model->auth.email == "solo@vornapp.dev"; }));
  tasks.join();
  ui.drain();
  EXPECT_EQ(model->auth.password, "");
  for (const auto& r : requests("/"))
    EXPECT_EQ(r.Find("account")->Text(), "") << internal::json::Write(r);  // nothing reached the account
  std::lock_guard lock(app->mu);
  EXPECT_EQ(app->prefs.AppToken, "");
  EXPECT_FALSE(app->prefs.Service);
  EXPECT_EQ(app->prefs.Email, "solo@vornapp.dev");
}

// The same chain through the window: the root view in a harness window under Qt's offscreen
// platform, typed into and clicked like a user does.
class ChainUI : public Chain {
 protected:
  static void SetUpTestSuite() { ASSERT_TRUE(gui::loadResources()); }
  void TearDown() override {
    h.reset();  // the window draws the model: it goes first
    Chain::TearDown();
  }
  // A new start of the program with its window.
  void launch() {
    h.reset();
    start();
    ui::testing::Options o;
    o.width = 1200;
    o.height = 840;
    h = std::make_unique<ui::testing::Harness>([this](ui::Context& ctx) { gui::rootView(*model, ctx); }, o);
  }
  // Runs posted results until done holds, then draws the window.
  bool shows(const std::function<bool()>& done) {
    bool ok = until(done);
    h->Frame();
    return ok;
  }
  // The sign-in form with the saved login filled in: every task has ended.
  void settled() {
    tasks.join();
    ui.drain();
    h->Frame();
  }
  bool mainScreen() {
    return shows([&] { return model->phase == gui::Phase::Main && !model->Servers.empty(); }) && h->Find("conn-panel") &&
           h->Find("rw-conn") && h->Find(model->Servers.front().Name + "/node");
  }

  std::unique_ptr<ui::testing::Harness> h;
};

TEST_F(ChainUI, SignInThroughTheWindowChooseSignOutExpireAndResume) {
  launch();
  ASSERT_TRUE(shows([&] { return model->phase == gui::Phase::SignedOut; }));
  settled();
  ASSERT_TRUE(h->Find("primary-登录"));
  EXPECT_EQ(h->FocusedKey(), "login/in-邮箱");
  h->Type("demo@vornapp.dev");
  h->Click("in-密码");
  h->Type("demo1234");
  EXPECT_EQ(h->Find("in-密码").value, "demo1234");
  h->Click("primary-登录");
  EXPECT_TRUE(h->Find("primary-正在登录…"));

  // Three services: the chooser; a click on the first usable one.
  ASSERT_TRUE(shows([&] { return model->phase == gui::Phase::PickService; }));
  ASSERT_EQ(model->auth.services.size(), 3u);
  std::string key;
  for (const auto& s : model->auth.services)
    if (s.usable() && key.empty()) key = std::to_string(s.ID);
  ASSERT_TRUE(h->Find(key));
  h->Click(key);
  ASSERT_TRUE(mainScreen());
  EXPECT_EQ(model->Email, "demo@vornapp.dev");
  ASSERT_TRUE(model->Service);
  EXPECT_EQ(std::to_string(model->Service->ID), key);

  // Signed out, the form offers the remembered e-mail and password again.
  tasks.join();  // the remembered password is stored
  model->logout();
  settled();
  ASSERT_TRUE(h->Find("primary-登录"));
  EXPECT_EQ(h->Find("in-邮箱").value, "demo@vornapp.dev");
  EXPECT_EQ(h->Find("in-密码").value, "demo1234");
  EXPECT_EQ(h->FindByRole(ui::Role::CheckBox, "记住密码").checked, true);
  EXPECT_EQ(requests("/v1/app/logout").size(), 1u);

  // Signed in again with what was offered: the account's last choice needs no chooser.
  h->Click("primary-登录");
  ASSERT_TRUE(mainScreen());

  // The server ends the session: the sign-in form says so, with the e-mail kept.
  auto res = control->Post("/dev/rules", R"({"path":"/dev/app-data","status":401,"times":1})", "application/json");
  ASSERT_TRUE(res && res->status == 200);
  auto a = app;
  tasks.go()([a] { (void)a->Refresh(); });
  ASSERT_TRUE(shows([&] { return model->phase == gui::Phase::SignedOut; }));
  settled();
  ASSERT_TRUE(h->Find("auth-msg"));
  EXPECT_EQ(h->Find("auth-msg").text, kExpiredText);
  EXPECT_EQ(h->Find("in-邮箱").value, "demo@vornapp.dev");
  h->Click("primary-登录");
  ASSERT_TRUE(mainScreen());
  size_t logins = requests("/v1/app/login").size();
  EXPECT_EQ(logins, 3u);

  // A new start on the same data folder resumes the session without a sign-in.
  launch();
  ASSERT_TRUE(mainScreen());
  EXPECT_FALSE(h->Find("auth"));
  EXPECT_EQ(model->Email, "demo@vornapp.dev");
  EXPECT_EQ(requests("/v1/app/login").size(), logins);
}

TEST_F(ChainUI, RegisterAndResetThePasswordThroughTheWindow) {
  launch();
  ASSERT_TRUE(shows([&] { return model->phase == gui::Phase::SignedOut; }));
  settled();
  auto typeInto = [&](const char* key, const std::string& text) {
    h->Click(key);
    h->Key("Ctrl+A");
    h->Type(text);
  };
  auto answered = [&](const std::string& text) {
    return shows([&] { return !model->auth.busy && model->auth.err == text; }) && h->Find("auth-msg").text == text;
  };

  // A new account without a service: signed in at once, then told to buy a plan.
  h->Click("rw-register");
  typeInto("in-邮箱", "new.user@vornapp.dev");
  typeInto("in-密码", "firstpass1");
  typeInto("in-确认密码", "firstpass1");
  h->Key("Enter");
  ASSERT_TRUE(answered("注册成功。账号还没有套餐，请先到官网购买，再回来登录"));
  EXPECT_EQ(model->auth.mode, "login");
  EXPECT_EQ(requests("/v1/register").size(), 1u);
  EXPECT_EQ(requests("/v1/app/login").size(), 1u);

  // The password reset with the server's code.
  h->Click("link-忘记密码？");
  h->Click("primary-获取验证码");
  ASSERT_TRUE(answered("验证码已发送，请查收邮件"));
  typeInto("in-邮箱验证码", "246810");
  typeInto("in-新密码", "secondpass2");
  typeInto("in-确认密码", "secondpass2");
  h->Click("primary-重设密码");
  ASSERT_TRUE(answered("密码已重设，请用新密码登录"));
  EXPECT_EQ(h->Find("in-邮箱").value, "new.user@vornapp.dev");

  // The old password no longer opens the account; the new one does.
  typeInto("in-密码", "firstpass1");
  h->Click("primary-登录");
  ASSERT_TRUE(answered("邮箱或密码错误"));
  typeInto("in-密码", "secondpass2");
  h->Click("primary-登录");
  ASSERT_TRUE(answered("该账号暂无可用服务，请先购买套餐"));

  // The server's refusal shows in the form, which stays as it was.
  h->Click("rw-register");
  typeInto("in-密码", "thirdpass3");
  typeInto("in-确认密码", "thirdpass3");
  h->Click("primary-创建账户");
  ASSERT_TRUE(answered("该邮箱已注册，请直接登录"));
  EXPECT_EQ(h->Find("auth-msg").textColor, gui::dangerColor);
  EXPECT_EQ(model->auth.mode, "register");
  EXPECT_EQ(h->Find("in-确认密码").value, "thirdpass3");
}

TEST_F(ChainUI, ChangeThePasswordThroughTheWindowSignOutAndSignInWithTheNewOne) {
  launch();
  ASSERT_TRUE(shows([&] { return model->phase == gui::Phase::SignedOut; }));
  settled();
  h->Type("solo@vornapp.dev");
  h->Click("in-密码");
  h->Type("solo1234");
  if (!model->auth.remember) h->Click("cb-remember");
  h->Click("primary-登录");
  ASSERT_TRUE(mainScreen());
  tasks.join();  // the remembered password is stored

  // The form of the account tab, on the settings page.
  model->openSettings("adv");
  model->openPassword();
  h->Frame();
  ASSERT_TRUE(h->Find("password-dialog"));
  h->Type("solo1234");
  h->Click("pwd-新密码");
  h->Type("solo-new-99");
  h->Click("pwd-确认新密码");
  h->Type("solo-new-99");
  h->Key("Enter");
  ASSERT_TRUE(shows([&] { return !model->acct.pwd.busy; }));
  EXPECT_EQ(model->acct.pwd.err, "");
  EXPECT_TRUE(model->acct.pwd.done);
  EXPECT_FALSE(h->Find("password-dialog"));
  EXPECT_EQ(requests("/v1/user/password").size(), 1u);
  EXPECT_EQ(model->phase, gui::Phase::Main) << "the server keeps this session";

  // Signed out, the form offers the new password: it was sealed again in place of the old one.
  tasks.join();
  model->logout();
  settled();
  EXPECT_EQ(h->Find("in-邮箱").value, "solo@vornapp.dev");
  EXPECT_EQ(h->Find("in-密码").value, "solo-new-99");

  h->Click("in-密码");
  h->Key("Ctrl+A");
  h->Type("solo1234");
  h->Click("primary-登录");
  ASSERT_TRUE(shows([&] { return !model->auth.busy; }));
  EXPECT_EQ(model->auth.err, "邮箱或密码错误");
  h->Click("in-密码");
  h->Key("Ctrl+A");
  h->Type("solo-new-99");
  h->Click("primary-登录");
  ASSERT_TRUE(mainScreen());
  EXPECT_EQ(model->Email, "solo@vornapp.dev");
}

}  // namespace
}  // namespace host
