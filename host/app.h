#pragma once
// The host object: data folder, engine data folder, crash log and preferences for the whole process.
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "host/coredir.h"
#include "host/platform.h"
#include "host/prefs.h"
#include "host/protect.h"
#include "internal/error.h"

namespace host {

// What newApp takes from the world; every field has the real one as its default, tests replace them.
struct AppOptions {
  Env env;                             // empty: the process environment
  std::optional<Protector> protector;  // empty: the user's data protection
  std::optional<User> user;            // empty: the process's own user (for ownCoreDir)
  // Opens the crash log (path, label); empty: internal::crashlog::Open. Its result is ignored.
  std::function<void(const std::string& path, std::string_view label)> openCrashLog;
};

class App {
 public:
  App(std::string dataDir, Protector protector);
  App(const App&) = delete;
  App& operator=(const App&) = delete;

  const std::string dataDir;  // the roaming folder plus "vornapp"
  const std::string coreDir;  // dataDir plus "CoreData"

  std::mutex mu;  // guards prefs; taken alone, never held during file or other slow work
  Prefs prefs;

  std::string prefsPath() const;

  // Reads "prefs.json" into prefs and normalises it. A missing file leaves the defaults; a file that
  // exists but cannot be read or decoded gives what could be read, and is moved aside to
  // "prefs.json.corrupt" before the first save would overwrite it.
  void loadPrefs();

  // Snapshots prefs under mu, encodes it outside, and replaces the file under a lock of its own; a save
  // that was snapshotted before the last written one is dropped, so the later save always wins.
  // Callers may ignore the result: a failed write leaves the in-memory preferences as they are.
  internal::Result<> savePrefs();

 private:
  Protector protector_;
  uint64_t snapshots_ = 0;  // under mu

  std::mutex fileMu_;     // one write of the file at a time; taken after mu is released
  uint64_t written_ = 0;  // under fileMu_: number of the last snapshot in the file
  bool moveAside_ = false;  // under fileMu_: the file on disk did not decode
};

// Builds the host object: the data folder (made 0700 on Linux), "CoreData" with its parents (0755),
// the crash log "crash.log" labelled "app " + appVersion, ownCoreDir, then the preferences.
internal::Result<std::unique_ptr<App>> newApp(AppOptions options = {});

}  // namespace host
