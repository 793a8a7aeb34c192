// The device record: what the engine is told about this computer and program at start-up.
#include <algorithm>
#include <cstdlib>
#include <mutex>

#include "core/private.h"
#include "core/sys.h"

namespace core {

namespace json = internal::json;

std::string base64(std::string_view bytes) {
  static constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    uint32_t n = static_cast<uint8_t>(bytes[i]) << 16 | static_cast<uint8_t>(bytes[i + 1]) << 8 |
                 static_cast<uint8_t>(bytes[i + 2]);
    out += alphabet[n >> 18 & 63];
    out += alphabet[n >> 12 & 63];
    out += alphabet[n >> 6 & 63];
    out += alphabet[n & 63];
  }
  size_t rest = bytes.size() - i;
  if (rest > 0) {
    uint32_t n = static_cast<uint8_t>(bytes[i]) << 16;
    if (rest == 2) n |= static_cast<uint8_t>(bytes[i + 1]) << 8;
    out += alphabet[n >> 18 & 63];
    out += alphabet[n >> 12 & 63];
    out += rest == 2 ? alphabet[n >> 6 & 63] : '=';
    out += '=';
  }
  return out;
}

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
  std::string text = base64(json::Write(v));
  std::reverse(text.begin(), text.end());
  return text;
}

std::string trimLocal(std::string name) {
  constexpr std::string_view suffix = ".local";
  if (name.ends_with(suffix)) name.resize(name.size() - suffix.size());
  return name;
}

std::string DeviceName() { return trimLocal(sys::hostName()); }

std::string language() {
  const char* lang = std::getenv("LANG");
  if (!lang || !*lang) return "zh";
  std::string_view v(lang);
  return std::string(v.substr(0, v.find('.')));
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
  std::lock_guard lock(deviceState().mu);
  if (deviceState().started) return internal::Fail("core: device info is set before Startup");
  deviceState().info = info;
  return {};
}

DeviceInfo GetDeviceInfo() {
  std::lock_guard lock(deviceState().mu);
  return deviceState().info;
}

}  // namespace core
