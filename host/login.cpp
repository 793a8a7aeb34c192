/*
 * Signs the user in and out, keeps the remembered password sealed, and handles the engine's
 * sign-in and app-data callbacks. The session lives both in the engine's token and in the
 * preferences, and the order of changes matters: a sign-in gives the engine the new token before
 * it stores anything, while a sign-out empties the preferences first and the engine later.
 * Preferences are touched under mu and saved after the lock is released. Background tasks reach
 * the window's model through post.
 */
#include "host/login.h"

#include <thread>

#include "internal/text.h"
#include "host/app.h"
#include "host/appdata.h"
#include "internal/ascii.h"
#include "internal/base64.h"

namespace host {

using internal::Fail;
using internal::Result;

// ---- The remembered password ----

std::string loginAccount(std::string_view email) {
  return internal::AsciiLower(internal::TrimSpace(email));
}

namespace {

// The sealed bytes: the account, one zero byte, the password.
std::string sealedPlain(std::string_view email, std::string_view password) {
  std::string plain = loginAccount(email);
  plain.push_back('\0');
  plain.append(password);
  return plain;
}

Service toPrefs(const backend::Service& s) {
  return Service{.ID = s.ID, .Status = s.Status, .Name = s.Name, .NextDueDate = s.NextDueDate};
}

}  // namespace

Result<std::string> sealPassword(const Protector& protector, std::string_view email, std::string_view password) {
  if (!protector.protect) return Fail("no data protection");
  auto sealed = protector.protect(sealedPlain(email, password));
  if (!sealed) return Fail(sealed.error());
  return internal::Base64Encode(*sealed);
}

Result<std::string> openPassword(const Protector& protector, std::string_view email, std::string_view sealed) {
  auto bytes = internal::Base64Decode(sealed);
  if (!bytes) return Fail(bytes.error());
  if (!protector.unprotect) return Fail("no data protection");
  auto plain = protector.unprotect(*bytes);
  if (!plain) return Fail(plain.error());
  std::string prefix = loginAccount(email);
  prefix.push_back('\0');
  if (!std::string_view(*plain).starts_with(prefix)) return Fail("the password was saved for another account");
  return plain->substr(prefix.size());
}

backend::SavedLoginInfo App::SavedLogin() {
  bool remember;
  std::string email, sealed;
  {
    // Copied under the lock, so that unprotecting runs without holding it. A remember preference
    // that was never written counts as true.
    std::lock_guard lock(mu);
    remember = prefs.RememberPassword.value_or(true);
    email = prefs.Email;
    sealed = prefs.Password;
  }
  backend::SavedLoginInfo out{.Email = email, .Password = "", .Remember = remember};
  if (remember && !email.empty() && !sealed.empty()) {
    // A password that no longer opens (another user, an older program's sealing) is offered empty.
    if (auto pw = openPassword(protector_, email, sealed)) out.Password = std::move(*pw);
  }
  return out;
}

// Does not store the address: SavedLogin opens the password with prefs.Email, so that field must
// name the same account as email does here.
void App::RememberLogin(const std::string& email, const std::string& password, bool remember) {
  std::string sealed;
  if (remember && !password.empty()) {
    if (auto s = sealPassword(protector_, email, password)) sealed = std::move(*s);  // else not remembered
  }
  {
    std::lock_guard lock(mu);
    prefs.RememberPassword = remember;
    // Assigned even when nothing was sealed, so an earlier password does not outlive remember
    // being false, an empty password or a failed sealing.
    prefs.Password = sealed;
  }
  (void)savePrefs();
}

// ---- The session ----

Result<backend::LoginResult> App::Login(const std::string& email, const std::string& password) {
  core::DeviceInfo device = engine_.GetDeviceInfo();
  (void)engine_.SetAccessToken("");
  auto login = shop->Login(email, password, "", device.DeviceName, "windows", device.OSVersion, device.AppVersion);
  if (!login) return Fail(login.error());
  // A token the engine refuses ends the sign-in here, with the preferences still as they were.
  if (auto set = engine_.SetAccessToken(login->Token); !set) return Fail(set.error());

  backend::LoginResult out;
  out.Chosen = login->ServiceID;
  // Stays empty when no listed service has the chosen ID; storing it below then also drops a
  // service left from an earlier sign-in.
  std::optional<Service> chosen;
  for (const auto& s : login->Services) {
    out.Services.push_back(backend::fromAccount(s));
    if (s.ID == login->ServiceID) chosen = toPrefs(out.Services.back());  // the last match
  }
  {
    std::lock_guard lock(mu);
    prefs.Email = email;
    setToken(login->Token);
    prefs.Service = chosen;
  }
  (void)savePrefs();
  // Tests the ID and not chosen: an ID 9 missing from the list still fetches the data, an ID 0
  // does not.
  if (login->ServiceID > 0) refreshAppData();
  return out;
}

Result<> App::Register(const std::string& email, const std::string& password) {
  (void)engine_.SetAccessToken("");
  return shop->Register(email, password);
}

Result<> App::ForgotPassword(const std::string& email) {
  (void)engine_.SetAccessToken("");
  return shop->ForgotPassword(email);
}

Result<> App::ResetPassword(const std::string& email, const std::string& code, const std::string& password) {
  (void)engine_.SetAccessToken("");
  return shop->ResetPassword(email, code, password);
}

Result<> App::ChooseService(const backend::Service& service) {
  // The account service must take the choice first; on a refusal neither the preferences nor the
  // app data change.
  if (auto r = shop->SelectService(service.ID); !r) return r;
  {
    std::lock_guard lock(mu);
    prefs.Service = toPrefs(service);
  }
  (void)savePrefs();
  refreshAppData();
  return {};
}

void App::Logout() {
  // Taken before the save, so the time that needs counts toward the delay.
  auto began = std::chrono::steady_clock::now();
  {
    std::lock_guard lock(mu);
    setToken("");
    prefs.Service.reset();
  }
  (void)savePrefs();
  // The sign-out request goes with the token the engine still holds; only once it has been answered,
  // and no sooner than the delay after the sign-out, is the engine's token cleared, unless a new
  // sign-in has stored one meanwhile.
  auto self = shared_from_this();
  // self keeps the app alive until the task ends. When the answer comes later than the delay,
  // sleep_until returns at once.
  go_([self, began] {
    (void)self->shop->Logout();
    std::this_thread::sleep_until(began + self->signOutDelay_);
    bool signedOut;
    {
      std::lock_guard lock(self->mu);
      signedOut = self->prefs.AppToken.empty();
    }
    if (signedOut) (void)self->engine_.SetAccessToken("");
  });
}

std::shared_ptr<account::Shop> App::Shop() { return shop; }

// ---- The engine's callbacks ----

void App::loginExpired() {
  auto self = shared_from_this();
  go_([self] { (void)self->Disconnect(); });
  {
    std::lock_guard lock(mu);
    setToken("");
    prefs.Service.reset();
  }
  (void)savePrefs();
  post([](gui::Model& m) { m.ShowLogin(kExpiredText); });
}

void App::appData(const std::string& document) {
  auto data = parseAppData(document);
  if (!data) {
    Log("app data: " + data.error().Text());
    // "fetching" only says the data is on its way.
    if (data.error().Text() != "fetching") post([err = data.error()](gui::Model& m) { m.AppDataFailed(err); });
    return;
  }
  post([d = std::move(*data)](gui::Model& m) mutable { m.SetAppData(std::move(d.user), std::move(d.servers)); });
}

void App::refreshAppData() {
  auto self = shared_from_this();
  go_([self] {
    // Only a failure is posted from here; a document that arrives goes through appData.
    if (auto r = self->engine_.ForceGetAppData(); !r) self->post([err = r.error()](gui::Model& m) { m.AppDataFailed(err); });
  });
}

}  // namespace host
