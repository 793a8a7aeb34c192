#pragma once
// Where the helper service lives: its data folder, socket, logs and installation folder.
//   Linux:   /var/lib/vornapp-helper (data, logs), /run/vornapp/helper.sock, /opt/vornapp-helper
//   Windows: %ProgramData%\vornapp (data, logs, socket), %ProgramW6432%\vornapp-helper
#include <string>

namespace tunnel {

// The service's name with the service manager ("vornapp-helper"; the systemd units add ".service"
// and ".socket").
inline constexpr const char* ServiceName = "vornapp-helper";

// The helper's own data folder, owned by root / SYSTEM: crash log, log and the engine's per-user
// folders.
std::string HelperDataDir();
// The AF_UNIX socket the service listens on.
std::string SocketPath();
// "helper-crash.log" in the data folder.
std::string HelperCrashLog();
// "helper.log" in the data folder: named to the user when the service does not start.
std::string HelperLog();
// The installation folder and the installed executable; the helper counts as installed when
// HelperExe exists.
std::string HelperDir();
std::string HelperExe();

// The program version, set by the host before RunHelper; it labels the crash log.
extern std::string HelperVersion;

}  // namespace tunnel
