/*
 * Closes kernel handles and turns Windows error codes into UTF-8 text. OsFailure builds on
 * OsErrorText, which asks OsMessage and falls back to the number.
 */
#include <windows.h>

#include "internal/system.h"
#include "internal/wide_windows.h"

namespace internal {

bool UniqueHandle::valid() const { return h_ != nullptr && h_ != INVALID_HANDLE_VALUE; }

void UniqueHandle::reset(OsHandle h) {
  if (valid()) CloseHandle(h_);
  h_ = h;
}

std::string OsMessage(OsError code, const wchar_t* module) {
  // No arguments are passed for placeholders such as %1, so inserts must be ignored.
  DWORD flags = FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS;
  HMODULE from = nullptr;
  if (module) {
    flags |= FORMAT_MESSAGE_FROM_HMODULE;
    // This adds no reference to the module, so there is nothing to free.
    from = GetModuleHandleW(module);
  }
  wchar_t* msg = nullptr;
  // With ALLOCATE_BUFFER the function stores a new buffer's address through this argument, hence
  // the cast and the LocalFree below.
  DWORD n = FormatMessageW(flags, from, code, 0, reinterpret_cast<wchar_t*>(&msg), 0, nullptr);
  std::string text;
  if (n && msg) {
    while (n > 0 && (msg[n - 1] == L'\r' || msg[n - 1] == L'\n' || msg[n - 1] == L' ' || msg[n - 1] == L'.')) n--;
    text = Narrow(std::wstring_view(msg, n));
  }
  if (msg) LocalFree(msg);
  return text;
}

std::string OsErrorText(OsError code) {
  std::string text = OsMessage(code);
  return text.empty() ? "error " + std::to_string(code) : text;
}

Error OsFailure(std::string_view what, OsError code) { return Error(std::string(what) + ": " + OsErrorText(code)); }

}  // namespace internal
