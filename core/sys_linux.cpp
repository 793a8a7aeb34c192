/*
 * Implements the system layer with dlopen, procfs and libc, reporting failure as an error, nullopt
 * or empty text.
 */
#include <dlfcn.h>
#include <limits.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

#include "core/sys.h"

namespace core::sys {

internal::Result<void*> openLibrary(const std::string& path) {
  // RTLD_NOW resolves functions at load, so an unresolved one fails here and not at its first
  // call.
  void* h = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!h) {
    const char* why = dlerror();
    return internal::Fail(why ? why : "dlopen failed");
  }
  return h;
}

void* findSymbol(void* library, const char* name) { return dlsym(library, name); }

std::optional<std::string> executablePath() {
  std::vector<char> buf(PATH_MAX);
  for (;;) {
    ssize_t n = readlink("/proc/self/exe", buf.data(), buf.size());
    if (n < 0) return std::nullopt;
    // readlink truncates silently, so a completely filled buffer is retried at twice the size.
    if (static_cast<size_t>(n) < buf.size()) return std::string(buf.data(), static_cast<size_t>(n));
    buf.resize(buf.size() * 2);
  }
}

std::string hostName() {
  char buf[HOST_NAME_MAX + 1] = {};
  if (gethostname(buf, sizeof buf - 1) != 0) return {};
  return buf;
}

std::string getenv(const char* name) {
  const char* v = ::getenv(name);
  return v ? v : "";
}

}  // namespace core::sys
