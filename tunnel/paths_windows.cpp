/*
 * Builds the Windows paths from environment variables, read afresh on each call, with fixed
 * folders on drive C as the fallback. The socket and both logs hang from the data folder and the
 * executable from the program folder, so a changed base moves them together.
 */
#include <windows.h>

#include <string>

#include "tunnel/paths.h"

namespace tunnel {

std::string HelperVersion;

namespace {

// An environment variable as UTF-8; unset and empty read the same.
std::string env(const wchar_t* name) {
  DWORD n = GetEnvironmentVariableW(name, nullptr, 0);
  if (n == 0) return {};
  std::wstring w(n, L'\0');
  // The first call counts the terminating null and this one does not: a 3-character value gives 4,
  // then 3, and the resize drops the null.
  n = GetEnvironmentVariableW(name, w.data(), n);
  w.resize(n);
  if (w.empty()) return {};
  int len = WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), nullptr, 0, nullptr, nullptr);
  std::string s(static_cast<size_t>(len), '\0');
  WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), s.data(), len, nullptr, nullptr);
  return s;
}

std::string programFiles() {
  // ProgramW6432 goes first because ProgramFiles names the x86 folder in a 32-bit process.
  for (const wchar_t* v : {L"ProgramW6432", L"ProgramFiles"}) {
    std::string s = env(v);
    if (!s.empty()) return s;
  }
  return "C:\\Program Files";
}

}  // namespace

std::string HelperDataDir() {
  std::string base = env(L"ProgramData");
  if (base.empty()) base = "C:\\ProgramData";
  return base + "\\vornapp";
}
std::string SocketPath() { return HelperDataDir() + "\\helper.sock"; }
std::string HelperCrashLog() { return HelperDataDir() + "\\helper-crash.log"; }
std::string HelperLog() { return HelperDataDir() + "\\helper.log"; }
std::string HelperDir() { return programFiles() + "\\vornapp-helper"; }
std::string HelperExe() { return HelperDir() + "\\vornapp-helper.exe"; }

}  // namespace tunnel
