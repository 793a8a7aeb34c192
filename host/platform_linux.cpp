#include <dlfcn.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "host/platform.h"
#include "internal/format.h"

namespace host {

using internal::Fail;
using internal::Result;
using internal::Sprintf;

Env systemEnv() {
  return [](const std::string& name) {
    const char* v = std::getenv(name.c_str());
    return std::string(v ? v : "");
  };
}

Result<std::string> roamingDir(const Env& env) {
  // A relative XDG_CONFIG_HOME is invalid and ignored, as the XDG base-directory rules say.
  std::string xdg = env("XDG_CONFIG_HOME");
  if (!xdg.empty() && xdg.front() == '/') return xdg;
  std::string home = env("HOME");
  if (home.empty()) return Fail("neither $XDG_CONFIG_HOME nor $HOME are defined");
  return home + "/.config";
}

Result<> makeDirs(const std::string& path, unsigned mode) {
  if (path.empty()) return Fail("mkdir: empty path");
  // Walk down from the root so each missing folder is made with the requested mode.
  for (size_t pos = 1;; pos++) {
    pos = path.find('/', pos);
    std::string part = path.substr(0, pos);
    if (!part.empty() && part.back() != '/') {
      if (::mkdir(part.c_str(), static_cast<mode_t>(mode)) != 0 && errno != EEXIST)
        return Fail(Sprintf("mkdir %s: %s", part, std::strerror(errno)));
    }
    if (pos == std::string::npos) break;
  }
  struct stat st{};
  if (::stat(path.c_str(), &st) != 0) return Fail(Sprintf("mkdir %s: %s", path, std::strerror(errno)));
  if (!S_ISDIR(st.st_mode)) return Fail(Sprintf("mkdir %s: not a directory", path));
  return {};
}

std::filesystem::path fsPath(std::string_view utf8) { return std::filesystem::path(utf8); }

std::string pathText(const std::filesystem::path& p) { return p.string(); }

void setEnvVar(const std::string& name, const std::string& value) { ::setenv(name.c_str(), value.c_str(), 1); }

void unsetEnvVar(const std::string& name) { ::unsetenv(name.c_str()); }

std::vector<std::string> commandLine(int argc, char** argv) {
  std::vector<std::string> args;
  for (int i = 0; i < argc; i++) args.emplace_back(argv[i] ? argv[i] : "");
  return args;
}

bool relaunchAsUser() {
  // No installer on Linux starts the program elevated and hands it over, so there is nothing to
  // restart; the variable still goes, so it does not reach the engine or the helper.
  if (std::getenv("VORNAPP_FROM_INSTALLER")) ::unsetenv("VORNAPP_FROM_INSTALLER");
  return false;
}

internal::Result<void*> LazyLibrary::symbol(const char* name) {
  std::lock_guard lock(mu_);
  if (!tried_) {
    tried_ = true;
    handle_ = ::dlopen(soname_, RTLD_NOW | RTLD_LOCAL);
    if (!handle_) {
      const char* why = ::dlerror();
      error_ = why ? why : internal::Sprintf("%s: cannot be loaded", soname_);
    }
  }
  if (!handle_) return internal::Fail(error_);
  ::dlerror();
  void* p = ::dlsym(handle_, name);
  if (!p) {
    const char* why = ::dlerror();
    return internal::Fail(why ? std::string(why) : internal::Sprintf("%s: undefined symbol: %s", soname_, name));
  }
  return p;
}

}  // namespace host
