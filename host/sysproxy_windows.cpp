/*
 * Reads and writes the current user's Windows proxy settings, four values under the Internet
 * Settings registry key. InternetSettings implements ProxySettings on top of small helpers that
 * turn registry calls into Result or optional values. Its read, setOurs and put each open the key
 * anew and close it on return, so no handle or cached value is kept between calls. Both writing
 * paths finish by telling WinINet to reload, because programs already running would otherwise keep
 * the settings they loaded earlier.
 */
#include <windows.h>

#include <optional>
#include <vector>

#include "host/platform.h"
#include "host/sysproxy.h"
#include "internal/format.h"

namespace host {

using internal::Fail;
using internal::Result;
using internal::Sprintf;

namespace {

constexpr const wchar_t* kKeyPath = L"Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings";
constexpr DWORD kSettingsChanged = 39;  // INTERNET_OPTION_SETTINGS_CHANGED
constexpr DWORD kRefresh = 37;          // INTERNET_OPTION_REFRESH

// Owns an open registry handle and closes it on destruction. Copying is deleted because two owners
// would close the same handle twice.
class Key {
 public:
  explicit Key(HKEY h) : h_(h) {}
  ~Key() { RegCloseKey(h_); }
  Key(const Key&) = delete;
  Key& operator=(const Key&) = delete;
  HKEY get() const { return h_; }

 private:
  HKEY h_;
};

// One handle serves reading and writing, so even a plain read fails if the user may not set values
// here.
Result<std::unique_ptr<Key>> openKey() {
  HKEY h = nullptr;
  LSTATUS rc = RegOpenKeyExW(HKEY_CURRENT_USER, kKeyPath, 0, KEY_QUERY_VALUE | KEY_SET_VALUE, &h);
  if (rc != ERROR_SUCCESS) return Fail(Sprintf("open the Internet Settings key: error %d", static_cast<int>(rc)));
  return std::make_unique<Key>(h);
}

// A DWORD or QWORD value; nullopt when it is missing or of another type.
std::optional<uint32_t> readNumber(HKEY key, const wchar_t* name) {
  DWORD type = 0;
  // Zeroed and eight bytes wide, so it holds either type. A DWORD fills the low four bytes, and a
  // longer value fails the query with ERROR_MORE_DATA and reads as nullopt.
  unsigned long long v = 0;
  DWORD size = sizeof v;
  if (RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(&v), &size) != ERROR_SUCCESS)
    return std::nullopt;
  if (type == REG_DWORD && size == sizeof(DWORD)) return static_cast<uint32_t>(v & 0xFFFFFFFFu);
  if (type == REG_QWORD && size == sizeof v) return static_cast<uint32_t>(v);
  return std::nullopt;
}

// A REG_SZ or REG_EXPAND_SZ value as it is stored (not expanded); "" when missing or of another type.
std::string readString(HKEY key, const wchar_t* name) {
  for (int attempt = 0; attempt < 4; attempt++) {
    DWORD type = 0, size = 0;
    if (RegQueryValueExW(key, name, nullptr, &type, nullptr, &size) != ERROR_SUCCESS) return {};
    if (type != REG_SZ && type != REG_EXPAND_SZ) return {};
    // One element more than the stored size, since registry strings need not end in a null. A
    // 10-byte value gives 5 + 1 = 6 elements, so got starts at 12.
    std::vector<wchar_t> buf(size / sizeof(wchar_t) + 1, L'\0');
    DWORD got = static_cast<DWORD>(buf.size() * sizeof(wchar_t));
    LSTATUS rc = RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(buf.data()), &got);
    if (rc == ERROR_MORE_DATA) continue;  // it grew in between
    // The type is checked again because the value may have been replaced between the two queries.
    if (rc != ERROR_SUCCESS || (type != REG_SZ && type != REG_EXPAND_SZ)) return {};
    // The returned size counts any stored terminator, so trailing nulls are trimmed before
    // converting.
    size_t n = got / sizeof(wchar_t);
    while (n > 0 && buf[n - 1] == L'\0') n--;
    return narrow(std::wstring_view(buf.data(), n));
  }
  return {};
}

std::string valueName(const wchar_t* name) { return narrow(name); }

Result<> writeString(HKEY key, const wchar_t* name, const std::string& value) {
  std::wstring w = widen(value);
  // The registry expects a string's size in bytes with its terminator: "a;b" is written as (3 + 1)
  // * 2 = 8 bytes.
  LSTATUS rc = RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(w.c_str()),
                              static_cast<DWORD>((w.size() + 1) * sizeof(wchar_t)));
  if (rc != ERROR_SUCCESS) return Fail(Sprintf("write %s: error %d", valueName(name), static_cast<int>(rc)));
  return {};
}

Result<> writeDword(HKEY key, const wchar_t* name, uint32_t value) {
  DWORD v = value;
  LSTATUS rc = RegSetValueExW(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&v), sizeof v);
  if (rc != ERROR_SUCCESS) return Fail(Sprintf("write %s: error %d", valueName(name), static_cast<int>(rc)));
  return {};
}

Result<> deleteValue(HKEY key, const wchar_t* name) {
  LSTATUS rc = RegDeleteValueW(key, name);
  // A value that is already absent counts as deleted, so put can clear the same name repeatedly.
  if (rc != ERROR_SUCCESS && rc != ERROR_FILE_NOT_FOUND)
    return Fail(Sprintf("delete %s: error %d", valueName(name), static_cast<int>(rc)));
  return {};
}

// Tells running programs that the settings changed; skipped where WinINet has no InternetSetOptionW.
void refreshInternetSettings() {
  // The flag limits the search to the system directory, so a wininet.dll beside the program is not
  // picked up.
  HMODULE wininet = LoadLibraryExW(L"wininet.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
  if (!wininet) return;
  using SetOption = BOOL(WINAPI*)(void*, DWORD, void*, DWORD);
  auto set = reinterpret_cast<SetOption>(reinterpret_cast<void*>(GetProcAddress(wininet, "InternetSetOptionW")));
  if (set) {
    set(nullptr, kSettingsChanged, nullptr, 0);
    set(nullptr, kRefresh, nullptr, 0);
  }
  FreeLibrary(wininet);
}

class InternetSettings : public ProxySettings {
 public:
  Result<ProxyValues> read() override {
    auto key = openKey();
    if (!key) return Fail(key.error());
    HKEY k = (*key)->get();
    ProxyValues v;
    // A missing or mistyped switch reads as 0, which means the proxy is off.
    v.Enable = readNumber(k, L"ProxyEnable").value_or(0);
    v.Server = readString(k, L"ProxyServer");
    v.Override = readString(k, L"ProxyOverride");
    v.AutoConfigURL = readString(k, L"AutoConfigURL");
    return v;
  }

  Result<> setOurs(int port) override {
    auto key = openKey();
    if (!key) return Fail(key.error());
    HKEY k = (*key)->get();
    // The server and bypass list go in before the switch at the end, so a failed write here
    // returns without having turned the proxy on.
    if (auto w = writeString(k, L"ProxyServer", ourServer(port)); !w) return w;
    if (auto w = writeString(k, L"ProxyOverride", std::string(kBypassList)); !w) return w;
    (void)deleteValue(k, L"AutoConfigURL");
    if (auto w = writeDword(k, L"ProxyEnable", 1); !w) return w;
    refreshInternetSettings();
    return {};
  }

  Result<> put(const ProxyValues& v) override {
    auto key = openKey();
    if (!key) return Fail(key.error());
    HKEY k = (*key)->get();
    // Unlike setOurs, a failure doesn't stop the remaining writes: as much as possible is put
    // back, and the first error is reported after the refresh.
    std::optional<internal::Error> first;
    auto note = [&](Result<> r) {
      if (!r && !first) first = r.error();
    };
    note(writeDword(k, L"ProxyEnable", v.Enable));
    auto text = [&](const wchar_t* name, const std::string& value) {
      // read gives "" for a missing value, so an empty text is put back by deleting the name
      // rather than storing an empty string.
      note(value.empty() ? deleteValue(k, name) : writeString(k, name, value));
    };
    text(L"ProxyServer", v.Server);
    text(L"ProxyOverride", v.Override);
    text(L"AutoConfigURL", v.AutoConfigURL);
    refreshInternetSettings();
    if (first) return Fail(*first);
    return {};
  }
};

}  // namespace

std::shared_ptr<ProxySettings> systemProxySettings() { return std::make_shared<InternetSettings>(); }

}  // namespace host
