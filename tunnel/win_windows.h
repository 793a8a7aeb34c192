#pragma once
// Small helpers shared by the Windows files of the helper: UTF-8 and UTF-16 texts, the system's
// error texts, handles closed on every path.
#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <string>
#include <string_view>

#include "internal/error.h"
#include "internal/system.h"
#include "internal/wide_windows.h"

namespace tunnel::win {

inline std::wstring Wide(std::string_view s) { return internal::Widen(s); }

inline std::string Utf8(std::wstring_view w) { return internal::Narrow(w); }

// The system's text for an error code with one full stop at its end ("error N" when it has none).
inline std::string ErrorText(DWORD code) {
  std::string text = internal::OsMessage(code);
  return text.empty() ? internal::OsErrorText(code) : text + ".";
}

inline internal::Error SysErr(std::string_view what, DWORD code) {
  return internal::Error(std::string(what) + ": " + ErrorText(code));
}

using Handle = internal::UniqueHandle;

// Copies what is left of in to out; a failure names readName or writeName with the system's text.
inline internal::Result<> CopyAll(HANDLE in, HANDLE out, const std::string& readName, const std::string& writeName) {
  char buf[65536];
  for (;;) {
    DWORD n = 0;
    if (!ReadFile(in, buf, sizeof buf, &n, nullptr)) return std::unexpected(SysErr("read " + readName, GetLastError()));
    if (n == 0) return {};
    DWORD w = 0;
    if (!WriteFile(out, buf, n, &w, nullptr) || w != n)
      return std::unexpected(SysErr("write " + writeName, GetLastError()));
  }
}

}  // namespace tunnel::win
