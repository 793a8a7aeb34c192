/*
 * Drives the app's sign-in, sign-out and engine callbacks against a fake engine, and checks the
 * remembered password both through the sealing functions and through the preferences file. The
 * fake records its calls as text and answers requests from a reply function each test sets, so a
 * test can compare the exact order of token changes and requests. Background work has to be joined
 * through tasks before its calls or effects are compared. Most results are checked twice, in the
 * app's preferences and in the JSON file, because a session must end or begin in both.
 */
#include "host/login.h"

#include <gtest/gtest.h>

#include <condition_variable>

#include "host/app.h"
#include "host/harness_test.h"
#include "internal/base64.h"

namespace host {
namespace {

using testing::answer;
using testing::only;
using testing::readFile;
using testing::writeFile;
using namespace std::chrono_literals;
using Calls = std::vector<std::string>;

// The IDs 5 and 6 are what the cases below choose from; 0 stands for no choice and 9 for a choice
// that is missing here.
constexpr const char* kServices =
    R"([{"id":5,"status":"active","service_name":"标准版","next_due_date":"2026-01-01"},)"
    R"({"id":6,"status":"active","service_name":"专线 Pro","next_due_date":"2026-02-01"}])";

// services is pasted in as raw JSON, so a case can pass a list of its own, such as one with the
// same ID twice.
std::string loginReply(int64_t serviceID, const std::string& services = kServices) {
  return internal::Sprintf(R"({"code":0,"message":"ok","data":{"token":"tok-1","my_services":%s,"service_id":%d}})",
                           services, serviceID);
}

class Session : public testing::HostTest {
 protected:
  Session() { app = makeApp(); }
};

// The cases share one app, so each turn starts by resetting the file, the preferences in memory
// and the fake's record. Each case then fixes three things at once: what Login returns, which
// calls the engine sees, and what is stored.
TEST_F(Session, LoginHandsTheTokenToTheEngineAndStoresTheChosenService) {
  struct Case {
    const char* name;
    std::function<core::RequestResult()> reply;
    const char* tokenErr;  // the engine refuses the token
    std::string err;       // "" = success
    std::optional<Service> stored;
    bool refresh;
  } cases[] = {
      {"a chosen service", [] { return answer(200, loginReply(6)); }, nullptr, "",
       Service{6, "active", "专线 Pro", "2026-02-01"}, true},
      {"none chosen", [] { return answer(200, loginReply(0)); }, nullptr, "", std::nullopt, false},
      {"a chosen id that is not in the list", [] { return answer(200, loginReply(9)); }, nullptr, "", std::nullopt,
       true},
      {"the last match", [] { return answer(200, loginReply(5, R"([{"id":5,"service_name":"a"},{"id":5,"service_name":"b"}])")); },
       nullptr, "", Service{5, "", "b", ""}, true},
      {"wrong credentials", [] { return answer(401, R"({"code":401,"message":"账号或密码不对"})"); }, nullptr,
       "账号或密码不对", std::nullopt, false},
      {"no answer", [] { return core::RequestResult{std::nullopt, internal::Error("engine: no answer")}; }, nullptr,
       "网络错误：engine: no answer", std::nullopt, false},
      {"the engine refuses the token", [] { return answer(200, loginReply(6)); }, "engine: token refused",
       "engine: token refused", std::nullopt, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Without this a file saved by an earlier case would fail the check that a failed sign-in
    // writes none.
    std::filesystem::remove(prefsFile());
    {
      std::lock_guard lock(app->mu);
      app->prefs = Prefs{.Kind = "proxy", .Mode = "rule"};
    }
    fake.clear();
    // The lambda holds c by reference, which is sound because the tasks are joined before the loop
    // moves on to the next case.
    fake.reply = [&](std::string_view, std::string_view, const std::string&) { return c.reply(); };
    fake.tokenErr = c.tokenErr ? internal::Error(c.tokenErr) : internal::Error();

    auto r = app->Login(" Demo@X.dev ", "pw-1");
    // The refresh runs as a background task; without the join ForceGetAppData might be missing
    // from the calls, or turn up in the next case.
    tasks.join();
    // The first SetAccessToken ends in a space because its token is empty: the old token goes
    // before the request does. The address is sent as typed, with its spaces and capitals.
    Calls want = {"GetDeviceInfo", "SetAccessToken ",
                  R"(Request POST /v1/app/login {"email":" Demo@X.dev ","password":"pw-1","device_name":"desk-1",)"
                  R"("platform":"windows","app_version":"1.1.26"})"};
    // A refused token is still recorded as a call, so this case expects it although the sign-in
    // fails; a failed request never gets that far.
    if (c.err.empty() || c.tokenErr) want.push_back("SetAccessToken tok-1");
    if (c.refresh) want.push_back("ForceGetAppData");
    EXPECT_EQ(fake.calls(), want);

    if (!c.err.empty()) {
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error().Text(), c.err);
      EXPECT_EQ(app->prefs.AppToken, "");  // nothing stored
      EXPECT_EQ(app->prefs.Email, "");
      EXPECT_FALSE(std::filesystem::exists(prefsFile()));
      continue;
    }
    ASSERT_TRUE(r) << r.error().Text();
    // Holds for the case with its own list too: both entries with ID 5 are returned, and only the
    // stored choice is narrowed to the last one, "b".
    EXPECT_EQ(r->Services.size(), 2u);
    EXPECT_EQ(app->prefs.Email, " Demo@X.dev ");  // as typed
    EXPECT_EQ(app->prefs.AppToken, "tok-1");
    // Empty both for ID 0 and for ID 9, although ID 9 does start a refresh.
    EXPECT_EQ(app->prefs.Service, c.stored);
    auto file = prefsJson();
    EXPECT_EQ(file.Find("email")->Text(), " Demo@X.dev ");
    ASSERT_TRUE(file.Find("app_token"));
    EXPECT_NE(file.Find("app_token")->Text(), "tok-1");  // protected at rest
    EXPECT_EQ(file.Find("service") != nullptr, c.stored.has_value());
  }
}

TEST_F(Session, LoginReturnsTheServicesInTheOrderReceived) {
  fake.reply = [](std::string_view, std::string_view, const std::string&) { return answer(200, loginReply(6)); };
  auto r = app->Login("a@x", "pw");
  ASSERT_TRUE(r) << r.error().Text();
  // The chosen service is the second in the list, so the checks below would notice if it were
  // moved to the front.
  EXPECT_EQ(r->Chosen, 6);
  ASSERT_EQ(r->Services.size(), 2u);
  EXPECT_EQ(r->Services[0], (backend::Service{5, "active", "标准版", "2026-01-01"}));
  EXPECT_EQ(r->Services[1].Name, "专线 Pro");
}

// Each operation runs once with an accepting and once with a refusing answer. The calls must be
// the same both times, the clearing of the token and one request, since the token goes before the
// answer is known.
TEST_F(Session, CredentialOperationsClearTheTokenFirstAndStoreNothing) {
  struct Case {
    const char* name;
    std::function<internal::Result<>()> call;
    std::string request;
  } cases[] = {
      {"register", [&] { return app->Register("a@x", "pw"); },
       R"(Request POST /v1/register {"email":"a@x","password":"pw"})"},
      {"forgot", [&] { return app->ForgotPassword("a@x"); }, R"(Request POST /v1/forgot-password {"email":"a@x"})"},
      {"reset", [&] { return app->ResetPassword("a@x", "246810", "pw2"); },
       R"(Request POST /v1/reset-password {"code":"246810","email":"a@x","password":"pw2"})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    for (int status : {200, 401}) {
      fake.clear();
      // status is held by reference; the reply is used only during the call below, while status
      // still has this turn's value.
      fake.reply = [&](std::string_view, std::string_view, const std::string&) {
        return status == 200 ? answer(200, R"({"code":0,"message":"ok","data":null})")
                             : answer(401, R"({"code":401,"message":"验证码错误"})");
      };
      auto r = c.call();
      EXPECT_EQ(fake.calls(), (Calls{"SetAccessToken ", c.request}));
      if (status == 200) {
        EXPECT_TRUE(r) << r.error().Text();
      } else {
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().Text(), "验证码错误");
      }
    }
  }
  // Checked once after all six calls: neither success nor refusal may have saved preferences.
  EXPECT_FALSE(std::filesystem::exists(prefsFile()));
}

TEST_F(Session, ChooseServiceStoresTheChoiceOnlyWhenTheServiceTakesIt) {
  backend::Service pro{6, "active", "专线 Pro", "2026-02-01"};
  fake.reply = [](std::string_view, std::string_view, const std::string&) {
    return answer(422, R"({"code":422,"message":"服务不可用"})");
  };
  auto r = app->ChooseService(pro);
  // Joined although no task is expected, so that a refresh started in spite of the refusal would
  // show in the calls below.
  tasks.join();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Text(), "服务不可用");
  EXPECT_FALSE(app->prefs.Service);
  EXPECT_EQ(fake.calls(), (Calls{R"(Request POST /v1/app/session/service {"service_id":6})"}));

  fake.clear();
  fake.reply = [](std::string_view, std::string_view, const std::string&) {
    return answer(200, R"({"code":0,"message":"ok","data":null})");
  };
  // The same choice, now accepted: it reaches the memory and the file, and the request is followed
  // by the refresh that the refusal above did not cause.
  ASSERT_TRUE(app->ChooseService(pro));
  tasks.join();
  EXPECT_EQ(app->prefs.Service, (Service{6, "active", "专线 Pro", "2026-02-01"}));
  EXPECT_EQ(prefsJson().Find("service")->Find("service_name")->Text(), "专线 Pro");
  EXPECT_EQ(fake.calls(), (Calls{R"(Request POST /v1/app/session/service {"service_id":6})", "ForceGetAppData"}));
}

// The sign-out request waits at a gate the test opens, so the test sees what happens meanwhile.
class SignOut : public testing::HostTest {
 protected:
  SignOut() {
    // The 50 ms is the least time between the sign-out and the clearing of the engine's token.
    app = makeApp(50ms);
    fake.reply = [this](std::string_view, std::string_view path, const std::string&) {
      // Only the sign-out request waits. A sign-in is answered at once, so a test can sign in
      // again while the sign-out hangs. The wait releases m, which lets openGate take it, and
      // returns immediately when the gate is already open.
      if (path == "/v1/app/logout") {
        std::unique_lock lock(m);
        inside = true;
        cv.notify_all();
        cv.wait(lock, [&] { return open; });
      }
      if (path == "/v1/app/login") return answer(200, loginReply(6));
      return answer(200, R"({"code":0,"message":"ok","data":null})");
    };
  }
  // The time limit turns a sign-out request that never comes into a failure instead of a hang.
  // ASSERT_TRUE leaves only this helper, not the test that called it.
  void waitInside() {
    std::unique_lock lock(m);
    ASSERT_TRUE(cv.wait_for(lock, 10s, [&] { return inside; }));
  }
  void openGate() {
    std::lock_guard lock(m);
    open = true;
    cv.notify_all();
  }
  // A test that stops early leaves the request waiting, so the gate must open before the join or
  // the join would never return. Both happen here because m and cv are destroyed before the base
  // class is, and the task still uses them.
  ~SignOut() override {
    openGate();
    tasks.join();  // before the gate goes
  }

  // m guards inside and open, which the request's thread and the test both use.
  std::mutex m;
  std::condition_variable cv;
  bool inside = false, open = false;
};

TEST_F(SignOut, TheSessionEndsBeforeTheEnginesTokenIsCleared) {
  ASSERT_TRUE(app->Login("a@x", "pw"));
  tasks.join();
  // Drops the calls of the sign-in, so the exact comparison at the end covers the sign-out alone.
  fake.clear();

  app->Logout();
  // Logout has returned while its request cannot have been answered yet, since the gate is still
  // shut.
  EXPECT_EQ(app->prefs.AppToken, "");  // at once, and in the file
  EXPECT_FALSE(app->prefs.Service);
  EXPECT_EQ(app->prefs.Email, "a@x");
  auto file = prefsJson();
  EXPECT_FALSE(file.Find("app_token"));
  EXPECT_FALSE(file.Find("service"));
  EXPECT_EQ(file.Find("email")->Text(), "a@x");

  waitInside();
  std::this_thread::sleep_for(150ms);  // three times the delay: the request still holds the token
  EXPECT_EQ(only(fake.calls(), {"SetAccessToken"}), Calls{});
  openGate();
  tasks.join();
  // The order is the point: the token is cleared after the request, which needed it.
  EXPECT_EQ(fake.calls(), (Calls{"Request POST /v1/app/logout", "SetAccessToken "}));
}

TEST_F(SignOut, ASignInDuringTheSignOutKeepsItsToken) {
  ASSERT_TRUE(app->Login("a@x", "pw"));
  tasks.join();
  app->Logout();
  // Makes sure the first sign-out is under way before the second sign-in begins; otherwise the two
  // might not overlap.
  waitInside();
  fake.clear();
  ASSERT_TRUE(app->Login("b@x", "pw"));
  openGate();
  tasks.join();
  // Both calls come from the second Login, which clears the token and sets the new one. The
  // sign-out task then finds a stored token and adds no third call. Since both sign-ins receive
  // "tok-1", it is the number of calls that shows this.
  EXPECT_EQ(only(fake.calls(), {"SetAccessToken"}), (Calls{"SetAccessToken ", "SetAccessToken tok-1"}));
  EXPECT_EQ(app->prefs.AppToken, "tok-1");
  EXPECT_EQ(app->prefs.Email, "b@x");
}

class Callbacks : public testing::HostTest {
 protected:
  Callbacks() {
    // Written before the app is made, so startup finds a stored session and the model opens on its
    // main view instead of the sign-in.
    writeFile(prefsFile(), R"({"email":"a@x","app_token":"tok-9","service":{"id":6,"service_name":"专线 Pro"}})");
    app = makeApp();
    model = attachModel();
    app->startup();
    tasks.join();
  }
  std::shared_ptr<gui::Model> model;
};

TEST_F(Callbacks, AnExpiredSignInSignsOutAndShowsWhy) {
  ASSERT_EQ(model->phase, gui::Phase::Main);
  // The reason the engine gives does not reach the screen: the model shows the fixed kExpiredText.
  fake.handler("expired")("session revoked");
  // Disconnect runs as a task of its own, so it must finish before the checks.
  tasks.join();
  EXPECT_EQ(model->phase, gui::Phase::SignedOut);
  EXPECT_EQ(model->auth.err, kExpiredText);
  EXPECT_EQ(model->auth.email, "a@x");  // offered again by the saved login
  EXPECT_EQ(app->prefs.AppToken, "");
  EXPECT_FALSE(app->prefs.Service);
  auto file = prefsJson();
  EXPECT_FALSE(file.Find("app_token"));
  EXPECT_FALSE(file.Find("service"));
  EXPECT_EQ(file.Find("email")->Text(), "a@x");
  // The engine's token is not touched here: the engine itself ended the session.
  EXPECT_EQ(only(fake.calls(), {"SetAccessToken"}), Calls{"SetAccessToken tok-9"});
}

TEST_F(Callbacks, AppDataReachesTheModelAndABadDocumentChangesNothing) {
  // The document covers several rules: the content may sit under "data", a node without a name
  // takes its key, and "dediips" adds to the same list. By sort_order "a" comes before "b", and
  // the dedicated node is third.
  fake.handler("appdata")(R"({"data":{"user":{"u":1,"d":2,"transfer_enable":10},
      "servers":{"b":{"sort_order":2},"a":{"sort_order":1}},"dediips":{"z":{"name":"专线"}}}})");
  ASSERT_EQ(model->Servers.size(), 3u);
  EXPECT_EQ(model->Servers[0].Name, "a");  // the model orders the nodes
  EXPECT_EQ(model->Servers[2].Name, "专线");
  ASSERT_TRUE(model->User);
  // Used is the sum of "u" and "d", here 1 + 2.
  EXPECT_EQ(model->User->Used, 3);

  // A broken document keeps what the model has and says why; "still fetching" says nothing.
  struct Bad {
    const char* doc;
    bool reported;
  };
  for (auto [bad, reported] : {Bad{"{oops", true}, Bad{R"({"error":"app data: 502"})", true},
                               Bad{R"({"status":"fetching"})", false}}) {
    // Cleared each turn, so a message left by one document cannot pass for a report about the
    // next.
    model->appErr.clear();
    fake.handler("appdata")(bad);
    EXPECT_EQ(model->Servers.size(), 3u) << bad;
    EXPECT_EQ(model->User->Total, 10) << bad;
    EXPECT_EQ(!model->appErr.empty(), reported) << bad << ": " << model->appErr;
  }
  // A user alone keeps the list; a list alone keeps the user.
  fake.handler("appdata")(R"({"user":{"u":5}})");
  EXPECT_EQ(model->Servers.size(), 3u);
  // Without "d" only "u" counts, so Used goes from 3 to 5.
  EXPECT_EQ(model->User->Used, 5);
  fake.handler("appdata")(R"({"servers":null})");
  // A null list is present and empties the nodes, unlike the missing key in the document before,
  // which kept all three.
  EXPECT_TRUE(model->Servers.empty());
  EXPECT_EQ(model->User->Used, 5);
}

TEST_F(Callbacks, AFailedAppDataRequestReachesTheNodeColumn) {
  model->appErr.clear();
  // The request that chooses the service succeeds and only the refresh after it fails.
  // ChooseService therefore returns success, and the error can reach the model only through the
  // background task.
  fake.appDataErr = internal::Error("engine: no route");
  fake.reply = [](std::string_view, std::string_view, const std::string&) {
    return answer(200, R"({"code":0,"message":"ok","data":null})");
  };
  backend::Service svc{6, "active", "s", ""};
  ASSERT_TRUE(app->ChooseService(svc));
  tasks.join();
  EXPECT_NE(model->appErr.find("engine: no route"), std::string::npos) << model->appErr;
}

TEST_F(Callbacks, CallbacksAfterTheHostIsGoneDoNothing) {
  // Copies of the handlers outlive the app. If one of them owned the app, the weak pointer below
  // would not expire.
  auto expired = fake.handler("expired");
  auto data = fake.handler("appdata");
  app->setModel(nullptr);
  // A running task may hold the app through its own pointer, so the tasks must end before the last
  // reference is dropped.
  tasks.join();
  std::weak_ptr<App> gone = app;
  model.reset();
  app.reset();
  ASSERT_TRUE(gone.expired());
  // No check follows: the test passes when both calls return without touching the destroyed app.
  expired("late");
  data(R"({"user":{}})");
}

// ---- The remembered password ----

TEST(SealedPassword, OpensForTheSameAccountInAnyCaseAndSpacingOnly) {
  Protector p = testing::memoryProtector();
  // The password mixes Chinese characters, a space and a line break, to show that it comes back
  // byte for byte.
  auto sealed = sealPassword(p, "  Demo@Vornapp.dev ", "密码 pw\n1");
  ASSERT_TRUE(sealed) << sealed.error().Text();
  auto raw = internal::Base64Decode(*sealed);
  ASSERT_TRUE(raw);
  // Sealed, not encoded: neither the text nor its bytes hold the password.
  EXPECT_EQ(sealed->find("密码 pw"), std::string::npos);
  EXPECT_EQ(raw->find("密码 pw"), std::string::npos);

  // The failing addresses try the edges of the match: one is longer than the saved account, "demo"
  // is only its beginning, and one is empty. The third that opens ends in an ideographic space,
  // which is trimmed like a tab.
  struct Case {
    std::string email;
    bool opens;
  } cases[] = {{"demo@vornapp.dev", true}, {"DEMO@VORNAPP.DEV", true}, {"\tdemo@vornapp.dev\u3000", true},
               {"demo@vornapp.dev.cn", false}, {"demo", false}, {"", false}};
  for (const auto& c : cases) {
    auto pw = openPassword(p, c.email, *sealed);
    EXPECT_EQ(bool(pw), c.opens) << c.email;
    if (pw) {
      EXPECT_EQ(*pw, "密码 pw\n1");
    }
  }
  // Another user (another key) cannot open it; every sealing is new.
  EXPECT_FALSE(openPassword(testing::memoryProtector(), "demo@vornapp.dev", *sealed));
  // The same account and password sealed twice give different text, so equal passwords cannot be
  // recognised by comparing the stored values.
  EXPECT_NE(*sealPassword(p, "demo@vornapp.dev", "密码 pw\n1"), *sealed);
  EXPECT_EQ(loginAccount(" A@B.C\u00a0"), "a@b.c");
}

class SavedLogin : public testing::HostTest {
 protected:
  SavedLogin() { app = makeApp(); }
  // RememberLogin does not store the address, so the tests set it here, under the lock that guards
  // the preferences.
  void setEmail(const std::string& e) {
    std::lock_guard lock(app->mu);
    app->prefs.Email = e;
  }
};

TEST_F(SavedLogin, RoundTripThroughTheFile) {
  setEmail("a@x.dev");
  app->RememberLogin(" A@x.DEV", "pw-1", true);
  auto file = prefsJson();
  EXPECT_TRUE(file.Find("remember_password")->Bool());
  std::string sealed(file.Find("password")->Text());
  EXPECT_FALSE(sealed.empty());
  EXPECT_EQ(readFile(prefsFile()).find("pw-1"), std::string::npos);

  auto s = app->SavedLogin();
  EXPECT_EQ(s.Email, "a@x.dev");
  EXPECT_EQ(s.Password, "pw-1");
  EXPECT_TRUE(s.Remember);

  // A new start on the same folder, same user: the same answer.
  app->setModel(nullptr);
  app = makeApp();
  s = app->SavedLogin();
  EXPECT_EQ(s.Password, "pw-1");

  // Not remembering: false is written, the password goes.
  app->RememberLogin("a@x.dev", "pw-1", false);
  file = prefsJson();
  EXPECT_FALSE(file.Find("remember_password")->Bool());
  // An empty password leaves the key out of the file instead of writing an empty value.
  EXPECT_FALSE(file.Find("password"));
  s = app->SavedLogin();
  EXPECT_EQ(s.Email, "a@x.dev");
  EXPECT_EQ(s.Password, "");
  EXPECT_FALSE(s.Remember);

  // Remembering an empty password stores none.
  app->RememberLogin("a@x.dev", "", true);
  EXPECT_FALSE(prefsJson().Find("password"));
  // The wish to remember is kept apart from the password, so it stays true with nothing stored.
  EXPECT_TRUE(app->SavedLogin().Remember);
}

TEST_F(SavedLogin, WhatDoesNotOpenReadsAsNoPassword) {
  auto mine = sealPassword(protector, "a@x.dev", "pw-1");
  auto theirs = sealPassword(testing::memoryProtector(), "a@x.dev", "pw-1");
  auto otherAccount = sealPassword(protector, "b@x.dev", "pw-1");
  ASSERT_TRUE(mine && theirs && otherAccount);
  // What an older build wrote: nonce and ciphertext under a key of its own.
  std::string older = internal::Base64Encode(std::string(12, '\x01') + std::string(22, '\x7f'));

  // The cases stop at different steps: "%%%" does not decode, "AAAA" decodes to three bytes that
  // do not unprotect, and without an address no opening is tried. Each still returns the stored
  // address and remember flag, so a password that fails to open only leaves its field empty.
  struct Case {
    const char* name;
    std::string file;
    std::string email, password;
    bool remember;
  } cases[] = {
      {"absent remember reads as true", R"({"email":"a@x.dev","password":")" + *mine + R"("})", "a@x.dev", "pw-1", true},
      {"remember false keeps it shut", R"({"email":"a@x.dev","remember_password":false,"password":")" + *mine + R"("})",
       "a@x.dev", "", false},
      {"another user", R"({"email":"a@x.dev","password":")" + *theirs + R"("})", "a@x.dev", "", true},
      {"another account", R"({"email":"a@x.dev","password":")" + *otherAccount + R"("})", "a@x.dev", "", true},
      {"an older sealing", R"({"email":"a@x.dev","password":")" + older + R"("})", "a@x.dev", "", true},
      {"too short", R"({"email":"a@x.dev","password":"AAAA"})", "a@x.dev", "", true},
      {"not Base64", R"({"email":"a@x.dev","password":"%%%"})", "a@x.dev", "", true},
      {"no e-mail", R"({"password":")" + *mine + R"("})", "", "", true},
      {"nothing saved", "{}", "", "", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case writes its file first and then makes a new app, which reads it.
    writeFile(prefsFile(), c.file);
    app = makeApp();
    auto s = app->SavedLogin();
    EXPECT_EQ(s.Email, c.email);
    EXPECT_EQ(s.Password, c.password);
    EXPECT_EQ(s.Remember, c.remember);
  }
}

TEST_F(SavedLogin, WithoutDataProtectionNothingIsRemembered) {
  // Replaced before the app is made again, because the one from the fixture's constructor was
  // built with the working protector.
  protector = testing::failingProtector();
  app = makeApp();
  setEmail("a@x.dev");
  app->RememberLogin("a@x.dev", "pw-1", true);
  auto file = prefsJson();
  // The choice is saved even though sealing failed; only the password is missing.
  EXPECT_TRUE(file.Find("remember_password")->Bool());
  EXPECT_FALSE(file.Find("password"));
  auto s = app->SavedLogin();
  EXPECT_EQ(s.Password, "");
  EXPECT_TRUE(s.Remember);
}

}  // namespace
}  // namespace host
