// Settings, routing rules and the small pass-throughs to the desktop.
#include "host/settings.h"


#include "host/app.h"
#include "host/autostart.h"
#include "host/rules.h"
#include "internal/ascii.h"
#include "internal/format.h"

namespace host {

using internal::Fail;
using internal::Result;

namespace {

bool blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

}  // namespace

std::optional<std::string> webAddress(std::string_view a) {
  while (!a.empty() && blank(a.front())) a.remove_prefix(1);
  while (!a.empty() && blank(a.back())) a.remove_suffix(1);
  // Runs after trimming, so a line break at the end is accepted but a tab inside is not. Without
  // the cast, UTF-8 bytes from 0x80 up would be negative where char is signed, and be refused.
  for (char c : a)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) return std::nullopt;
  size_t colon = a.find(':');
  if (colon == std::string_view::npos) return std::nullopt;
  std::string_view scheme = a.substr(0, colon);
  if (!internal::EqualFold(scheme, "http") && !internal::EqualFold(scheme, "https")) return std::nullopt;
  std::string_view rest = a.substr(colon + 1);
  if (!rest.starts_with("//")) return std::nullopt;
  rest.remove_prefix(2);
  // With no path, query or fragment the search gives npos, and substr then takes the whole rest.
  std::string_view authority = rest.substr(0, rest.find_first_of("/?#"));
  // A blank or backslash here would let handlers read another host than the one shown.
  if (authority.find_first_of(" \\") != std::string_view::npos) return std::nullopt;
  size_t at = authority.rfind('@');
  std::string_view host = at == std::string_view::npos ? authority : authority.substr(at + 1);
  if (host.empty() || host.front() == ':') return std::nullopt;
  return std::string(a);
}

void App::SaveSettings(const backend::Settings& s) {
  std::string oldLook;
  bool oldHideTray;
  {
    // The old look and tray state are read under the same lock that replaces them. The hooks run
    // after it is released, since they may take mu themselves.
    std::lock_guard lock(mu);
    oldLook = prefs.Look;
    oldHideTray = prefs.HideTray;
    prefs.Kind = s.Kind;
    prefs.Mode = s.Mode;
    prefs.AllowIPv6 = s.AllowIPv6;
    prefs.ProxyPort = static_cast<int>(s.ProxyPort);
    prefs.Look = s.Look;
    prefs.Pinned = s.Pinned;  // set from now on, so written even when false
    prefs.Favorites = s.Favorites;
    prefs.NoticeSeen = s.NoticeSeen;
    prefs.DediNames = s.DediNames;
    prefs.PortWarnOff = s.PortWarnOff;
    prefs.NoticeOff = s.NoticeOff;
    prefs.AutoConnect = s.AutoConnect;
    prefs.HideTray = !s.ShowTray;
  }
  // Compares the saved looks and not the theme they lead to, so going from "sys" to "auto" sets
  // the system theme again.
  if (s.Look != oldLook && hooks.setThemeSource) hooks.setThemeSource(themeSourceFor(s.Look));
  // One flag means shown and the other hidden, so equal values mean a change: ShowTray true with
  // oldHideTray true turns the tray on.
  if (s.ShowTray == oldHideTray && hooks.setTray) hooks.setTray(s.ShowTray);
  (void)savePrefs();
}

// Stores the rules before applying them, so they are kept even when applying fails; the result
// tells only about applying.
Result<> App::SaveRules(const backend::Rules& rules) {
  {
    std::lock_guard lock(mu);
    prefs.Rules = hostRules(rules);
  }
  (void)savePrefs();
  return applyRules();
}

Result<> App::SaveImported(const backend::Rules& rules, const std::string& source) {
  {
    // The imported lists and their source change under one lock, so a reader holding mu never sees
    // one without the other.
    std::lock_guard lock(mu);
    prefs.ImportedRules = hostRules(rules);
    prefs.ImportedFrom = source;
  }
  (void)savePrefs();
  return applyRules();
}

// Having no dialog is an error, while a cancelled dialog gives an empty path.
Result<std::string> App::PickRulesFile() {
  if (!hooks.pickRulesFile) return Fail("file dialog: not available");
  return hooks.pickRulesFile();
}

Result<> App::SetOpenAtLogin(bool on) { return setOpenAtLogin(on); }

void App::OpenURL(const std::string& address) {
  // The hook gets the trimmed copy, not the address as passed in; a refused address is dropped
  // without an error.
  auto checked = webAddress(address);
  if (checked && hooks.openURL) hooks.openURL(*checked);
}

void App::CopyText(const std::string& text) {
  if (hooks.copyText) hooks.copyText(text);
}

}  // namespace host
