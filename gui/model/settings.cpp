// The settings page's operations: start at login, IPv6, the helper service, the change-password form
// and the port warning's two ways to connect.
#include "gui/model/settings.h"

#include <chrono>

#include "account/client.h"
#include "gui/model/model.h"
#include "internal/ascii.h"
#include "internal/format.h"

namespace gui {

// The order of the checks decides which message is shown when several rules are broken. Nothing is
// trimmed and the comparisons go byte by byte, so a trailing blank in the confirmation is a
// mismatch.
std::string check(const pwdState& form) {
  if (form.current.empty()) return "请输入当前密码";
  if (charCount(form.next) < size_t(minPassword)) return internal::Sprintf("新密码至少 %d 位字符", minPassword);
  if (form.next != form.again) return "两次输入的新密码不一致";
  if (form.next == form.current) return "新密码不能与当前密码相同";
  return "";
}

bool Model::helperInstalled() {
  Time t = now();
  // An answer from second 10.0 serves a frame at 10.9 and is renewed at 11.0. The last test covers
  // a clock that was set back; without it the old answer would stay until the clock caught up.
  if (!helper.known || t - helper.at >= std::chrono::seconds(1) || t < helper.at) {
    helper.installed = B->HelperInstalled();
    helper.known = true;
    helper.at = t;
  }
  return helper.installed;
}

void Model::forgetHelper() { helper.known = false; }

// settingsBusy is set before the task starts and cleared in its posted result, so a second click
// in between gets the toast instead of a second removal.
void Model::uninstallHelper() {
  if (settingsBusy || State != ConnState::Disconnected) {
    Toast("请先断开连接");
    return;
  }
  settingsBusy = true;
  auto b = B;
  auto post = resultPost();
  Go([b, post] {
    auto r = b->UninstallHelper();
    post([r](Model& m) {
      m.settingsBusy = false;
      // Forgotten on failure too, so the next helperInstalled asks afresh instead of trusting the
      // cached answer.
      m.forgetHelper();
      if (!r) m.Toast(r.error().Text());
    });
  });
}

void Model::toggleAutoConnect() {
  // The system setting changes first. If that fails, neither the flag nor the saved settings move,
  // and they keep matching each other.
  if (auto r = B->SetOpenAtLogin(!AutoConnect); !r) {
    Toast("设置开机启动失败：" + r.error().Text());
    return;
  }
  AutoConnect = !AutoConnect;
  B->SaveSettings(settings());
}

// Turning IPv6 off takes effect at once; turning it on just raises the warning, and AllowIPv6
// stays false until setIPv6(true) is called.
void Model::toggleIPv6() {
  if (AllowIPv6) {
    setIPv6(false);
    return;
  }
  v6Warn = true;
}

void Model::setIPv6(bool allowed) {
  v6Warn = false;
  AllowIPv6 = allowed;
  B->SaveSettings(settings());
  if (State == ConnState::Connected) Toast("重新连接后生效");
}

// A port setting below 1 means the default: 0 gives 7897, 8080 stays 8080.
std::string Model::proxyAddr() const { return internal::Sprintf("127.0.0.1:%d", PortSetting < 1 ? 7897 : PortSetting); }

void Model::openPassword() {
  acct.pwd = pwdState{};
  acct.pwd.open = true;
}

void Model::closePassword() {
  // A running change must find busy still set when its answer arrives, or changePassword's handler
  // drops that answer.
  if (acct.pwd.busy) return;
  bool done = acct.pwd.done;
  acct.pwd = pwdState{};
  acct.pwd.done = done;
}

void Model::changePassword() {
  pwdState& f = acct.pwd;
  if (f.busy) return;
  f.err = check(f);
  if (!f.err.empty()) return;
  f.busy = true;
  auto change = B->Shop();
  auto probe = B->Shop();
  auto b = B;
  auto post = resultPost();
  std::string current = f.current, next = f.next, email = Email;
  Go([change, probe, b, post, current, next, email] {
    auto r = change->ChangePassword(current, next);
    // Filled in after a successful change only; the handler returns on a failed r before it reads
    // this.
    internal::Result<account::ServiceList> still;
    if (r) {
      // Did the server end our own session with the change?
      still = probe->Services();
      SavedLoginInfo saved = b->SavedLogin();
      // This runs in the task, not in the posted handler, so the stored password follows the
      // change even if the session has ended by then and the answer is dropped.
      if (saved.Remember && internal::EqualFold(saved.Email, email)) b->RememberLogin(saved.Email, next, true);
    }
    post([r, still, email](Model& m) {
      // The session that asked has ended meanwhile: its dialog is gone, and so is this answer.
      if (!m.acct.pwd.busy || m.phase == Phase::SignedOut || m.Email != email) return;
      m.acct.pwd.busy = false;
      if (!r) {
        m.acct.pwd.err = sessionErr(r.error());
        return;
      }
      m.acct.pwd = pwdState{};
      m.acct.pwd.done = true;
      if (!still && internal::Is(still.error(), account::ErrLoginExpired)) {
        m.logout();
        m.ShowLogin("密码已修改，请用新密码重新登录");
      }
    });
  });
}

void Model::portWarnConnect() {
  // Read before the reset below, which clears the tick.
  if (portWarn.today) {
    PortWarnOff = today();
    B->SaveSettings(settings());
  }
  portWarn = portWarnState{};
  // The tray may have connected meanwhile; a second connect would tear that one down.
  if (State == ConnState::Disconnected) connect();
}

void Model::portWarnProxy() {
  portWarn = portWarnState{};
  if (State != ConnState::Disconnected) return;
  // Set after the state check, so a connection that is already up keeps its kind, and before
  // connect, which starts with the new one.
  setKind("proxy");
  connect();
}

}  // namespace gui
