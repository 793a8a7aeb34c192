#pragma once
// What differs by operating system around the data folder: the environment, the roaming folder,
// creating folders, UTF-8 paths.
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "internal/error.h"

namespace host {

// Looks up an environment variable; "" when it is unset. Passed in so tests can point every folder
// into a private temporary one.
using Env = std::function<std::string(const std::string& name)>;
Env systemEnv();

// The user's roaming application-data folder. Linux: $XDG_CONFIG_HOME when it is an absolute path,
// else $HOME/.config. Windows: the known folder RoamingAppData (env is not consulted).
internal::Result<std::string> roamingDir(const Env& env);

// Creates the folder and every missing parent. On Linux new folders get the permission bits `mode`
// (less the umask); existing ones are left as they are.
internal::Result<> makeDirs(const std::string& path, unsigned mode);

// UTF-8 text to a path and back (on Windows the narrow path constructor would take the ANSI code page).
std::filesystem::path fsPath(std::string_view utf8);
std::string pathText(const std::filesystem::path& p);

// Sets or removes a variable of the process environment (on Windows both the system's and the C
// runtime's copy, so a library that reads either sees it).
void setEnvVar(const std::string& name, const std::string& value);
void unsetEnvVar(const std::string& name);

// The command line as UTF-8 texts, the program path first (Windows: the wide command line; main's
// argv would be in the ANSI code page).
std::vector<std::string> commandLine(int argc, char** argv);

// A start handed over by the installer ($VORNAPP_FROM_INSTALLER set): the variable is removed, and
// when the process is elevated it starts itself again as the signed-in user and returns true, so the
// process must end. Otherwise false.
bool relaunchAsUser();

#ifndef _WIN32
// A shared library that only some paths need (the Secret Service, OpenSSL, GSettings), opened with
// dlopen by its soname the first time one of them runs instead of at the program's start, where
// loading and binding it cost every start a few milliseconds. Thread-safe; opened once per name.
class LazyLibrary {
 public:
  explicit LazyLibrary(const char* soname) : soname_(soname) {}
  // The address of a name in the library or its dependencies; fails with the loader's text ("<soname>:
  // cannot open shared object file ...", "<soname>: undefined symbol: <name>").
  internal::Result<void*> symbol(const char* name);
  // The function `name`, typed as the header declares it: bind(api.f, "f").
  template <typename F>
  internal::Result<> bind(F*& out, const char* name) {
    auto p = symbol(name);
    if (!p) return internal::Fail(p.error());
    out = reinterpret_cast<F*>(*p);
    return {};
  }

 private:
  const char* soname_;
  void* handle_ = nullptr;
  std::string error_;
  bool tried_ = false;
  std::mutex mu_;
};
#endif

#ifdef _WIN32
std::wstring widen(std::string_view utf8);
std::string narrow(std::wstring_view wide);
#endif

}  // namespace host
