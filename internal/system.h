#pragma once
// The operating system's descriptors and error codes: file descriptors and errno on Linux
// (system_linux.cpp), kernel handles and GetLastError codes on Windows (system_windows.cpp).
#include <string>
#include <string_view>

#include "internal/error.h"

namespace internal {

#ifdef _WIN32
using OsHandle = void*;         // HANDLE
using OsError = unsigned long;  // DWORD, as GetLastError and WSAGetLastError give it
inline constexpr OsHandle kNoHandle = nullptr;
#else
using OsHandle = int;
using OsError = int;
inline constexpr OsHandle kNoHandle = -1;
#endif

// A descriptor or handle closed when it goes out of scope.
class UniqueHandle {
 public:
  explicit UniqueHandle(OsHandle h = kNoHandle) : h_(h) {}
  ~UniqueHandle() { reset(); }
  UniqueHandle(const UniqueHandle&) = delete;
  UniqueHandle& operator=(const UniqueHandle&) = delete;

  OsHandle get() const { return h_; }
  // Linux: not negative; Windows: neither null nor INVALID_HANDLE_VALUE.
  bool valid() const;
  OsHandle release() {
    OsHandle h = h_;
    h_ = kNoHandle;
    return h;
  }
  void reset(OsHandle h = kNoHandle);

 private:
  OsHandle h_;
};

// The system's text for an error code: strerror on Linux; on Windows the message table's text
// without its line break and final full stop, or "error N" when there is none.
std::string OsErrorText(OsError code);

// "what: " and the text of code.
Error OsFailure(std::string_view what, OsError code);

#ifdef _WIN32
// The text of code in the message table of the loaded module (say L"winhttp.dll"), else in the
// system's, without its line break and final full stop; "" when neither has one.
std::string OsMessage(OsError code, const wchar_t* module = nullptr);
#endif

}  // namespace internal
