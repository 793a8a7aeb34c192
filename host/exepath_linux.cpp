/*
 * Follows the /proc/self/exe link, then canonicalizes its target; only a failure of the first step
 * is an error, the second falls back.
 */
#include <filesystem>

#include "host/exepath.h"
#include "internal/format.h"

namespace host {

internal::Result<std::string> executablePath() {
  namespace fs = std::filesystem;
  std::error_code ec;
  fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (ec) return internal::Fail(internal::Errorf("executable path: %s", ec.message()));
  fs::path resolved = fs::canonical(exe, ec);
  return ec ? exe.string() : resolved.string();
}

}  // namespace host
