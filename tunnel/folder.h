#pragma once
// The folders of a connect: the check of the caller's working folder, and the helper's own folder per
// user in which the engine works. The engine runs with the helper's rights, so it never works inside
// a folder that the caller controls: the caller's folder is copied in (links and special files left
// out) and nothing is written back.
#include <string>

#include "internal/error.h"
#include "tunnel/sock.h"

namespace tunnel {

// An absolute path to a folder (its own entry, links not followed) that belongs to the caller; an
// administrator's caller may name any folder.
Result<> checkDir(const Peer& caller, const std::string& dir);

// dataDir/users/<caller's user>, owned by the helper and closed to everyone else (made, or made again
// when something else sits there), filled with a copy of the caller's folder. Returns its path.
Result<std::string> engineDir(const std::string& dataDir, const Peer& caller, const std::string& dir);

// Limits of that copy.
inline constexpr unsigned long long kMaxCopyBytes = 256ull << 20;
inline constexpr int kMaxCopyDepth = 16;
inline constexpr int kMaxCopyEntries = 20000;

}  // namespace tunnel
