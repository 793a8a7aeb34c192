#include "host/appfiles.h"

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <array>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <vector>

#include "host/atomicfile.h"
#include "host/platform.h"

namespace host {

namespace fs = std::filesystem;
using internal::Fail;
using internal::Result;

AppFiles::AppFiles(std::string dir, Protector protector)
    : dataDir(std::move(dir)), coreDir(pathText(fsPath(dataDir) / "CoreData")), protector_(std::move(protector)) {}

std::string AppFiles::prefsPath() const { return pathText(fsPath(dataDir) / "prefs.json"); }

std::string AppFiles::crashLogPath() const { return pathText(fsPath(dataDir) / "crash.log"); }

void AppFiles::tightenModes() {
#ifndef _WIN32
  struct stat st{};
  if (::stat(dataDir.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && (st.st_mode & 07777) != 0700)
    (void)::chmod(dataDir.c_str(), 0700);
  // Through the file itself: a link named crash.log never passes the change on to what it points at.
  std::string log = crashLogPath();
  int fd = ::open(log.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return;
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & 07777) != 0600) (void)::fchmod(fd, 0600);
  ::close(fd);
#endif
}

void AppFiles::removeStaleTemporaries() {
  // The names writeFileAtomic gives its temporary files next to the files this folder holds.
  static constexpr std::array<std::string_view, 2> kPrefixes = {"prefs.json.tmp-", "sysproxy.json.tmp-"};
  std::error_code ec;
  std::vector<fs::path> stale;
  for (fs::directory_iterator it(fsPath(dataDir), ec), end; !ec && it != end; it.increment(ec)) {
    std::string name = pathText(it->path().filename());
    bool ours = false;
    for (std::string_view p : kPrefixes) ours = ours || (name.size() > p.size() && name.starts_with(p));
    if (ours && it->symlink_status(ec).type() == fs::file_type::regular) stale.push_back(it->path());
  }
  for (const auto& p : stale) fs::remove(p, ec);
}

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

void AppFiles::loadPrefs(bool openToken) {
  Prefs loaded;
  std::string sealed;
  bool keep = false;  // the file exists but did not read or decode: keep it for the user
  fs::path path = fsPath(prefsPath());
  std::error_code ec;
  if (fs::exists(fs::symlink_status(path, ec))) {
    if (auto text = readWhole(path)) {
      std::optional<internal::Error> failure;
      loaded = decodePrefs(*text, &sealed, &failure);
      keep = failure.has_value();
    } else {
      keep = true;
    }
  }
  normalizePrefs(loaded);
  {
    std::lock_guard lock(mu);
    prefs = std::move(loaded);
    sealedToken_ = std::move(sealed);
  }
  {
    std::lock_guard lock(fileMu_);
    moveAside_ = keep;
  }
  if (openToken) openSavedToken();
}

void AppFiles::openSavedToken() {
  std::string sealed;
  {
    std::lock_guard lock(mu);
    sealed = sealedToken_;
  }
  if (sealed.empty()) return;
  // The keyring may take a while: outside mu.
  std::string token = host::openToken(sealed, protector_);
  std::lock_guard lock(mu);
  if (sealedToken_ != sealed) return;  // a sign-in or sign-out came first
  sealedToken_.clear();
  prefs.AppToken = std::move(token);
}

void AppFiles::setToken(std::string token) {
  sealedToken_.clear();
  prefs.AppToken = std::move(token);
}

Result<> AppFiles::savePrefs() {
  Prefs snapshot;
  std::string sealed;
  uint64_t number;
  {
    std::lock_guard lock(mu);
    snapshot = prefs;
    sealed = sealedToken_;
    number = ++snapshots_;
  }
  // Protecting the token may talk to the keyring: outside mu. A token not opened yet stays as it was.
  std::string text = encodePrefs(snapshot, protector_, sealed);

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
