#pragma once
// The leftovers of the older client generation.
#include <string>
#include <vector>

#include "host/platform.h"

namespace host {

// True when the older client's "vornapp.exe" is in a "vornapp" folder under ProgramW6432, ProgramFiles
// or ProgramFiles(x86), or under LOCALAPPDATA's "Programs".
bool oldClientInstalled(const Env& env);

// The older client's data folders: LOCALAPPDATA's "vornapp", then the roaming folder's
// "com.vornlumen/沃恩加速器" and "vornapp/logs".
std::vector<std::string> oldUserData(const Env& env);

// Unless the older client is still installed: removes each of those that exists (a link is removed as
// a link, never followed), then the roaming "com.vornlumen" when it is empty. Errors are ignored.
void cleanOldUserData(const Env& env);

}  // namespace host
