// The sign-in forms' operations on the Model: mode changes, checks, and one account call at a time on
// a task. UI thread only.
#include "gui/model/signin.h"

#include <memory>
#include <utility>

#include "gui/model/model.h"
#include "gui/kit/patterns.h"
#include "gui/kit/text.h"
#include "internal/utf8.h"

namespace gui {

size_t charCount(std::string_view text) {
  size_t n = 0;
  for (size_t i = 0; i < text.size(); n++) {
    uint32_t cp = 0;
    size_t len = internal::utf8::Decode(text, i, cp);
    // Where Decode gives length 0 the loop still moves on by one byte, counted as one character;
    // without that step it would never end. Seven three-byte Chinese characters are 21 bytes and
    // give 7.
    i += len == 0 ? 1 : len;
  }
  return n;
}

// ---- Form actions ----

void Model::askLogin(Page after) {
  page = Page::Connect;
  auth.after = after;
  setAuth("login");
}

void Model::setAuth(const std::string& mode) {
  // Passwords and code are dropped on a real change of mode only; setting the same mode again
  // keeps what was typed and clears just the message. The e-mail stays in both cases.
  if (auth.mode != mode) {
    auth.password.clear();
    auth.password2.clear();
    auth.code.clear();
  }
  auth.mode = mode;
  auth.err.clear();
  auth.ok = false;
}

void Model::authFail(const std::string& text) {
  auth.err = text;
  // err also carries good news, such as a code that was sent; ok tells the two apart.
  auth.ok = false;
}

// Returns a trimmed copy and leaves the form's own text alone. On failure the message is already
// set, so callers just return.
std::optional<std::string> Model::authEmail() {
  std::string mail(trimSpace(auth.email));
  if (mail.empty()) {
    authFail("请输入邮箱");
    return std::nullopt;
  }
  if (!emailPattern.matches(mail)) {
    authFail("邮箱格式不正确");
    return std::nullopt;
  }
  return mail;
}

bool Model::newPassword() {
  if (charCount(auth.password) < 8) {
    authFail("密码至少 8 位字符");
    return false;
  }
  if (auth.password != auth.password2) {
    authFail("两次输入的密码不一致");
    return false;
  }
  return true;
}

// While one call runs, further ones are dropped silently. call runs in the task and sees the
// backend alone; then runs in the posted result, where the model may be touched, and after success
// only.
void Model::authCall(std::function<internal::Result<>(Backend&)> call, ModelFunc then) {
  if (auth.busy) return;
  auth.busy = true;
  auth.err.clear();
  auto b = B;
  auto post = resultPost();
  Go([b, post, call = std::move(call), then = std::move(then)] {
    auto r = call(*b);
    post([r, then](Model& m) {
      // Cleared before then runs, because a follow-up that starts another authCall would otherwise
      // return at once.
      m.auth.busy = false;
      if (!r) {
        m.authFail(r.error().Text());
        return;
      }
      if (then) then(m);
    });
  });
}

std::string Model::busyLabel(std::string_view label, std::string_view busyText) const {
  return std::string(auth.busy ? busyText : label);
}

void Model::registerAccount() {
  auto mail = authEmail();
  // A bad e-mail ends the check before newPassword runs, so its message is not overwritten.
  if (!mail || !newPassword()) return;
  std::string pw = auth.password;
  authCall([mail = *mail, pw](Backend& b) { return b.Register(mail, pw); },
           [](Model& m) {
             // Straight to the sign-in with what was typed; the password stays for it.
             m.auth.mode = "login";
             // The mode is set directly because setAuth would also clear the password that login
             // needs; only the confirmation goes.
             m.auth.password2.clear();
             m.auth.registered = true;
             m.login();
           });
}

void Model::sendCode(bool resend) {
  auto mail = authEmail();
  if (!mail) return;
  authCall([mail = *mail](Backend& b) { return b.ForgotPassword(mail); },
           [resend](Model& m) {
             // Has to come before the message, since setAuth clears err and ok. On a resend the
             // mode is already forgot2, so a code typed so far survives.
             m.setAuth("forgot2");
             m.auth.err = resend ? "验证码已重新发送" : "验证码已发送，请查收邮件";
             m.auth.ok = true;
           });
}

void Model::resetPassword() {
  auto mail = authEmail();
  if (!mail) return;
  std::string trimmed(trimSpace(auth.code));
  if (!codePattern.matches(trimmed)) {
    authFail("请输入邮件里的 6 位验证码");
    return;
  }
  if (!newPassword()) return;
  std::string pw = auth.password;
  authCall([mail = *mail, trimmed, pw](Backend& b) { return b.ResetPassword(mail, trimmed, pw); },
           [](Model& m) {
             // The change of mode wipes the code and both passwords, so the new password has to be
             // typed again to sign in.
             m.setAuth("login");
             m.auth.err = "密码已重设，请用新密码登录";
             m.auth.ok = true;
           });
}

}  // namespace gui
