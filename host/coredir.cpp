/*
 * Gives a plain user a folder they own by rebuilding it, since new directories and files belong to
 * the process that makes them. ownCoreDir asks currentUser and folderOwner whether anything has to
 * change, then renames, makes, copies and deletes in that order. The old tree is deleted only once
 * copyBack has succeeded, so until then it remains the full copy.
 */
#include "host/coredir.h"

#include <ctime>
#include <filesystem>

#include "host/platform.h"
#include "internal/format.h"

namespace host {

namespace fs = std::filesystem;
using internal::Errorf;
using internal::Fail;
using internal::Result;
using internal::Sprintf;

namespace {

// Walks the aside tree and rebuilds it under folder; the first error ends the walk.
Result<> copyBack(const fs::path& aside, const fs::path& folder) {
  std::error_code ec;
  fs::recursive_directory_iterator it(aside, fs::directory_options::none, ec);
  if (ec) return Fail(Sprintf("read %s: %s", pathText(aside), ec.message()));
  for (; it != fs::recursive_directory_iterator(); it.increment(ec)) {
    if (ec) return Fail(Sprintf("walk %s: %s", pathText(aside), ec.message()));
    const fs::path& src = it->path();
    // Purely textual: with aside /d/core.old-5, the entry /d/core.old-5/cache/geo gives cache/geo,
    // and so folder/cache/geo.
    fs::path dst = folder / src.lexically_relative(aside);
    // Without following links: a link to a folder is neither walked into nor copied.
    fs::file_status st = it->symlink_status(ec);
    if (ec) return Fail(Sprintf("stat %s: %s", pathText(src), ec.message()));
    // The walk yields a directory before its contents, so a file's parent has been made by the
    // time the file is copied.
    if (fs::is_directory(st)) {
      if (auto made = makeDirs(pathText(dst), 0755); !made) return Fail(made.error());
    } else if (fs::is_regular_file(st)) {
      if (auto copied = copyFileContents(pathText(src), pathText(dst)); !copied) return Fail(copied.error());
    }
  }
  // A failed increment turns the iterator into the end iterator, so that error leaves the loop and
  // is caught here.
  if (ec) return Fail(Sprintf("walk %s: %s", pathText(aside), ec.message()));
  return {};
}

}  // namespace

Result<> ownCoreDir(const std::string& folder) {
  auto user = currentUser();
  if (!user) return Fail(user.error());
  return ownCoreDir(folder, *user);
}

Result<> ownCoreDir(const std::string& folder, const User& user) {
  if (user.elevated) return {};
  auto owner = folderOwner(folder);
  if (!owner) return Fail(owner.error());
  // A folder without an owner falls through and is rebuilt like someone else's.
  if (*owner && **owner == user.id) return {};

  std::string aside = Sprintf("%s.old-%d", folder, static_cast<long long>(std::time(nullptr)));
  std::error_code ec;
  fs::rename(fsPath(folder), fsPath(aside), ec);
  if (ec) {
    auto cause = internal::Error(Sprintf("rename %s %s: %s", folder, aside, ec.message()));
    return Fail(Errorf("move %s aside: %w", folder, cause));
  }
  if (auto made = makeDirs(folder, 0755); !made) {
    // Puts the old folder back under its own name; the caller gets the makeDirs error, not this
    // rename's outcome.
    fs::rename(fsPath(aside), fsPath(folder), ec);
    return Fail(made.error());
  }
  if (auto copied = copyBack(fsPath(aside), fsPath(folder)); !copied)
    return Fail(Errorf("copy %s back: %w", aside, copied.error()));
  fs::remove_all(fsPath(aside), ec);
  if (ec) return Fail(Sprintf("remove %s: %s", aside, ec.message()));
  return {};
}

}  // namespace host
