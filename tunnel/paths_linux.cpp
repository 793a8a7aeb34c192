/*
 * Fixed absolute paths for Linux, with no environment lookup, so the answers never vary; log and
 * executable paths are built from the folder functions.
 */
#include "tunnel/paths.h"

namespace tunnel {

std::string HelperVersion;

std::string HelperDataDir() { return "/var/lib/vornapp-helper"; }
std::string SocketPath() { return "/run/vornapp/helper.sock"; }
std::string HelperCrashLog() { return HelperDataDir() + "/helper-crash.log"; }
std::string HelperLog() { return HelperDataDir() + "/helper.log"; }
std::string HelperDir() { return "/opt/vornapp-helper"; }
std::string HelperExe() { return HelperDir() + "/vornapp-helper"; }

}  // namespace tunnel
