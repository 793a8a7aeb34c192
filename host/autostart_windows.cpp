/*
 * Keeps the start at sign-in as one string value under the current user's Run key, which needs no
 * administrator rights. Switching on writes the quoted executable path plus the marker argument,
 * overwriting an earlier value; switching off deletes the value. Asking only checks that the value
 * is there and does not compare the command in it.
 */
#include <windows.h>

#include <vector>

#include "host/autostart.h"
#include "internal/format.h"

namespace host {

using internal::Fail;
using internal::Result;
using internal::Sprintf;

namespace {

constexpr const wchar_t* kRunKey = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";

}  // namespace

Result<std::string> ownExecutable() {
  std::vector<wchar_t> buf(MAX_PATH);
  // A result equal to the buffer size means the path was cut off, so the buffer doubles and the
  // call is repeated: 260, 520 and so on up to 33280, after which it gives up.
  for (;;) {
    DWORD n = GetModuleFileNameW(nullptr, buf.data(), static_cast<DWORD>(buf.size()));
    if (n == 0) return Fail(Sprintf("find own executable: error %d", static_cast<int>(GetLastError())));
    if (n < buf.size()) return narrow(std::wstring_view(buf.data(), n));
    if (buf.size() >= 32768) return Fail("find own executable: path too long");
    buf.resize(buf.size() * 2);
  }
}

Result<> setOpenAtLogin(bool on, const AutostartOptions& options) {
  std::wstring name = widen(kAutostartName);
  if (!on) {
    HKEY key = nullptr;
    LSTATUS rc = RegOpenKeyExW(HKEY_CURRENT_USER, kRunKey, 0, KEY_SET_VALUE, &key);
    // Without the key there can be no value, so there is nothing to remove.
    if (rc == ERROR_FILE_NOT_FOUND) return {};
    if (rc != ERROR_SUCCESS) return Fail(Sprintf("open the Run key: error %d", static_cast<int>(rc)));
    rc = RegDeleteValueW(key, name.c_str());
    RegCloseKey(key);
    // A value that is already gone is success as well.
    if (rc != ERROR_SUCCESS && rc != ERROR_FILE_NOT_FOUND)
      return Fail(Sprintf("remove the Run value: error %d", static_cast<int>(rc)));
    return {};
  }
  std::string exe = options.executable;
  if (exe.empty()) {
    auto own = ownExecutable();
    if (!own) return Fail(own.error());
    exe = *own;
  }
  // Windows paths hold no double quotes, so quoting the path is enough.
  std::wstring command = widen("\"" + exe + "\" " + std::string(kAutostartArg));
  HKEY key = nullptr;
  LSTATUS rc = RegCreateKeyExW(HKEY_CURRENT_USER, kRunKey, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr);
  if (rc != ERROR_SUCCESS) return Fail(Sprintf("open the Run key: error %d", static_cast<int>(rc)));
  // The size is in bytes and includes the terminating zero: a command of 10 characters gives 22
  // bytes.
  rc = RegSetValueExW(key, name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(command.c_str()),
                      static_cast<DWORD>((command.size() + 1) * sizeof(wchar_t)));
  RegCloseKey(key);
  if (rc != ERROR_SUCCESS) return Fail(Sprintf("write the Run value: error %d", static_cast<int>(rc)));
  return {};
}

Result<bool> openAtLogin(const AutostartOptions&) {
  std::wstring name = widen(kAutostartName);
  DWORD size = 0;
  // No data buffer is passed, since only existence matters. Both string types are accepted, and a
  // value of another type comes back as an error, not as "off".
  LSTATUS rc = RegGetValueW(HKEY_CURRENT_USER, kRunKey, name.c_str(), RRF_RT_REG_SZ | RRF_RT_REG_EXPAND_SZ | RRF_NOEXPAND,
                            nullptr, nullptr, &size);
  if (rc == ERROR_FILE_NOT_FOUND) return false;
  if (rc != ERROR_SUCCESS && rc != ERROR_MORE_DATA)
    return Fail(Sprintf("read the Run value: error %d", static_cast<int>(rc)));
  return true;
}

}  // namespace host
