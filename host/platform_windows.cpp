/*
 * Serves the platform calls with Win32 and the wide C runtime. Text is UTF-8 inside the program;
 * widen, narrow, fsPath and pathText convert it where a Windows call needs UTF-16. setEnvVar and
 * unsetEnvVar change both the process environment and the runtime's copy, because systemEnv reads
 * the latter. relaunchAsUser uses these pieces to start the program again through Explorer when it
 * runs elevated and the installer mark is set.
 */
#include <windows.h>
#include <knownfolders.h>
#include <shellapi.h>
#include <shlobj.h>

#include <cstdlib>

#include "host/coredir.h"
#include "host/platform.h"
#include "internal/format.h"
#include "internal/wide_windows.h"

namespace host {

using internal::Fail;
using internal::Result;
using internal::Sprintf;

std::wstring widen(std::string_view s) { return internal::Widen(s); }

std::string narrow(std::wstring_view w) { return internal::Narrow(w); }

Env systemEnv() {
  return [](const std::string& name) {
    const wchar_t* v = _wgetenv(widen(name).c_str());
    return v ? narrow(v) : std::string();
  };
}

// The system's own folder setting decides; the environment passed in is ignored.
Result<std::string> roamingDir(const Env&) {
  PWSTR dir = nullptr;
  HRESULT hr = SHGetKnownFolderPath(FOLDERID_RoamingAppData, KF_FLAG_DEFAULT, nullptr, &dir);
  if (FAILED(hr) || !dir) {
    if (dir) CoTaskMemFree(dir);
    return Fail(Sprintf("roaming application-data folder: error 0x%x", static_cast<unsigned>(hr)));
  }
  std::string out = narrow(dir);
  CoTaskMemFree(dir);
  return out;
}

// The mode is ignored here, and a directory that already exists counts as success.
Result<> makeDirs(const std::string& path, unsigned) {
  std::error_code ec;
  std::filesystem::create_directories(fsPath(path), ec);
  if (ec) return Fail(Sprintf("mkdir %s: %s", path, ec.message()));
  return {};
}

// A char8_t string is read as UTF-8, whereas a plain char string would be read in the active code
// page.
std::filesystem::path fsPath(std::string_view utf8) {
  return std::filesystem::path(std::u8string(reinterpret_cast<const char8_t*>(utf8.data()), utf8.size()));
}

std::string pathText(const std::filesystem::path& p) {
  std::u8string s = p.u8string();
  return std::string(reinterpret_cast<const char*>(s.data()), s.size());
}

void setEnvVar(const std::string& name, const std::string& value) {
  std::wstring n = widen(name), v = widen(value);
  SetEnvironmentVariableW(n.c_str(), v.c_str());
  _wputenv_s(n.c_str(), v.c_str());
}

void unsetEnvVar(const std::string& name) {
  std::wstring n = widen(name);
  SetEnvironmentVariableW(n.c_str(), nullptr);
  _wputenv_s(n.c_str(), L"");  // an empty value removes it from the runtime's copy
}

std::vector<std::string> commandLine(int argc, char** argv) {
  std::vector<std::string> args;
  int n = 0;
  // argv is in the active code page, which can lose characters, so the UTF-16 command line is
  // split again; argv serves only if that fails.
  LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &n);
  if (wide) {
    for (int i = 0; i < n; i++) args.push_back(narrow(wide[i]));
    LocalFree(wide);
    return args;
  }
  for (int i = 0; i < argc; i++) args.emplace_back(argv[i] ? argv[i] : "");
  return args;
}

namespace {

// The full path of the running executable, or "" when it cannot be read.
std::wstring ownExecutable() {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    // A full buffer means the path was cut short. The size doubles from 260 through 520 and 1040
    // up to 33280, where the search gives up.
    DWORD n = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (n == 0) return {};
    if (n < path.size()) {
      path.resize(n);
      return path;
    }
    if (path.size() >= 32768) return {};
    path.resize(path.size() * 2);
  }
}

}  // namespace

bool relaunchAsUser() {
  const wchar_t* from = _wgetenv(L"VORNAPP_FROM_INSTALLER");
  if (!from || !*from) return false;
  // Cleared before the launch because the new process inherits this environment; a second call
  // here also stops at the check above.
  unsetEnvVar("VORNAPP_FROM_INSTALLER");
  auto user = currentUser();
  if (!user || !user->elevated) return false;
  std::wstring exe = ownExecutable();
  if (exe.empty()) return false;
  const wchar_t* windir = _wgetenv(L"WINDIR");
  std::wstring explorer = std::wstring(windir ? windir : L"") + L"\\explorer.exe";
  // Explorer runs as the signed-in user, unelevated, and starts the program again from there.
  std::wstring cmd = L"\"" + explorer + L"\" \"" + exe + L"\"";
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  // CreateProcessW may write into the command line, so it gets cmd's own buffer.
  if (!CreateProcessW(explorer.c_str(), cmd.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi))
    return false;
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  return true;
}

}  // namespace host
