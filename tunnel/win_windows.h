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
#include "internal/wide_windows.h"

namespace tunnel::win {

inline std::wstring Wide(std::string_view s) { return internal::Widen(s); }

inline std::string Utf8(std::wstring_view w) { return internal::Narrow(w); }

// The system's text for an error code, without the trailing line break.
inline std::string ErrorText(DWORD code) {
  wchar_t* buf = nullptr;
  DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                           nullptr, code, 0, reinterpret_cast<wchar_t*>(&buf), 0, nullptr);
  std::wstring w = n && buf ? std::wstring(buf, n) : L"";
  if (buf) LocalFree(buf);
  while (!w.empty() && (w.back() == L'\n' || w.back() == L'\r' || w.back() == L' ' || w.back() == L'.')) w.pop_back();
  if (w.empty()) return "error " + std::to_string(code);
  return Utf8(w) + ".";
}

inline internal::Error SysErr(std::string_view what, DWORD code) {
  return internal::Error(std::string(what) + ": " + ErrorText(code));
}

// A kernel handle closed when it goes out of scope.
class Handle {
 public:
  explicit Handle(HANDLE h = nullptr) : h_(h) {}
  ~Handle() { reset(); }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  HANDLE get() const { return h_; }
  bool valid() const { return h_ != nullptr && h_ != INVALID_HANDLE_VALUE; }
  HANDLE release() {
    HANDLE h = h_;
    h_ = nullptr;
    return h;
  }
  void reset(HANDLE h = nullptr) {
    if (valid()) CloseHandle(h_);
    h_ = h;
  }

 private:
  HANDLE h_;
};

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
