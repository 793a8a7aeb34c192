#include "host/appfiles.h"

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>

#include "host/atomicfile.h"
#include "host/platform.h"

namespace host {

namespace fs = std::filesystem;
using internal::Fail;
using internal::Result;

AppFiles::AppFiles(std::string dir, Protector protector)
    : dataDir(std::move(dir)), coreDir(pathText(fsPath(dataDir) / "CoreData")), protector_(std::move(protector)) {}

std::string AppFiles::prefsPath() const { return pathText(fsPath(dataDir) / "prefs.json"); }

namespace {

// The whole file, or nullopt when it cannot be read (a folder, no permission, an I/O error).
std::optional<std::string> readWhole(const fs::path& path) {
  std::error_code ec;
  if (!fs::is_regular_file(fs::status(path, ec))) return std::nullopt;
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream text;
  if (in.peek() != std::ifstream::traits_type::eof()) text << in.rdbuf();
  if (in.bad()) return std::nullopt;
  return text.str();
}

}  // namespace

void AppFiles::loadPrefs() {
  Prefs loaded;
  bool keep = false;  // the file exists but did not read or decode: keep it for the user
  fs::path path = fsPath(prefsPath());
  std::error_code ec;
  if (fs::exists(fs::symlink_status(path, ec))) {
    if (auto text = readWhole(path)) {
      std::optional<internal::Error> failure;
      loaded = decodePrefs(*text, protector_, &failure);
      keep = failure.has_value();
    } else {
      keep = true;
    }
  }
  normalizePrefs(loaded);
  {
    std::lock_guard lock(mu);
    prefs = std::move(loaded);
  }
  std::lock_guard lock(fileMu_);
  moveAside_ = keep;
}

Result<> AppFiles::savePrefs() {
  Prefs snapshot;
  uint64_t number;
  {
    std::lock_guard lock(mu);
    snapshot = prefs;
    number = ++snapshots_;
  }
  // Protecting the token may talk to the keyring: outside mu.
  std::string text = encodePrefs(snapshot, protector_);

  std::lock_guard lock(fileMu_);
  if (number < written_) return {};  // a later snapshot is already in the file
  std::string path = prefsPath();
  if (moveAside_) {
    bool missing = false;
    auto moved = renameReplace(path, path + ".corrupt", &missing);
    if (!moved && !missing) return Fail(moved.error());  // never overwrite what could not be kept
    moveAside_ = false;
  }
  auto ok = writeFileAtomic(path, text, 0600);
  if (ok) written_ = number;
  return ok;
}

}  // namespace host
