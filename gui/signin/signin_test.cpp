// The sign-in forms in a real harness window over the recording backend: fields, validation, the
// account calls with their busy state, the links between the forms and the saved-login prefill.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "gui/model/fake_test.h"
#include "gui/kit/palette.h"
#include "gui/kit/resources.h"
#include "gui/signin/signin.h"
#include "gui/shell/view.h"
#include "toolkit/testing/harness.h"

namespace gui {
namespace {

using internal::Fail;
using ui::testing::Found;

// Joins a Model over a recording fake backend (t) with a test window (h) that draws rootView. A
// test changes the model or acts on the window, checks which calls the backend recorded, then uses
// Land to deliver their results and looks at the redrawn window. Show must come before anything
// that touches h.
class SignInTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_TRUE(loadResources()); }
  void TearDown() override { applyLook(false); }

  // ShowLogin queues the reading of the saved login. Draining it here keeps that result from
  // arriving in the middle of a test, and clearing the calls afterwards lets each test count from
  // zero.
  SignInTest() {
    t.m->Look = "light";
    t.m->ShowLogin("");
    t.posts.drain();  // the empty saved login
    t.backend->calls.clear();
  }

  // Replaces an earlier window but keeps the model, so a test can prepare auth first and have the
  // first frame show it, or call this again for a window with no focus history.
  void Show() {
    ui::testing::Options o;
    o.width = 1080;
    o.height = 760;
    h = std::make_unique<ui::testing::Harness>([this](ui::Context& ctx) { rootView(*t.m, ctx); }, o);
    // The clock reads h through the fixture, so after another Show it follows the new window.
    t.m->now = [this] { return h->Now(); };
    h->Frame();
  }
  // Results of the account calls land on the UI thread, and the window redraws.
  void Land() {
    // The order matters: a frame drawn before the drain would still show the state from before the
    // results.
    t.posts.drain();
    h->Frame();
  }
  // Replaces the text of an input as a user would: click in, select all, type.
  void TypeInto(const std::string& key, const std::string& text) {
    h->Click(key);
    h->Key("Ctrl+A");
    // Typing an empty string would leave the selected text in place, so clearing a field needs a
    // Backspace.
    if (text.empty()) h->Key("Backspace");
    else h->Type(text);
  }
  // Reads the message from the window, not from auth.err, so a change made directly in the model
  // shows up only after a frame. Returns "" when no message element exists.
  std::string message() {
    Found f = h->Find("auth-msg");
    return f ? f.text : "";
  }
  // Counting by name alone matches a call whatever its arguments, while a name with arguments, as
  // used further down, matches that exact call.
  int accountCalls() {
    return t.backend->calls.count("Register") + t.backend->calls.count("ForgotPassword") +
           t.backend->calls.count("ResetPassword") + t.backend->calls.count("Login");
  }

  Model& m() { return *t.m; }
  // Declared before h so that it is destroyed after it: the window's draw callback refers to the
  // model held here.
  testing::Harness t;
  std::unique_ptr<ui::testing::Harness> h;
};

// Checks every form against a table: heading, button, first focus, the settings of each field, and
// the keys that must not appear in that form.
TEST_F(SignInTest, FieldsOfEachForm) {
  struct Field {
    const char* key;
    const char* placeholder;
    bool masked;
    const char* autofill;
    // 0 is expected where the form sets no limit; only the code field has one, 6.
    int maxLength;
  };
  struct Case {
    const char* mode;
    const char* title;
    const char* button;
    const char* focused;  // the path: each form is its own key scope
    std::vector<Field> fields;
    std::vector<const char*> absent;
  } cases[] = {
      {"login", "欢迎回来，请登录你的账户", "primary-登录", "login/in-邮箱",
       {{"in-邮箱", "请输入邮箱", false, "email", 0}, {"in-密码", "至少 8 位字符", true, "current-password", 0}},
       {"in-确认密码", "in-邮箱验证码"}},
      {"register", "创建账户，开始使用", "primary-创建账户", "register/in-邮箱",
       {{"in-邮箱", "请输入邮箱", false, "email", 0},
        {"in-密码", "至少 8 位字符", true, "new-password", 0},
        {"in-确认密码", "请再次输入密码", true, "new-password", 0}},
       {"cb-remember", "in-邮箱验证码"}},
      {"forgot1", "我们会把验证码发到你的邮箱", "primary-获取验证码", "forgot1/in-邮箱",
       {{"in-邮箱", "请输入邮箱", false, "email", 0}},
       {"in-密码", "cb-remember"}},
      {"forgot2", "验证码已发送至你的邮箱，请设置新密码", "primary-重设密码", "forgot2/in-邮箱验证码",
       {{"in-邮箱验证码", "6 位验证码", false, "one-time-code", 6},
        {"in-新密码", "至少 8 位字符", true, "new-password", 0},
        {"in-确认密码", "请再次输入密码", true, "new-password", 0}},
       {"in-邮箱", "cb-remember"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mode);
    // The mode is set before the window exists, so the first frame already draws the form under
    // test.
    m().setAuth(c.mode);
    Show();  // a fresh window: the form's first field takes the focus
    EXPECT_TRUE(h->FindByText(c.title));
    EXPECT_TRUE(h->Find(c.button).clickable);
    EXPECT_EQ(h->FocusedKey(), c.focused);
    for (const auto& f : c.fields) {
      Found in = h->Find(f.key);
      ASSERT_TRUE(in) << f.key;
      EXPECT_EQ(in.placeholder, f.placeholder) << f.key;
      EXPECT_EQ(in.masked, f.masked) << f.key;
      EXPECT_EQ(in.autofill, f.autofill) << f.key;
      EXPECT_EQ(in.maxLength, f.maxLength) << f.key;
      EXPECT_FLOAT_EQ(in.rect.h, 46) << f.key;
      // The key is "in-" plus the label, so dropping three characters from "in-邮箱" leaves "邮箱",
      // the expected label.
      EXPECT_EQ(in.label, std::string(f.key).substr(3)) << f.key;
    }
    for (const char* k : c.absent) EXPECT_FALSE(h->Find(k)) << k;
    EXPECT_TRUE(h->Find("auth-foot"));
  }
  // Any other mode shows the sign-in form.
  m().auth.mode = "";
  // auth.mode was written directly, so a frame has to be drawn before the window can show the
  // fallback.
  h->Frame();
  EXPECT_TRUE(h->Find("primary-登录"));
}

// Forms share labels such as "密码", so this checks that focus and typed text belong to one form's
// field and do not pass to its namesake in the next form.
TEST_F(SignInTest, EachFormsFieldsAreItsOwnAndTabWalksThemInOrder) {
  Show();
  // Reached by the links: the new form's first field takes the focus even where the form before had
  // a field of that label, and Tab walks the form's fields in order and wraps.
  struct Case {
    const char* link;  // empty: the form shown at first
    const char* mode;
    std::vector<const char*> order;
  } cases[] = {
      {"", "login", {"login/in-邮箱", "login/in-密码"}},
      {"link-立即注册", "register", {"register/in-邮箱", "register/in-密码", "register/in-确认密码"}},
      {"link-返回登录", "login", {"login/in-邮箱", "login/in-密码"}},
      {"link-忘记密码？", "forgot1", {"forgot1/in-邮箱"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mode);
    // The rows build on each other: each link is clicked in the form that the row before left
    // open. The field clicked first must exist in that form. Targets with several fields share
    // "in-密码" with it, while "forgot1" has only the e-mail field in common.
    if (*c.link) {
      // The focus in a field of the form before, as a user who typed there would have it.
      h->Click(c.order.size() > 1 ? "in-密码" : "in-邮箱");
      h->Click(c.link);
    }
    EXPECT_EQ(m().auth.mode, c.mode);
    // Runs one step past the last field to prove the wrap. For "register" i goes from 0 to 3, and
    // 3 % 3 = 0 expects the e-mail field again; with the single field of "forgot1" both steps
    // expect that same field.
    for (size_t i = 0; i <= c.order.size(); i++) {
      EXPECT_EQ(h->FocusedKey(), c.order[i % c.order.size()]) << i;
      h->Key("Tab");
    }
  }
  // Typing goes to the focused form's field and the model, never to a field of an earlier form.
  m().setAuth("forgot2");
  h->Frame();
  ASSERT_EQ(h->FocusedKey(), "forgot2/in-邮箱验证码");
  h->Type("135790");
  EXPECT_EQ(m().auth.code, "135790");
  // Two steps: from the code to the new password, then to its confirmation.
  h->Key("Tab");
  h->Key("Tab");
  EXPECT_EQ(h->FocusedKey(), "forgot2/in-确认密码");
  h->Type("again-pass-1");
  EXPECT_EQ(m().auth.password2, "again-pass-1");
  EXPECT_EQ(h->Find("forgot2/in-确认密码").value, "again-pass-1");
}

// Each row fails at one check, and several would fail later ones too, which fixes the order:
// e-mail present, e-mail format, the code (reset only), password length, matching passwords.
// "lin@example" with empty passwords, for instance, must report the format and not the length.
TEST_F(SignInTest, ValidationStopsAtTheFirstFailure) {
  struct Case {
    const char* mode;
    const char* email;
    const char* password;
    const char* password2;
    const char* code;
    const char* message;  // empty: the call is made
    // The whole recorded call, so it also shows what is trimmed. Blanks around the e-mail and the
    // code are removed, but the password " pass word " is passed on unchanged, hence the two
    // blanks after the address.
    const char* call;
  } cases[] = {
      {"register", "   ", "abcdefgh", "abcdefgh", "", "请输入邮箱", ""},
      {"register", "lin@example", "", "", "", "邮箱格式不正确", ""},
      {"register", "lin@@example.com", "", "", "", "邮箱格式不正确", ""},
      {"register", "a@b@example.com", "", "", "", "邮箱格式不正确", ""},
      {"register", "lin@example.com", "1234567", "1234567", "", "密码至少 8 位字符", ""},
      {"register", "lin@example.com", "一二三四五六七", "一二三四五六七", "", "密码至少 8 位字符", ""},
      {"register", "lin@example.com", "abcdefgh", "abcdefgX", "", "两次输入的密码不一致", ""},
      {"register", " lin@example.com ", "一二三四五六七八", "一二三四五六七八", "", "",
       "Register lin@example.com 一二三四五六七八"},
      {"register", "lin@example.com", " pass word ", " pass word ", "", "", "Register lin@example.com  pass word "},
      {"forgot1", "", "", "", "", "请输入邮箱", ""},
      {"forgot1", "lin@example .com", "", "", "", "邮箱格式不正确", ""},
      {"forgot1", "\tlin@example.com ", "", "", "", "", "ForgotPassword lin@example.com"},
      {"forgot2", "", "abcdefgh", "abcdefgh", "123456", "请输入邮箱", ""},
      {"forgot2", "lin@example.com", "", "", "12345", "请输入邮件里的 6 位验证码", ""},
      {"forgot2", "lin@example.com", "", "", "1234567", "请输入邮件里的 6 位验证码", ""},
      {"forgot2", "lin@example.com", "", "", "１２３４５６", "请输入邮件里的 6 位验证码", ""},
      {"forgot2", "lin@example.com", "abc", "abc", " 123456 ", "密码至少 8 位字符", ""},
      {"forgot2", "lin@example.com", "abcdefgh", "abcdefg", "123456", "两次输入的密码不一致", ""},
      {"forgot2", "lin@example.com", "newpass88", "newpass88", " 123456 ", "",
       "ResetPassword lin@example.com 123456 newpass88"},
  };
  // Length is counted in characters: seven Chinese characters are 21 bytes and still too short,
  // while eight are accepted. Six full-width digits are refused as a code although there are six
  // of them.
  Show();
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.mode) + " " + c.email + " " + c.password + " " + c.code);
    t.backend->calls.clear();
    // Must come before the fields are filled, because setAuth clears the passwords.
    m().setAuth(c.mode);
    m().auth.email = c.email;
    m().auth.password = c.password;
    m().auth.password2 = c.password2;
    m().auth.code = c.code;
    h->Frame();
    // Only the shown form's button can be found, so the lookup picks the right one without a
    // column in the table.
    h->Click(h->Find("primary-创建账户") ? "primary-创建账户"
             : h->Find("primary-获取验证码") ? "primary-获取验证码"
                                             : "primary-重设密码");
    // A refusal is decided within the click itself: the message is there before anything is
    // drained, no call was made and the form is not busy.
    if (*c.message) {
      EXPECT_EQ(message(), c.message);
      EXPECT_EQ(h->Find("auth-msg").textColor, dangerColor);
      EXPECT_EQ(h->Find("auth-msg").background, dangerSoftBg);
      EXPECT_EQ(h->Find("auth-msg").role, ui::Role::Status);
      EXPECT_EQ(accountCalls(), 0);
      EXPECT_FALSE(m().auth.busy);
    } else {
      EXPECT_EQ(t.backend->calls.count(c.call), 1);
      EXPECT_TRUE(m().auth.busy);
    }
    // Delivers the result of an accepted call, so that the next row does not begin with auth.busy
    // still set.
    Land();
  }
}

// Follows a registration from typing to the main view, using Enter in the last field instead of
// the button.
TEST_F(SignInTest, TypedFieldsAndEnterRunTheFormsAction) {
  Show();
  h->Click("link-立即注册");
  EXPECT_EQ(m().auth.mode, "register");
  TypeInto("in-邮箱", "new@example.com");
  TypeInto("in-密码", "hunter2222");
  TypeInto("in-确认密码", "hunter2222");
  EXPECT_EQ(h->Find("in-确认密码").value, "hunter2222");
  h->Key("Enter");
  EXPECT_EQ(t.backend->calls.count("Register new@example.com hunter2222"), 1);

  // Busy: the button shows its busy label and takes no clicks; Enter does nothing either.
  h->Frame();
  // The button's key contains its label, so while busy it is found as "primary-正在创建…" and no
  // longer as "primary-创建账户".
  Found busy = h->Find("primary-正在创建…");
  ASSERT_TRUE(busy);
  EXPECT_FLOAT_EQ(busy.opacity, 0.6f);
  EXPECT_FALSE(busy.clickable);
  h->Click("primary-正在创建…");
  h->Click("in-密码");
  h->Key("Enter");
  EXPECT_EQ(t.backend->calls.count("Register"), 1);

  // Registered: the sign-in starts at once with the same e-mail and password.
  t.backend->login = [](const std::string&, const std::string&) -> testing::Result<LoginResult> {
    return LoginResult{.Services = {{.ID = 5, .Status = "active", .Name = "标准版"}}, .Chosen = 5};
  };
  // Drained without a frame, so the state right after the registration can be checked before Land
  // brings the window up to date.
  t.posts.drain();
  EXPECT_EQ(t.backend->calls.count("Login new@example.com hunter2222"), 1);
  EXPECT_EQ(m().auth.mode, "login");
  EXPECT_EQ(m().auth.password2, "");
  Land();
  EXPECT_EQ(m().phase, Phase::Main);
  EXPECT_EQ(m().Email, "new@example.com");
  EXPECT_FALSE(h->Find("auth"));
}

// Here the fake's login keeps its default answer, an account with no service, so the registration
// succeeds but the sign-in after it cannot go on.
TEST_F(SignInTest, ARegistrationWithoutServiceShowsTheGreenMessage) {
  m().setAuth("register");
  m().auth.email = "new@example.com";
  m().auth.password = m().auth.password2 = "hunter2222";
  Show();
  h->Click("primary-创建账户");
  // Delivers only the registration's result. Draining everything could also finish the sign-in,
  // and its busy label could not be seen.
  ASSERT_TRUE(t.posts.runOne());  // registered: the sign-in runs
  h->Frame();
  EXPECT_TRUE(h->Find("primary-正在登录…"));
  EXPECT_EQ(t.backend->calls.count("Login new@example.com hunter2222"), 1);
  Land();  // no service
  EXPECT_EQ(m().phase, Phase::SignedOut);
  EXPECT_EQ(m().auth.mode, "login");
  EXPECT_EQ(message(), "注册成功。账号还没有套餐，请先到官网购买，再回来登录");
  EXPECT_EQ(h->Find("auth-msg").textColor, successColor);
  EXPECT_EQ(h->Find("auth-msg").background, successSoftBg);
  // The flag must not outlive the sign-in that followed the registration; otherwise the later one
  // below would again show the green text.
  EXPECT_FALSE(m().auth.registered);

  // The next sign-in of the same account is an ordinary one.
  m().auth.password = "hunter2222";
  h->Click("primary-登录");
  Land();
  EXPECT_EQ(message(), "该账号暂无可用服务，请先购买套餐");
  EXPECT_EQ(h->Find("auth-msg").textColor, dangerColor);
}

// After a failed call the user must be able to try again at once: the mode, password and code
// stay, the busy state ends and the button is clickable again.
TEST_F(SignInTest, AFailedCallKeepsTheForm) {
  struct Case {
    const char* mode;
    const char* button;
  } cases[] = {{"register", "primary-创建账户"}, {"forgot1", "primary-获取验证码"}, {"forgot2", "primary-重设密码"},
               {"login", "primary-登录"}};
  // Each fake fails with its own text, so a message that came from the wrong call would be
  // noticed.
  t.backend->registerAccount = [](const std::string&, const std::string&) -> testing::Result<> {
    return Fail("该邮箱已注册");
  };
  t.backend->forgotPassword = [](const std::string&) -> testing::Result<> { return Fail("网络错误：连接被拒绝"); };
  t.backend->resetPassword = [](const std::string&, const std::string&, const std::string&) -> testing::Result<> {
    return Fail("验证码错误或已过期");
  };
  t.backend->login = [](const std::string&, const std::string&) -> testing::Result<LoginResult> {
    return Fail("邮箱或密码错误");
  };
  // Parallel to cases: texts[i] is the failure expected from cases[i], so both lists must keep the
  // same order.
  const char* texts[] = {"该邮箱已注册", "网络错误：连接被拒绝", "验证码错误或已过期", "邮箱或密码错误"};
  Show();
  for (size_t i = 0; i < std::size(cases); i++) {
    SCOPED_TRACE(cases[i].mode);
    m().setAuth(cases[i].mode);
    m().auth.email = "lin@example.com";
    m().auth.password = m().auth.password2 = "abcdefgh";
    m().auth.code = "123456";
    h->Frame();
    h->Click(cases[i].button);
    Land();
    EXPECT_EQ(message(), texts[i]);
    EXPECT_EQ(h->Find("auth-msg").textColor, dangerColor);
    EXPECT_EQ(m().auth.mode, cases[i].mode);
    EXPECT_EQ(m().auth.password, "abcdefgh");
    EXPECT_EQ(m().auth.code, "123456");
    EXPECT_FALSE(m().auth.busy);
    EXPECT_TRUE(h->Find(cases[i].button).clickable);
  }
}

// One long walk through the links, where each step relies on what the step before left in the
// model. Passwords and messages are dropped on the way, while the e-mail is carried through to the
// end.
TEST_F(SignInTest, LinksBetweenTheFormsClearTheSecrets) {
  Show();
  TypeInto("in-邮箱", "lin@example.com");
  TypeInto("in-密码", "secret-1");
  // Put there by hand so that the link has a message to clear; the frame then makes it visible.
  m().auth.err = "邮箱或密码错误";
  h->Frame();
  h->Click("link-立即注册");
  EXPECT_EQ(m().auth.mode, "register");
  EXPECT_EQ(m().auth.password, "");
  EXPECT_EQ(message(), "");
  EXPECT_EQ(h->Find("in-邮箱").value, "lin@example.com");
  TypeInto("in-密码", "secret-22");
  TypeInto("in-确认密码", "secret-22");
  h->Click("link-返回登录");
  EXPECT_EQ(m().auth.mode, "login");
  EXPECT_EQ(m().auth.password, "");
  EXPECT_EQ(m().auth.password2, "");
  // Checks the window as well as the model, since an input could go on showing old text after the
  // model was cleared.
  EXPECT_EQ(h->Find("in-密码").value, "");

  h->Click("link-忘记密码？");
  EXPECT_EQ(m().auth.mode, "forgot1");
  // The e-mail is not typed again: the code form is bound to the same auth.email as the sign-in
  // form.
  h->Click("primary-获取验证码");
  EXPECT_EQ(t.backend->calls.count("ForgotPassword lin@example.com"), 1);
  Land();
  EXPECT_EQ(m().auth.mode, "forgot2");
  EXPECT_EQ(message(), "验证码已发送，请查收邮件");
  EXPECT_EQ(h->Find("auth-msg").textColor, successColor);

  // Asking again keeps what was typed.
  TypeInto("in-邮箱验证码", "24681");
  TypeInto("in-新密码", "brand-new-1");
  // The five characters in the code field would not pass the reset's check, but asking for a new
  // code does not look at them.
  h->Click("link-重新获取验证码");
  Land();
  EXPECT_EQ(t.backend->calls.count("ForgotPassword lin@example.com"), 2);
  EXPECT_EQ(m().auth.mode, "forgot2");
  EXPECT_EQ(message(), "验证码已重新发送");
  EXPECT_EQ(m().auth.code, "24681");
  EXPECT_EQ(m().auth.password, "brand-new-1");

  // The code field takes six characters at most.
  TypeInto("in-邮箱验证码", "2468101");
  // Of the seven characters typed, "2468101", the last one is not taken.
  EXPECT_EQ(m().auth.code, "246810");
  // Blanks around a pasted code are left out before the limit counts, so the whole code fits.
  TypeInto("in-邮箱验证码", "");
  // The field was emptied first, as a full one has no room for the paste. The pasted text has
  // seven characters including the blank.
  h->Paste(" 246810");
  EXPECT_EQ(m().auth.code, "246810");
  // The new password typed before the second request is still in its field, so only the
  // confirmation is missing.
  TypeInto("in-确认密码", "brand-new-1");
  h->Key("Enter");
  EXPECT_EQ(t.backend->calls.count("ResetPassword lin@example.com 246810 brand-new-1"), 1);
  Land();
  EXPECT_EQ(m().auth.mode, "login");
  EXPECT_EQ(message(), "密码已重设，请用新密码登录");
  EXPECT_EQ(h->Find("auth-msg").textColor, successColor);
  // After a reset both the password and the code are gone, but the e-mail stays, ready for signing
  // in with the new password.
  EXPECT_EQ(m().auth.password, "");
  EXPECT_EQ(m().auth.code, "");
  EXPECT_EQ(m().auth.email, "lin@example.com");

  h->Click("link-忘记密码？");
  h->Click("link-返回登录");
  EXPECT_EQ(m().auth.mode, "login");
}

TEST_F(SignInTest, SavedLoginPrefillAndRememberChoice) {
  // Set before ShowLogin, which starts the reading of the saved login.
  t.backend->saved = {.Email = "Lin@Example.com", .Password = "saved-pw-1", .Remember = true};
  m().ShowLogin("此设备已下线或登录已失效，请重新登录");
  Show();
  EXPECT_EQ(message(), "此设备已下线或登录已失效，请重新登录");
  // The message appears at once, but the saved login arrives as a posted result, so the fields
  // stay empty until Land.
  EXPECT_EQ(h->Find("in-邮箱").value, "");
  Land();
  EXPECT_EQ(h->Find("in-邮箱").value, "Lin@Example.com");
  EXPECT_EQ(h->Find("in-密码").value, "saved-pw-1");
  EXPECT_EQ(h->FindByRole(ui::Role::CheckBox, "记住密码").checked, true);

  // Unticked, the sign-in forgets the password.
  h->Click("cb-remember");
  EXPECT_FALSE(m().auth.remember);
  EXPECT_EQ(h->FindByRole(ui::Role::CheckBox, "记住密码").checked, false);
  h->Click("primary-登录");
  EXPECT_EQ(t.backend->calls.count("Login Lin@Example.com saved-pw-1"), 1);
  // The check box is disabled while the sign-in runs.
  h->Frame();
  EXPECT_TRUE(h->Find("cb-remember").disabled);
  h->Click("cb-remember");
  EXPECT_FALSE(m().auth.remember);
  Land();
  // The choice is handed over once the sign-in has finished; the 0 at the end stands for the
  // unticked box.
  EXPECT_EQ(t.backend->calls.count("RememberLogin Lin@Example.com saved-pw-1 0"), 1);
}

// The saved login may arrive after the user has begun to type or has changed forms. The rows show
// the rule: an empty e-mail is filled in along with the password; the same address in other case
// or with blanks around it is left as typed and gets the password; another address, or another
// form, gets nothing.
TEST_F(SignInTest, PrefillWaitsForTheSignInForm) {
  t.backend->saved = {.Email = "lin@example.com", .Password = "saved-pw-1", .Remember = true};
  struct Case {
    const char* typed;  // the e-mail typed before the saved login arrives
    const char* mode;   // the form shown when it arrives
    const char* email;
    const char* password;
  } cases[] = {
      {"", "login", "lin@example.com", "saved-pw-1"},
      {" LIN@example.com ", "login", " LIN@example.com ", "saved-pw-1"},
      {"other@example.com", "login", "other@example.com", ""},
      {"", "register", "", ""},
  };
  Show();
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.typed) + c.mode);
    // Removes what the row before filled in, which would otherwise count as typed text.
    m().auth.email.clear();
    m().auth.password.clear();
    m().ShowLogin("");
    // Set between ShowLogin and Land, that is, while the saved login is still on its way.
    m().auth.email = c.typed;
    m().setAuth(c.mode);
    Land();
    EXPECT_EQ(m().auth.email, c.email);
    EXPECT_EQ(m().auth.password, c.password);
  }
}

TEST(CharCount, CountsCharactersNotBytes) {
  EXPECT_EQ(charCount(""), 0u);
  EXPECT_EQ(charCount("abcdefgh"), 8u);
  EXPECT_EQ(charCount("一二三四五六七八"), 8u);
  // Three characters in ten bytes: three for each Chinese character and four for the emoji.
  EXPECT_EQ(charCount("密码🙂"), 3u);
  // Neither 0xFF nor 0xFE can occur in UTF-8, so each counts as one, plus the letter. The literal
  // is split because "a" is a hex digit and would otherwise be read as part of the \xfe escape.
  EXPECT_EQ(charCount("\xff\xfe" "a"), 3u);
}

}  // namespace
}  // namespace gui
