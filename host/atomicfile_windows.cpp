/*
 * Does the replacement with Win32 calls: create a new temporary file, write, flush, close, then
 * move it over the target. Once the file exists, a failure builds its error first, then closes the
 * handle if it is still open and deletes the temporary file.
 */
#include <windows.h>

#include "host/atomicfile.h"
#include "host/platform.h"
#include "internal/format.h"

namespace host {

using internal::Fail;
using internal::Result;
using internal::Sprintf;

namespace {

// Call this before any cleanup: CloseHandle and DeleteFileW may change the last error.
Result<> lastError(const char* what, const std::string& path) {
  return Fail(Sprintf("%s %s: error %d", what, path, static_cast<int>(GetLastError())));
}

}  // namespace

Result<> writeFileAtomic(const std::string& path, std::string_view data, unsigned) {
  // A name no other writer picks: the process id and a tick count.
  std::string tmp = Sprintf("%s.tmp-%d-%d", path, static_cast<unsigned>(GetCurrentProcessId()),
                            static_cast<unsigned long long>(GetTickCount64()));
  std::wstring wtmp = widen(tmp);
  // CREATE_NEW fails when the name is taken, and share mode 0 keeps others from opening the file
  // until it is closed.
  HANDLE h = CreateFileW(wtmp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return lastError("create", tmp);
  const char* p = data.data();
  size_t left = data.size();
  while (left > 0) {
    // WriteFile takes a 32-bit count, so large data goes in pieces of at most 1 GiB; 2.5 GiB needs
    // at least three writes.
    DWORD chunk = left > 0x40000000 ? 0x40000000 : static_cast<DWORD>(left);
    DWORD done = 0;
    if (!WriteFile(h, p, chunk, &done, nullptr)) {
      auto err = lastError("write", tmp);
      CloseHandle(h);
      DeleteFileW(wtmp.c_str());
      return err;
    }
    p += done;
    left -= done;
  }
  if (!FlushFileBuffers(h)) {
    auto err = lastError("sync", tmp);
    CloseHandle(h);
    DeleteFileW(wtmp.c_str());
    return err;
  }
  // The handle shares nothing, so it has to be closed before the move can open the file.
  CloseHandle(h);
  if (!MoveFileExW(wtmp.c_str(), widen(path).c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    auto err = lastError("rename", tmp);
    DeleteFileW(wtmp.c_str());
    return err;
  }
  return {};
}

Result<> renameReplace(const std::string& from, const std::string& to, bool* notFound) {
  if (notFound) *notFound = false;
  if (MoveFileExW(widen(from).c_str(), widen(to).c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
    return {};
  DWORD e = GetLastError();
  if ((e == ERROR_FILE_NOT_FOUND || e == ERROR_PATH_NOT_FOUND) && notFound) *notFound = true;
  return Fail(Sprintf("rename %s %s: error %d", from, to, static_cast<int>(e)));
}

}  // namespace host
