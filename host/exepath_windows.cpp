#include <windows.h>

#include <filesystem>
#include <vector>

#include "host/exepath.h"
#include "host/platform.h"
#include "internal/format.h"

namespace host {

internal::Result<std::string> executablePath() {
  // Long paths do not fit MAX_PATH: grow the buffer until the name is not cut.
  std::vector<wchar_t> buf(MAX_PATH);
  for (;;) {
    DWORD n = GetModuleFileNameW(nullptr, buf.data(), static_cast<DWORD>(buf.size()));
    if (n == 0) return internal::Fail(internal::Errorf("executable path: error %d", static_cast<int>(GetLastError())));
    if (n < buf.size()) {
      std::filesystem::path exe(std::wstring(buf.data(), n));
      std::error_code ec;
      std::filesystem::path resolved = std::filesystem::canonical(exe, ec);
      return pathText(ec ? exe : resolved);
    }
    if (buf.size() >= 32768) return internal::Fail("executable path: too long");
    buf.resize(buf.size() * 2);
  }
}

}  // namespace host
