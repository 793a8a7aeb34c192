// vornapp: the desktop client. For now it sets up the data folder, the crash log and the preferences
// and says where they are.
#include <cstdio>
#include <ctime>
#include <filesystem>

#include "host/app.h"
#include "internal/format.h"

namespace {

// The local date and time as "2006/01/02 15:04:05", in front of a fatal start-up error.
std::string stamp() {
  std::time_t t = std::time(nullptr);
  std::tm tm{};
#ifdef _WIN32
  localtime_s(&tm, &t);
#else
  localtime_r(&t, &tm);
#endif
  return internal::Sprintf("%04d/%02d/%02d %02d:%02d:%02d", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour,
                           tm.tm_min, tm.tm_sec);
}

}  // namespace

int main() {
  auto app = host::newApp();
  if (!app) {
    std::fprintf(stderr, "%s %s\n", stamp().c_str(), app.error().Text().c_str());
    return 1;
  }
  std::error_code ec;
  bool saved = std::filesystem::exists((*app)->prefsPath(), ec);
  std::printf("data folder: %s\n", (*app)->dataDir.c_str());
  std::printf("engine data: %s\n", (*app)->coreDir.c_str());
  std::printf("crash log:   %s/crash.log\n", (*app)->dataDir.c_str());
  std::printf("preferences: %s%s\n", (*app)->prefsPath().c_str(), saved ? "" : " (not saved yet)");
  return 0;
}
