#pragma once
// Keeping the engine's data folder owned by the user who runs the program.
#include <cstdint>
#include <optional>
#include <string>

#include "internal/error.h"

namespace host {

// Who the process runs as. id is what folder owners are compared with: Linux the effective uid in
// decimal, Windows the user SID of the process token as SID text.
struct User {
  bool elevated = false;  // Linux: effective uid 0; Windows: an elevated token
  std::string id;
};
internal::Result<User> currentUser();

// The owner of a folder in the same form as User::id; nullopt when the folder has none.
internal::Result<std::optional<std::string>> folderOwner(const std::string& folder);

// Copies a regular file's contents to a new or truncated file (permission bits 0644 on Linux).
internal::Result<> copyFileContents(const std::string& from, const std::string& to);

// When the folder belongs to someone other than user (an elevated run left it behind) and user is not
// elevated: moves it aside as folder + ".old-" + Unix seconds, makes it anew, copies directories and
// regular files back (links and other entries are skipped) and removes the aside copy. When copying
// back fails the aside copy stays, so nothing is lost.
internal::Result<> ownCoreDir(const std::string& folder, const User& user);
// The same for the process's own user.
internal::Result<> ownCoreDir(const std::string& folder);

}  // namespace host
