// The system proxy against the real Internet Settings key of the current user (under Wine in the
// cross build). The user's values before the test are put back after it.
#include <windows.h>

#include <gtest/gtest.h>

#include <optional>

#include "host/sysproxy.h"
#include "host/testutil.h"

namespace host {
namespace {

using testing::readFile;
using testing::TempDir;

constexpr const wchar_t* kKey = L"Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings";
// before_ and values() use this order by index, so saving and putting back must both walk the same
// array.
constexpr const wchar_t* kNames[] = {L"ProxyEnable", L"ProxyServer", L"ProxyOverride", L"AutoConfigURL"};

// One registry value as stored: its type and bytes; nullopt when absent.
struct Raw {
  DWORD type = 0;
  std::string bytes;
  bool operator==(const Raw&) const = default;
};

// An absent value and a key that can't be opened both give nullopt.
std::optional<Raw> getRaw(const wchar_t* name) {
  HKEY k = nullptr;
  if (RegOpenKeyExW(HKEY_CURRENT_USER, kKey, 0, KEY_QUERY_VALUE, &k) != ERROR_SUCCESS) return std::nullopt;
  DWORD type = 0, size = 0;
  std::optional<Raw> out;
  if (RegQueryValueExW(k, name, nullptr, &type, nullptr, &size) == ERROR_SUCCESS) {
    Raw r{type, std::string(size, '\0')};
    if (RegQueryValueExW(k, name, nullptr, &type, reinterpret_cast<BYTE*>(r.bytes.data()), &size) == ERROR_SUCCESS) {
      // The second query updates size to the bytes really copied, so the string is cut to that
      // before it is compared.
      r.bytes.resize(size);
      out = r;
    }
  }
  RegCloseKey(k);
  return out;
}

// Creates the key if needed, and deletes the value for nullopt. ASSERT_EQ only returns from this
// function, so the calling test carries on after a failure.
void setRaw(const wchar_t* name, const std::optional<Raw>& v) {
  HKEY k = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, kKey, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &k, nullptr), ERROR_SUCCESS);
  if (v)
    RegSetValueExW(k, name, 0, v->type, reinterpret_cast<const BYTE*>(v->bytes.data()), static_cast<DWORD>(v->bytes.size()));
  else
    RegDeleteValueW(k, name);
  RegCloseKey(k);
}

// Builds the exact stored form, terminator included, because Raw compares bytes: "1" becomes two
// wide characters, 4 bytes.
Raw text(const std::string& s) {
  std::wstring w = widen(s);
  return {REG_SZ, std::string(reinterpret_cast<const char*>(w.c_str()), (w.size() + 1) * sizeof(wchar_t))};
}

Raw dword(DWORD v) { return {REG_DWORD, std::string(reinterpret_cast<const char*>(&v), sizeof v)}; }

// Saves the four raw values before each test and writes them back afterwards, types included. A
// test process killed in between leaves its own values in the user's registry.
class SysProxyWindowsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (size_t i = 0; i < 4; i++) before_[i] = getRaw(kNames[i]);
  }
  void TearDown() override {
    for (size_t i = 0; i < 4; i++) setRaw(kNames[i], before_[i]);
  }
  // The user's own settings of these tests: a corporate proxy by script, switched off.
  void setUser() {
    setRaw(L"ProxyEnable", dword(0));
    setRaw(L"ProxyServer", text("corp.example:3128"));
    setRaw(L"ProxyOverride", std::nullopt);
    setRaw(L"AutoConfigURL", text("http://pac.example/p.pac"));
  }
  std::array<std::optional<Raw>, 4> values() const {
    std::array<std::optional<Raw>, 4> out;
    for (size_t i = 0; i < 4; i++) out[i] = getRaw(kNames[i]);
    return out;
  }

  TempDir dir;
  // Declared after dir because its initializer uses dir.path(); members are built in declaration
  // order.
  SystemProxy proxy{dir.path(), systemProxySettings()};

 private:
  std::array<std::optional<Raw>, 4> before_;
};

// Sets the proxy twice before restoring, to show that the second call replaces the port but not
// the saved user values.
TEST_F(SysProxyWindowsTest, SetWritesTheProgramsProxyAndRestorePutsTheUsersValuesBack) {
  setUser();
  auto user = values();
  ASSERT_TRUE(proxy.setSystemProxy(7897));
  // The snapshot holds the user's values beside our port. There is no override entry, since that
  // value was absent and read as empty.
  EXPECT_EQ(readFile(dir / "sysproxy.json"),
            R"({"port":7897,"enable":0,"server":"corp.example:3128","autoConfigURL":"http://pac.example/p.pac"})");
  ASSERT_TRUE(proxy.setSystemProxy(7898));  // the first snapshot stays
  EXPECT_EQ(getRaw(L"ProxyEnable"), dword(1));
  EXPECT_EQ(getRaw(L"ProxyServer"), text("127.0.0.1:7898"));
  EXPECT_EQ(getRaw(L"ProxyOverride"), text(std::string(kBypassList)));
  EXPECT_FALSE(getRaw(L"AutoConfigURL"));

  proxy.restoreSystemProxy();
  EXPECT_EQ(values(), user);  // "ProxyOverride" absent again rather than empty
  EXPECT_FALSE(std::filesystem::exists(fsPath(dir / "sysproxy.json")));
}

// Once the server is no longer the one we wrote, restoring must not touch any of the four values,
// yet the snapshot file still goes.
TEST_F(SysProxyWindowsTest, RestoreLeavesAServerChangedByHandAlone) {
  setUser();
  ASSERT_TRUE(proxy.setSystemProxy(7897));
  // The odd spaces show that the user's text survives byte for byte.
  setRaw(L"ProxyServer", text("  other.example:8080 "));
  auto changed = values();
  proxy.restoreSystemProxy();
  EXPECT_EQ(values(), changed);
  EXPECT_FALSE(std::filesystem::exists(fsPath(dir / "sysproxy.json")));
}

TEST_F(SysProxyWindowsTest, ValuesOfAnotherTypeReadAsEmpty) {
  // As text, "1" takes 4 bytes, the same size as a DWORD, so only the type check in readNumber
  // rejects it and yields 0.
  setRaw(L"ProxyEnable", text("1"));
  setRaw(L"ProxyServer", dword(5));
  // The expandable string type is accepted, so this one is read as "a;b" while the DWORD server
  // reads as "".
  setRaw(L"ProxyOverride", Raw{REG_EXPAND_SZ, text("a;b").bytes});
  setRaw(L"AutoConfigURL", std::nullopt);
  auto v = systemProxySettings()->read();
  ASSERT_TRUE(v) << v.error().Text();
  EXPECT_EQ(*v, (ProxyValues{0, "", "a;b", ""}));
}

}  // namespace
}  // namespace host
