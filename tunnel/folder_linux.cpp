/*
 * Checks the folder that a caller names and copies its content into a folder of the helper's own.
 * checkDir looks at the path only; engineDir makes users and then the per-user folder below it,
 * opens the caller's folder, checks the owner again on that descriptor and hands both descriptors
 * to copyTree. From there each level is opened through its parent's descriptor with links refused,
 * and one Budget counts across the whole tree. The copy merges into what an earlier call left in a
 * kept folder: files are replaced one by one, and an entry is removed only where its kind has
 * changed.
 */
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <filesystem>

#include "internal/format.h"
#include "internal/system.h"
#include "tunnel/folder.h"

namespace tunnel {

using internal::Fail;
using internal::Sprintf;
using internal::UniqueHandle;

namespace {

Error sysErr(std::string_view op, const std::string& path, int e) {
  return internal::OsFailure(std::string(op) + " " + path, e);
}

// The whole text must be a decimal number that fits uid_t: "1000" passes, while "", "1000x", "-1"
// and a value too large are refused.
Result<uid_t> uidOf(const Peer& p) {
  uid_t uid = 0;
  const auto& u = p.User;
  auto [end, ec] = std::from_chars(u.data(), u.data() + u.size(), uid);
  if (u.empty() || ec != std::errc() || end != u.data() + u.size()) return Fail(Sprintf("bad peer user %q", u));
  return uid;
}

// A folder that belongs to this process's user and no one else may enter; anything else at the path
// (a link, a file, a folder someone else made or opened up) is removed and the folder made again.
Result<> ownFolder(const std::string& path) {
  struct stat st{};
  if (::lstat(path.c_str(), &st) == 0) {
    // The last test wants no permission bits for group and others: 0700 & 077 is 0, but 0750 & 077
    // is 050, so that folder is removed and made anew. A folder that passes keeps its content.
    if (S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() && (st.st_mode & 077) == 0) return {};
    std::error_code ec;
    std::filesystem::remove_all(path, ec);  // never follows links
    if (ec) return Fail(Sprintf("remove %s: %s", path, ec.message()));
  } else if (errno != ENOENT) {
    return std::unexpected(sysErr("lstat", path, errno));
  }
  if (::mkdir(path.c_str(), 0700) != 0) return std::unexpected(sysErr("mkdir", path, errno));
  if (::lstat(path.c_str(), &st) != 0) return std::unexpected(sysErr("lstat", path, errno));
  if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) return Fail(Sprintf("%s is not the helper's", path));
  ::chmod(path.c_str(), 0700);
  return {};
}

// One object is passed by reference through the whole recursion, so the limits hold for the tree
// and not for each folder.
struct Budget {
  unsigned long long bytes = 0;
  int entries = 0;
};

// Writes to name.new and renames it at the end, so a failed copy leaves an earlier file under name
// as it was. src stays the caller's to close.
Result<> copyFile(int src, int dstDir, const char* name, const std::string& shown, Budget& budget) {
  struct stat st{};
  if (::fstat(src, &st) != 0) return std::unexpected(sysErr("stat", shown, errno));
  if (!S_ISREG(st.st_mode)) return {};  // swapped for something else since it was listed
  // Added before the temporary file is created, so a file that takes the total past 268435456
  // bytes is refused with nothing written. A total of exactly that amount passes.
  budget.bytes += static_cast<unsigned long long>(st.st_size);
  if (budget.bytes > kMaxCopyBytes) return Fail(Sprintf("%s: more than %d MiB to copy", shown, kMaxCopyBytes >> 20));
  std::string tmp = std::string(name) + ".new";
  UniqueHandle out(::openat(dstDir, tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (out.get() < 0) return std::unexpected(sysErr("create", shown, errno));
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(src, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      // Saved first because unlinkat may overwrite errno.
      int e = errno;
      ::unlinkat(dstDir, tmp.c_str(), 0);
      return std::unexpected(sysErr("read", shown, e));
    }
    if (n == 0) break;
    // write may take less than it was given: if 40000 of 65536 bytes go out, off is 40000 and the
    // next call asks for 25536.
    for (ssize_t off = 0; off < n;) {
      ssize_t w = ::write(out.get(), buf + off, static_cast<size_t>(n - off));
      if (w < 0) {
        if (errno == EINTR) continue;
        int e = errno;
        ::unlinkat(dstDir, tmp.c_str(), 0);
        return std::unexpected(sysErr("write", shown, e));
      }
      off += w;
    }
  }
  // Some file systems report a failed write only at close, so the result is checked before the
  // rename. release() keeps the handle from closing the descriptor a second time.
  if (::close(out.release()) != 0) {
    int e = errno;
    ::unlinkat(dstDir, tmp.c_str(), 0);
    return std::unexpected(sysErr("write", shown, e));
  }
  if (::renameat(dstDir, tmp.c_str(), dstDir, name) != 0) {
    int e = errno;
    ::unlinkat(dstDir, tmp.c_str(), 0);
    return std::unexpected(sysErr("rename", shown, e));
  }
  return {};
}

// Copies the folders and regular files below src into dstDir; links and special files stay behind.
Result<> copyTree(int src, int dstDir, const std::string& dstPath, const std::string& shown, int depth,
                  Budget& budget) {
  // The top folder is depth 0, so 16 levels below it are copied and the 17th fails.
  if (depth > kMaxCopyDepth) return Fail(Sprintf("%s: folders nested too deep to copy", shown));
  // closedir closes the descriptor it reads from, so the listing gets a duplicate and src stays
  // open for fstatat and openat.
  int listFd = ::dup(src);
  if (listFd < 0) return std::unexpected(sysErr("open", shown, errno));
  DIR* d = ::fdopendir(listFd);
  if (!d) {
    int e = errno;
    ::close(listFd);
    return std::unexpected(sysErr("open", shown, e));
  }
  Result<> result;
  while (result) {
    // readdir returns null both at the end and on an error; only errno, cleared before each call,
    // tells them apart.
    errno = 0;
    dirent* e = ::readdir(d);
    if (!e) {
      if (errno != 0) result = std::unexpected(sysErr("read", shown, errno));
      break;
    }
    std::string_view name = e->d_name;
    if (name == "." || name == "..") continue;
    if (++budget.entries > kMaxCopyEntries) {
      result = Fail(Sprintf("%s: more than %d entries to copy", shown, kMaxCopyEntries));
      break;
    }
    std::string path = shown + "/" + std::string(name);
    struct stat st{};
    if (::fstatat(src, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
      if (errno == ENOENT) continue;  // gone since it was listed
      result = std::unexpected(sysErr("lstat", path, errno));
      break;
    }
    if (S_ISDIR(st.st_mode)) {
      UniqueHandle sub(::openat(src, e->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
      if (sub.get() < 0) {
        // The entry vanished or turned into a link or a file between fstatat and openat, so it is
        // left behind without an error.
        if (errno == ENOENT || errno == ELOOP || errno == ENOTDIR) continue;
        result = std::unexpected(sysErr("open", path, errno));
        break;
      }
      struct stat dst{};
      if (::fstatat(dstDir, e->d_name, &dst, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISDIR(dst.st_mode))
        ::unlinkat(dstDir, e->d_name, 0);
      if (::mkdirat(dstDir, e->d_name, 0700) != 0 && errno != EEXIST) {
        result = std::unexpected(sysErr("mkdir", path, errno));
        break;
      }
      UniqueHandle target(::openat(dstDir, e->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
      if (target.get() < 0) {
        result = std::unexpected(sysErr("open", path, errno));
        break;
      }
      result = copyTree(sub.get(), target.get(), dstPath + "/" + std::string(name), path, depth + 1, budget);
    } else if (S_ISREG(st.st_mode)) {
      // O_NONBLOCK: a FIFO swapped in after the listing must not hang the helper.
      UniqueHandle in(::openat(src, e->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
      if (in.get() < 0) {
        if (errno == ENOENT || errno == ELOOP) continue;
        result = std::unexpected(sysErr("open", path, errno));
        break;
      }
      struct stat dst{};
      if (::fstatat(dstDir, e->d_name, &dst, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(dst.st_mode)) {
        // The target folder is the helper's own: an engine folder where the caller now has a file gives way.
        std::error_code ec;
        std::filesystem::remove_all(dstPath + "/" + std::string(name), ec);
      }
      result = copyFile(in.get(), dstDir, e->d_name, path, budget);
    }
  }
  ::closedir(d);
  return result;
}

}  // namespace

Result<> checkDir(const Peer& caller, const std::string& dir) {
  if (dir.empty() || dir[0] != '/') return Fail("the working directory must be an absolute path");
  struct stat st{};
  if (::lstat(dir.c_str(), &st) != 0) return std::unexpected(sysErr("lstat", dir, errno));
  if (!S_ISDIR(st.st_mode)) return Fail(Sprintf("%s is not a folder", dir));
  if (caller.Admin) return {};
  auto uid = uidOf(caller);
  if (!uid) return std::unexpected(uid.error());
  if (st.st_uid != *uid) return Fail(Sprintf("%s is not yours", dir));
  return {};
}

Result<std::string> engineDir(const std::string& dataDir, const Peer& caller, const std::string& dir) {
  // The user is parsed even for an administrator, because the number names the folder, as in
  // dataDir/users/1000.
  auto uid = uidOf(caller);
  if (!uid) return std::unexpected(uid.error());
  std::error_code ec;
  std::filesystem::create_directories(dataDir, ec);
  if (ec) return Fail(Sprintf("mkdir %s: %s", dataDir, ec.message()));
  std::string users = dataDir + "/users";
  // The parent comes first: once users is closed to group and others, no other ordinary user can
  // put something at the path made below it.
  if (auto r = ownFolder(users); !r) return std::unexpected(r.error());
  std::string mine = users + "/" + std::to_string(*uid);
  if (auto r = ownFolder(mine); !r) return std::unexpected(r.error());

  // The caller's folder is read through one descriptor, so swapping it for a link after the check
  // leads nowhere.
  UniqueHandle src(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (src.get() < 0) return std::unexpected(sysErr("open", dir, errno));
  struct stat st{};
  if (::fstat(src.get(), &st) != 0) return std::unexpected(sysErr("stat", dir, errno));
  if (!caller.Admin && st.st_uid != *uid) return Fail(Sprintf("%s is not yours", dir));
  UniqueHandle dst(::open(mine.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (dst.get() < 0) return std::unexpected(sysErr("open", mine, errno));
  Budget budget;
  if (auto r = copyTree(src.get(), dst.get(), mine, dir, 0, budget); !r) return std::unexpected(r.error());
  return mine;
}

}  // namespace tunnel
