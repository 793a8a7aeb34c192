/*
 * Sends standard error to an append-only log, for users of the Win32 handle and of the C runtime
 * alike, and logs a stack trace when an exception goes unhandled. Open empties an oversized log,
 * appends the header, redirects both levels and finally publishes the handle in logHandle, which
 * the exception filter writes through.
 */
#include <windows.h>
#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <ctime>

#include "internal/crashlog/crashlog.h"
#include "internal/format.h"
#include "internal/wide_windows.h"

namespace internal::crashlog {

namespace {

HANDLE logHandle = INVALID_HANDLE_VALUE;

void writeAll(const char* s, DWORD n) {
  DWORD done = 0;
  if (logHandle != INVALID_HANDLE_VALUE) WriteFile(logHandle, s, n, &done, nullptr);
}

LONG WINAPI onUnhandled(EXCEPTION_POINTERS* info) {
  char line[128];
  int n = std::snprintf(line, sizeof line, "fatal error: exception 0x%08lx at %p\nstack of the crashing thread:\n",
                        info->ExceptionRecord->ExceptionCode, info->ExceptionRecord->ExceptionAddress);
  writeAll(line, static_cast<DWORD>(n));
  void* frames[62];
  // The filter runs on the crashing thread, on top of the failed code, so the first entries belong
  // to the exception handling itself. Frames beyond 62 are cut off.
  USHORT count = RtlCaptureStackBackTrace(0, 62, frames, nullptr);
  for (USHORT i = 0; i < count; i++) {
    HMODULE mod = nullptr;
    // If no module owns the address, the name stays "?" and mod stays null, so the printed offset
    // is the whole address. Otherwise it is relative to the module's load address, which can
    // differ between runs.
    char name[MAX_PATH] = "?";
    if (GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                           static_cast<LPCSTR>(frames[i]), &mod))
      GetModuleFileNameA(mod, name, sizeof name);
    n = std::snprintf(line, sizeof line, "  %p %s+0x%llx\n", frames[i], name,
                      static_cast<unsigned long long>(reinterpret_cast<char*>(frames[i]) - reinterpret_cast<char*>(mod)));
    writeAll(line, static_cast<DWORD>(n));
  }
  FlushFileBuffers(logHandle);
  // Lets the system's own handling go on, so the process still ends with the exception's code.
  return EXCEPTION_CONTINUE_SEARCH;
}

}  // namespace

Result<> Open(const std::string& path, std::string_view label) {
  std::wstring wpath = internal::Widen(path);
  WIN32_FILE_ATTRIBUTE_DATA attr{};
  if (GetFileAttributesExW(wpath.c_str(), GetFileExInfoStandard, &attr)) {
    unsigned long long size = (static_cast<unsigned long long>(attr.nFileSizeHigh) << 32) | attr.nFileSizeLow;
    if (size > static_cast<unsigned long long>(kMaxBytes)) {
      // This open does not share writing, so it fails while another handle can write to the log;
      // the old content then stays and is appended to.
      HANDLE t = CreateFileW(wpath.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, TRUNCATE_EXISTING,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
      if (t != INVALID_HANDLE_VALUE) CloseHandle(t);
    }
  }
  // Append access without general write access makes each write land at the end of the file, even
  // with several writers.
  HANDLE h = CreateFileW(wpath.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return Fail(Sprintf("open %s: error %d", path, static_cast<int>(GetLastError())));
  std::string header =
      Header(label, static_cast<long long>(std::time(nullptr)), static_cast<long long>(GetCurrentProcessId())) + "\n";
  DWORD done = 0;
  WriteFile(h, header.data(), static_cast<DWORD>(header.size()), &done, nullptr);
  if (!SetStdHandle(STD_ERROR_HANDLE, h)) {
    // Read before CloseHandle, which may replace the last error.
    DWORD e = GetLastError();
    CloseHandle(h);
    return Fail(Sprintf("redirect standard error: error %d", static_cast<int>(e)));
  }
  // The C runtime's stderr follows the new handle too.
  int fd = _open_osfhandle(reinterpret_cast<intptr_t>(h), _O_APPEND | _O_WRONLY | _O_BINARY);
  if (fd >= 0) {
    _dup2(fd, 2);
    // Unbuffered, so text written just before a crash is already in the file.
    std::setvbuf(stderr, nullptr, _IONBF, 0);
  }
  // Set before the filter is installed, because writeAll drops everything while the handle is
  // invalid. The handle stays open for the life of the process.
  logHandle = h;
  SetUnhandledExceptionFilter(onUnhandled);
  return {};
}

}  // namespace internal::crashlog
