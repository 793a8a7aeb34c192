// Start at login through the current user's Run key (under Wine in the cross build).
#include <windows.h>

#include <gtest/gtest.h>

#include "host/autostart.h"

namespace host {
namespace {

constexpr const wchar_t* kRun = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";

// Reads the registry directly, so the tests do not rely on openAtLogin alone. Any failure,
// including a value that is not REG_SZ, gives nullopt.
std::optional<std::string> runValue() {
  wchar_t buf[4096];
  // The size goes in as bytes, not characters.
  DWORD size = sizeof buf;
  if (RegGetValueW(HKEY_CURRENT_USER, kRun, L"com.vornlumen.main", RRF_RT_REG_SZ, nullptr, buf, &size) != ERROR_SUCCESS)
    return std::nullopt;
  return narrow(buf);
}

// This works on the real Run key of the account running the tests, so it keeps the earlier value
// and puts it back at the end.
TEST(AutostartWindows, OnWritesTheRunValueOffRemovesIt) {
  auto before = runValue();
  AutostartOptions options;
  options.executable = "C:\\Program Files\\沃恩\\vornapp.exe";
  // Starts from a known state, whatever the account had before.
  ASSERT_TRUE(setOpenAtLogin(false, options));
  EXPECT_FALSE(*openAtLogin(options));

  ASSERT_TRUE(setOpenAtLogin(true, options));
  // The quotes keep the space in "Program Files" from splitting the path.
  EXPECT_EQ(runValue(), "\"C:\\Program Files\\沃恩\\vornapp.exe\" --autostart");
  EXPECT_TRUE(*openAtLogin(options));

  ASSERT_TRUE(setOpenAtLogin(false, options));
  EXPECT_FALSE(runValue());
  EXPECT_TRUE(setOpenAtLogin(false, options));  // nothing to remove is no error
  EXPECT_FALSE(*openAtLogin(options));

  // With no earlier value nothing is written, and the removal above is already the original state.
  if (before) {
    HKEY k = nullptr;
    RegCreateKeyExW(HKEY_CURRENT_USER, kRun, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &k, nullptr);
    std::wstring w = widen(*before);
    RegSetValueExW(k, L"com.vornlumen.main", 0, REG_SZ, reinterpret_cast<const BYTE*>(w.c_str()),
                   static_cast<DWORD>((w.size() + 1) * sizeof(wchar_t)));
    RegCloseKey(k);
  }
}

TEST(AutostartWindows, OwnExecutableIsThisProgram) {
  auto exe = ownExecutable();
  ASSERT_TRUE(exe);
  // Expects the test program's file name to contain "host_test"; renaming the binary breaks this
  // check.
  EXPECT_NE(exe->find("host_test"), std::string::npos) << *exe;
  EXPECT_TRUE(startedAtLogin(std::vector<std::string>{"--autostart"}));
}

}  // namespace
}  // namespace host
