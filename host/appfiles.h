#pragma once
// The host object's folders and preferences: the part of App that needs neither the engine nor the
// screens (the Windows cross build has it without them).
#include <cstdint>
#include <mutex>
#include <string>

#include "host/prefs.h"
#include "host/protect.h"
#include "internal/error.h"

namespace host {

class AppFiles {
 public:
  AppFiles(std::string dataDir, Protector protector);
  AppFiles(const AppFiles&) = delete;
  AppFiles& operator=(const AppFiles&) = delete;

  const std::string dataDir;  // the roaming folder plus "vornapp"
  const std::string coreDir;  // dataDir plus "CoreData"

  std::mutex mu;  // guards prefs; taken alone, never held during file, engine or other slow work
  Prefs prefs;

  std::string prefsPath() const;
  std::string crashLogPath() const;  // dataDir plus "crash.log"

  // The folder as this client keeps it, whatever an older client or a hand made of it: the folder
  // 0700 and an existing "crash.log" 0600. Failures are ignored. Linux only: on Windows the folder's
  // place under the user's profile keeps it private.
  void tightenModes();

  // Removes the temporary files of saves that were killed mid-write ("prefs.json.tmp-*",
  // "sysproxy.json.tmp-*"). Only while no save can run: at start, holding the single-instance lock.
  void removeStaleTemporaries();

  // Reads "prefs.json" into prefs and normalises it. A missing file leaves the defaults; a file that
  // exists but cannot be read or decoded gives what could be read, and is moved aside to
  // "prefs.json.corrupt" before the first save would overwrite it. With openToken false the saved
  // token stays sealed, prefs.AppToken empty, until openSavedToken: opening it may wait for the keyring.
  void loadPrefs(bool openToken = true);

  // Opens the token that loadPrefs left sealed into prefs.AppToken, as loadPrefs would have; nothing
  // when there is none or setToken has replaced it meanwhile. Until then saves keep the file's token.
  // Any thread; takes mu.
  void openSavedToken();

  // The session token from now on (empty: signed out), replacing a saved one not yet opened. mu held.
  void setToken(std::string token);

  // Snapshots prefs under mu, encodes it outside, and replaces the file under a lock of its own; a save
  // that was snapshotted before the last written one is dropped, so the later save always wins.
  // Callers may ignore the result: a failed write leaves the in-memory preferences as they are.
  internal::Result<> savePrefs();

 protected:
  Protector protector_;

 private:
  uint64_t snapshots_ = 0;  // under mu
  std::string sealedToken_;  // under mu: the file's "app_token", not opened yet

  std::mutex fileMu_;     // one write of the file at a time; taken after mu is released
  uint64_t written_ = 0;  // under fileMu_: number of the last snapshot in the file
  bool moveAside_ = false;  // under fileMu_: the file on disk did not decode
};

}  // namespace host
