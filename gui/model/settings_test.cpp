// The settings page's operations on the model: the password form's rules and the change with its
// session probe and the remembered password.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "account/client.h"
#include "gui/model/fake_test.h"
#include "gui/model/model.h"

namespace gui {
namespace {

using testing::Harness;

// The first row breaks three rules at once (empty current, five characters, differing
// confirmation) and so fixes the order of the checks. The row with eight blanks passes because
// blanks count as characters and are not trimmed.
TEST(PasswordForm, Rules) {
  struct Case {
    const char* name;
    pwdState form;
    std::string want;
  } cases[] = {
      {"empty current wins over the rest", {.current = "", .next = "short", .again = "other"}, "请输入当前密码"},
      {"seven characters", {.current = "old", .next = "1234567", .again = "1234567"}, "新密码至少 8 位字符"},
      // Seven Chinese characters are 21 bytes: the rule counts characters.
      {"seven Chinese characters", {.current = "old", .next = "七个汉字的密码", .again = "七个汉字的密码"},
       "新密码至少 8 位字符"},
      {"eight Chinese characters", {.current = "old", .next = "八个汉字的新密码", .again = "八个汉字的新密码"}, ""},
      {"a trailing blank in the confirmation", {.current = "old", .next = "password1", .again = "password1 "},
       "两次输入的新密码不一致"},
      {"same as the current", {.current = "password1", .next = "password1", .again = "password1"},
       "新密码不能与当前密码相同"},
      {"blanks are kept", {.current = " ", .next = "        ", .again = "        "}, ""},
      {"a short current password is fine", {.current = "x", .next = "password1", .again = "password1"}, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(check(c.form), c.want) << c.name;
}

// Each test starts signed in on the settings page with the form open, filled in and valid, and
// with a shop that accepts the change. Tests then replace the shop's answers that they need to
// differ.
class PasswordChange : public ::testing::Test {
 protected:
  Harness h;
  // Bound to the harness's model, so h has to be declared above m: members are initialised in
  // declaration order.
  Model& m = *h.m;
  void SetUp() override {
    m.ShowMain(Service{.ID = 5, .Name = "标准"}, "Lin@Example.com");
    h.posts.drain();
    // Signing in may make shop calls of its own; dropping them leaves the later counts to the
    // change alone.
    h.shop().calls.clear();
    m.page = Page::Settings;
    m.openPassword();
    m.acct.pwd.current = "old-password";
    m.acct.pwd.next = m.acct.pwd.again = "new-password";
    h.shop().changePassword = [](std::string_view, std::string_view) -> internal::Result<> { return {}; };
  }
};

TEST_F(PasswordChange, ARememberedPasswordFollowsOnlyForTheSameAccount) {
  struct Case {
    const char* name;
    SavedLoginInfo saved;
    int remembered;
  } cases[] = {
      {"same e-mail in other letter case", {.Email = "lin@example.COM", .Password = "old-password", .Remember = true}, 1},
      {"remembering off", {.Email = "lin@example.com", .Password = "", .Remember = false}, 0},
      {"another account", {.Email = "wu@example.com", .Password = "x", .Remember = true}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The framework has already run SetUp once, but each successful change empties the form, so
    // every row needs it filled again.
    SetUp();
    h.backend->calls.clear();
    h.backend->saved = c.saved;
    m.changePassword();
    h.posts.drain();
    EXPECT_EQ(h.shop().calls.count("ChangePassword old-password new-password"), 1);
    EXPECT_EQ(h.backend->calls.count("RememberLogin "), c.remembered);
    if (c.remembered) {
      EXPECT_EQ(h.backend->calls.count("RememberLogin " + c.saved.Email + " new-password 1"), 1);
    }
    EXPECT_TRUE(m.acct.pwd.done);
    EXPECT_FALSE(m.acct.pwd.open);
    // Success replaces the whole form, so no typed password lingers in the model.
    EXPECT_EQ(m.acct.pwd.next, "");
    EXPECT_EQ(m.phase, Phase::Main) << "the session survived";
  }
}

TEST_F(PasswordChange, AFailureStaysInTheFormInTheSessionsWords) {
  h.shop().changePassword = [](std::string_view, std::string_view) -> internal::Result<> {
    return internal::Fail(account::ErrLoginExpired);
  };
  m.changePassword();
  // The result waits in h.posts until the drain, which lets the test see the busy state in
  // between.
  EXPECT_TRUE(m.acct.pwd.busy);
  h.posts.drain();
  EXPECT_FALSE(m.acct.pwd.busy);
  EXPECT_TRUE(m.acct.pwd.open);
  // The handler passes the error through sessionErr, so the form shows this wording for an expired
  // session.
  EXPECT_EQ(m.acct.pwd.err, "账户会话已过期，请退出后重新登录");
  EXPECT_EQ(m.acct.pwd.current, "old-password") << "the typed passwords stay";
  EXPECT_EQ(h.shop().calls.count("Services"), 0) << "no probe after a failed change";
  EXPECT_EQ(h.backend->calls.count("RememberLogin"), 0);
}

TEST_F(PasswordChange, AChangeThatEndsTheSessionSignsOut) {
  // The change itself succeeds and the probe after it reports the expired session. That
  // combination, not a failed change, leads to the sign-out.
  h.shop().services = [] { return internal::Result<account::ServiceList>(internal::Fail(account::ErrLoginExpired)); };
  m.changePassword();
  h.posts.drain();
  EXPECT_EQ(m.phase, Phase::SignedOut);
  EXPECT_EQ(m.auth.err, "密码已修改，请用新密码重新登录");
  EXPECT_EQ(h.backend->calls.count("Logout"), 1);
  EXPECT_FALSE(m.acct.pwd.open);

  // Any other probe error is ignored.
  m.ShowMain(Service{.ID = 5, .Name = "标准"}, "Lin@Example.com");
  h.posts.drain();
  SetUp();
  // SetUp restores the change callback but not this one, so the expired answer from above has to
  // be replaced here. A network error says nothing about the session, and the user stays signed
  // in.
  h.shop().services = [] { return internal::Result<account::ServiceList>(internal::Fail("网络错误：超时")); };
  m.changePassword();
  h.posts.drain();
  EXPECT_EQ(m.phase, Phase::Main);
  EXPECT_TRUE(m.acct.pwd.done);
}

TEST_F(PasswordChange, AnAnswerForAnEndedSessionIsDropped) {
  Task pending;
  // Holds the change back instead of running it, so that the session can end while the request is
  // still under way.
  m.Go = [&](Task t) { pending = std::move(t); };
  m.changePassword();
  // Tasks run in place again, so those started by the sign-out and the next sign-in are not caught
  // in pending.
  m.Go = [](Task t) { t(); };
  m.logout();
  h.posts.drain();
  m.ShowMain(Service{.ID = 9, .Name = "旗舰"}, "wu@example.com");
  h.posts.drain();
  h.shop().services = [] { return internal::Result<account::ServiceList>(internal::Fail(account::ErrLoginExpired)); };
  // The late change now succeeds for the first account, and its probe reports an expired session.
  // Taken as an answer for the current session, it would sign out the second account.
  pending();
  h.posts.drain();
  EXPECT_EQ(m.phase, Phase::Main) << "the old change signs nobody out";
  EXPECT_FALSE(m.acct.pwd.done);
}

}  // namespace
}  // namespace gui
