/*
 * Implements the system layer on the wide Win32 API. Paths and variable names are widened on the
 * way in, and results are narrowed to UTF-8 on the way out. Failure comes back as an error,
 * nullopt, null or empty text.
 */
#include <windows.h>

#include <cstdlib>
#include <cwchar>
#include <vector>

#include "core/sys.h"
#include "internal/wide_windows.h"

namespace core::sys {

namespace {

std::string systemMessage(DWORD code) {
  wchar_t* msg = nullptr;
  // The system allocates the buffer, hence LocalFree below. Inserts are ignored because no
  // arguments are supplied for placeholders such as %1.
  DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                               FORMAT_MESSAGE_IGNORE_INSERTS,
                           nullptr, code, 0, reinterpret_cast<wchar_t*>(&msg), 0, nullptr);
  std::string text;
  if (n && msg) {
    while (n > 0 && (msg[n - 1] == L'\r' || msg[n - 1] == L'\n' || msg[n - 1] == L' ' || msg[n - 1] == L'.')) n--;
    text = internal::Narrow({msg, n});
  }
  if (msg) LocalFree(msg);
  // Codes without a system message still give a usable text, such as "error 126".
  if (text.empty()) text = "error " + std::to_string(code);
  return text;
}

}  // namespace

internal::Result<void*> openLibrary(const std::string& path) {
  // Altered search path: the library's own folder (with wintun.dll) is searched for its dependencies.
  HMODULE h = LoadLibraryExW(internal::Widen(path).c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
  if (!h) return internal::Fail(systemMessage(GetLastError()));
  return reinterpret_cast<void*>(h);
}

void* findSymbol(void* library, const char* name) {
  return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(library), name));
}

std::optional<std::string> executablePath() {
  std::vector<wchar_t> buf(MAX_PATH);
  for (;;) {
    DWORD n = GetModuleFileNameW(nullptr, buf.data(), static_cast<DWORD>(buf.size()));
    if (n == 0) return std::nullopt;
    // A truncated path returns the full buffer size, so only a smaller n is complete. Sizes double
    // from 260 to 33280, where the next check gives up.
    if (n < buf.size()) return internal::Narrow({buf.data(), n});
    if (buf.size() >= 32768) return std::nullopt;
    buf.resize(buf.size() * 2);
  }
}

std::string hostName() {
  DWORD n = 0;
  // This first call only asks for the size, including the terminator. The second sets n to the
  // length without it.
  GetComputerNameExW(ComputerNamePhysicalDnsHostname, nullptr, &n);
  if (n == 0) return {};
  std::vector<wchar_t> buf(n);
  if (!GetComputerNameExW(ComputerNamePhysicalDnsHostname, buf.data(), &n)) return {};
  return internal::Narrow({buf.data(), n});
}

std::string getenv(const char* name) {
  const wchar_t* v = _wgetenv(internal::Widen(name).c_str());
  return v ? internal::Narrow({v, wcslen(v)}) : "";
}

}  // namespace core::sys
