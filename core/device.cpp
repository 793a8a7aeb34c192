// The device record: what the engine is told about this computer and program at start-up.
#include <algorithm>
#include <mutex>

#include "core/private.h"
#include "core/sys.h"
#include "internal/base64.h"

namespace core {

namespace json = internal::json;

// The JSON text is Base64-encoded and then reversed, so a reader must reverse it before decoding.
// Fields put with omitEmpty vanish when empty, while os, appVersion and packageName are written
// even as "".
std::string DeviceInfo::Encode() const {
  json::Value v = json::Value::Object();
  auto put = [&](const char* key, const std::string& value, bool omitEmpty) {
    if (!omitEmpty || !value.empty()) v.Set(key, value);
  };
  put("deviceId", DeviceID, true);
  put("os", OS, false);
  put("osVersion", OSVersion, true);
  put("deviceName", DeviceName, true);
  put("appVersion", AppVersion, false);
  put("buildNumber", BuildNumber, true);
  put("packageName", PackageName, false);
  put("language", Language, true);
  std::string text = internal::Base64Encode(json::Write(v));
  std::reverse(text.begin(), text.end());
  return text;
}

// Removes one suffix only: "desk.local" becomes "desk", "a.local.local" becomes "a.local".
std::string trimLocal(std::string name) {
  constexpr std::string_view suffix = ".local";
  if (name.ends_with(suffix)) name.resize(name.size() - suffix.size());
  return name;
}

std::string DeviceName() { return trimLocal(sys::hostName()); }

// Cuts the encoding off, so "en_US.UTF-8" gives "en_US"; without a dot, find returns npos and the
// whole value is kept.
std::string language() {
  std::string lang = sys::getenv("LANG");
  if (lang.empty()) return "zh";
  return lang.substr(0, lang.find('.'));
}

DeviceInfo NewDeviceInfo(std::string_view version, std::string_view packageName) {
  DeviceInfo d;
  d.OS = "win32";
  d.DeviceName = DeviceName();
  d.AppVersion = std::string(version);
  d.BuildNumber = std::string(version);
  d.PackageName = std::string(packageName);
  d.Language = language();
  return d;
}

Result<> SetDeviceInfo(const DeviceInfo& info) {
  // The started check and the store share one lock, so Startup cannot be marked as run between
  // them.
  std::lock_guard lock(deviceState().mu);
  if (deviceState().started) return internal::Fail("core: device info is set before Startup");
  deviceState().info = info;
  return {};
}

DeviceInfo GetDeviceInfo() {
  // The copy is made under the lock, so a concurrent SetDeviceInfo cannot tear it.
  std::lock_guard lock(deviceState().mu);
  return deviceState().info;
}

}  // namespace core
