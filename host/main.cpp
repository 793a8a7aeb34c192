// vornapp: the desktop client, the helper service ("helper") and the elevated installer child
// ("install-helper", "uninstall-helper"). "--where" prints the data folder and files and exits.
#include <cstdio>
#include <ctime>
#include <filesystem>

#include "host/app.h"
#include "host/appconfig.h"
#include "host/instance.h"
#include "host/gui.h"
#include "host/support_window.h"

int main(int argc, char** argv) {
  std::vector<std::string> args = host::commandLine(argc, argv);
  if (auto rc = host::runSupportCommand(args)) return *rc;
  if (auto rc = host::runHelperCommand(args)) return *rc;
  std::vector<std::string> rest(args.begin() + (args.empty() ? 0 : 1), args.end());
  if (auto rc = host::runPlatformCommand(rest)) return *rc;
  host::setFrameworkLocale();

  bool quit = host::hasArg(rest, "--quit");
  if (!quit && host::relaunchAsUser()) return 0;
  // A running instance gets this start's arguments ("--quit" makes it quit) and this one ends; with
  // "--quit" and no running instance nothing starts.
  std::unique_ptr<host::InstanceLock> lock;
  bool where = host::hasArg(rest, "--where");
  if (!where) {
    auto got = host::InstanceLock::Acquire(host::appConfig().Identifier, rest);
    if (got && !(*got)->held()) return 0;
    if (got) lock = std::move(*got);
  }
  if (quit) return 0;

  host::AppOptions options;
  options.removeTemporaries = !where;
  auto app = host::newApp(std::move(options));
  if (!app) {
    std::fprintf(stderr, "%s\n", host::fatalLine(app.error(), std::time(nullptr)).c_str());
    return 1;
  }
  if (where) {
    std::error_code ec;
    bool saved = std::filesystem::exists((*app)->prefsPath(), ec);
    std::printf("data folder: %s\n", (*app)->dataDir.c_str());
    std::printf("engine data: %s\n", (*app)->coreDir.c_str());
    std::printf("crash log:   %s/crash.log\n", (*app)->dataDir.c_str());
    std::printf("preferences: %s%s\n", (*app)->prefsPath().c_str(), saved ? "" : " (not saved yet)");
    return 0;
  }
  return host::runGui(*app, argc, argv, rest, std::move(lock));
}
