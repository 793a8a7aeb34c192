// The signed-out card's forms and their account calls: sign-in, registration, the code request and the
// password reset. Everything runs on the UI thread; one account call at a time runs on a task.
#include "gui/signin/signin.h"

#include <memory>
#include <utility>

#include "gui/kit/palette.h"
#include "gui/kit/patterns.h"
#include "gui/kit/storewidgets.h"
#include "gui/kit/text.h"
#include "gui/model/model.h"
#include "gui/model/signin.h"
#include "gui/shell/view.h"
#include "internal/utf8.h"

namespace gui {

// ---- Widgets ----

namespace {

// A labelled single-line input keyed "in-" + label, bound to the model text; extra sets the rest.
void field(ui::Context& ctx, std::string_view label, std::string& text, std::string_view placeholder, Action submit,
           ui::FnRef<void(ui::Element&)> extra) {
  // Runs on each drawn frame. The key comes from the visible label, so "邮箱" gives "in-邮箱", and the
  // scope opened in loginView puts the form's name before it, as in "login/in-邮箱". Changing a
  // label therefore changes the key that the tests look up.
  labeled(ctx, label, [&] {
    ui::Element& in = ctx.Key(join("in-", label))
                          .Input(text)
                          .Placeholder(std::string(placeholder))
                          .Height(46)
                          .Padding(0, 14)
                          .Radius(10)
                          .FontSize(15)
                          .Background(cardBg)
                          .Border(1, borderColor)
                          .Label(std::string(label))
                          .OnSubmit(std::move(submit));
    // Comes after the shared settings, so a form can add masking, autofill or a length limit to
    // them, or replace one.
    extra(in);
  });
}

// Draws the heading and, below it, the one message line that the forms share. auth.err carries
// good news as well as errors; auth.ok only picks between the green and the red colours.
void authTitle(ui::Context& ctx, Model& m, std::string_view title, std::string_view subtitle) {
  ctx.Column([&] {
       ctx.Text(std::string(title)).FontSize(26).LineHeight(32.0f / 26).Weight(fw(800)).TextColor(textColor);
       ctx.Text(std::string(subtitle)).FontSize(13).TextColor(mutedColor);
     })
      .Gap(6);
  // With no message the element is not created at all, so no empty coloured box is left under the
  // heading.
  if (m.auth.err.empty()) return;
  ctx.Key("auth-msg")
      .Text(m.auth.err)
      .FontSize(13)
      .Padding(10, 12)
      .Radius(10)
      .TextColor(m.auth.ok ? successColor : dangerColor)
      .Background(m.auth.ok ? successSoftBg : dangerSoftBg)
      .Role(ui::Role::Status)
      .Label(m.auth.err);
}

// The action is moved into the link inside the row's body, so that body can hand it over only once
// per call.
void authFoot(ui::Context& ctx, std::string_view prompt, std::string_view link, Action action) {
  ctx.Key("auth-foot")
      .Row([&] {
        ctx.Text(std::string(prompt)).FontSize(13).TextColor(mutedColor);
        linkText(ctx, link, std::move(action));
      })
      .Justify(ui::Justify::Center)
      .AlignItems(ui::Align::Center)
      .Gap(4)
      .PaddingTop(6);
}

// Goes through setAuth instead of writing auth.mode, because setAuth also clears the passwords and
// the message of the form being left.
void backToLogin(ui::Context& ctx, Model& m) {
  authFoot(ctx, "已有账户？", "返回登录", [&m] { m.setAuth("login"); });
}

// Takes the focus when its form appears. The reset form has no e-mail field and gives AutoFocus to
// the code field instead, so each form has one such field.
void emailField(ui::Context& ctx, Model& m, Action submit) {
  field(ctx, "邮箱", m.auth.email, "请输入邮箱", std::move(submit),
        [](ui::Element& e) { e.AutoFocus().Autofill(ui::Autofill::Email); });
}

// The same action is copied into both fields and the button, so Enter and a click take one path
// through Model::login.
void loginForm(ui::Context& ctx, Model& m) {
  Action go = [&m] { m.login(); };
  authTitle(ctx, m, "沃恩加速器", "欢迎回来，请登录你的账户");
  emailField(ctx, m, go);
  field(ctx, "密码", m.auth.password, "至少 8 位字符", go,
        [](ui::Element& e) { e.Masked().Autofill(ui::Autofill::CurrentPassword); });
  ctx.Row([&] {
       // Passing auth.busy disables the box while a call runs, so the choice cannot change under a
       // sign-in already under way.
       checkBox(ctx, "remember", "记住密码", m.auth.remember, m.auth.busy, [&m] { m.auth.remember = !m.auth.remember; });
       ctx.Spacer();
       linkText(ctx, "忘记密码？", [&m] { m.setAuth("forgot1"); });
     })
      .AlignItems(ui::Align::Center)
      .MarginTop(-6);
  primaryButton(ctx, m.busyLabel("登录", "正在登录…"), m.auth.busy, go);
  authFoot(ctx, "还没有账户？", "立即注册", [&m] { m.setAuth("register"); });
}

// Nothing is compared here: registerAccount checks the e-mail, the password length and that both
// passwords match, and reports through auth.err.
void registerForm(ui::Context& ctx, Model& m) {
  Action go = [&m] { m.registerAccount(); };
  authTitle(ctx, m, "沃恩加速器", "创建账户，开始使用");
  emailField(ctx, m, go);
  field(ctx, "密码", m.auth.password, "至少 8 位字符", go,
        [](ui::Element& e) { e.Masked().Autofill(ui::Autofill::NewPassword); });
  field(ctx, "确认密码", m.auth.password2, "请再次输入密码", go,
        [](ui::Element& e) { e.Masked().Autofill(ui::Autofill::NewPassword); });
  primaryButton(ctx, m.busyLabel("创建账户", "正在创建…"), m.auth.busy, go);
  backToLogin(ctx, m);
}

// On success sendCode switches auth.mode to "forgot2", which brings up resetForm on the next
// frame.
void codeForm(ui::Context& ctx, Model& m) {
  Action go = [&m] { m.sendCode(false); };
  authTitle(ctx, m, "找回密码", "我们会把验证码发到你的邮箱");
  emailField(ctx, m, go);
  primaryButton(ctx, m.busyLabel("获取验证码", "正在发送…"), m.auth.busy, go);
  backToLogin(ctx, m);
}

// Shows no e-mail field: resetPassword uses the auth.email left by the code form, and refuses with
// a message if it is empty.
void resetForm(ui::Context& ctx, Model& m) {
  Action go = [&m] { m.resetPassword(); };
  authTitle(ctx, m, "找回密码", "验证码已发送至你的邮箱，请设置新密码");
  // Blanks are dropped before the limit of six counts, so a pasted " 246810" still yields the
  // whole "246810".
  field(ctx, "邮箱验证码", m.auth.code, "6 位验证码", go,
        [](ui::Element& e) { e.AutoFocus().NoBlanks().MaxLength(6).Autofill(ui::Autofill::OneTimeCode); });
  field(ctx, "新密码", m.auth.password, "至少 8 位字符", go,
        [](ui::Element& e) { e.Masked().Autofill(ui::Autofill::NewPassword); });
  field(ctx, "确认密码", m.auth.password2, "请再次输入密码", go,
        [](ui::Element& e) { e.Masked().Autofill(ui::Autofill::NewPassword); });
  primaryButton(ctx, m.busyLabel("重设密码", "正在重设…"), m.auth.busy, go);
  // The argument true marks a repeated request: the form stays and keeps the code and passwords
  // typed so far.
  ctx.Row([&] { linkText(ctx, "重新获取验证码", [&m] { m.sendCode(true); }); }).Justify(ui::Justify::Center);
  backToLogin(ctx, m);
}

}  // namespace

void loginView(ui::Context& ctx, Model& m) {
  authCard(ctx, [&] {
    // Each form in its own key scope: fields with one label in two forms ("密码", "确认密码") are
    // different inputs, so focus, caret and selection never carry over when the form changes.
    if (m.auth.mode == "forgot1") ctx.Scope("forgot1", [&] { codeForm(ctx, m); });
    else if (m.auth.mode == "forgot2") ctx.Scope("forgot2", [&] { resetForm(ctx, m); });
    else if (m.auth.mode == "register") ctx.Scope("register", [&] { registerForm(ctx, m); });
    else ctx.Scope("login", [&] { loginForm(ctx, m); });
  });
}

}  // namespace gui
