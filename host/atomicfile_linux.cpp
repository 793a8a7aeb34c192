/*
 * Replaces a file by way of a temporary one beside it: create, set the permission bits, write,
 * sync, close, rename. The data is synced before the rename, so the final name does not come to
 * stand for half-written content. Once the temporary file exists, a failure up to and including
 * the rename removes it and returns the errno text.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "host/atomicfile.h"
#include "internal/format.h"

namespace host {

using internal::Fail;
using internal::Result;
using internal::Sprintf;

namespace {

std::string folderOf(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  // For "/a" the slash is at 0 and the folder is "/", not an empty string.
  return slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace

Result<> writeFileAtomic(const std::string& path, std::string_view data, unsigned mode) {
  std::string tmp = path + ".tmp-XXXXXX";
  int fd = ::mkostemp(tmp.data(), O_CLOEXEC);
  if (fd < 0) return Fail(Sprintf("create temporary file for %s: %s", path, std::strerror(errno)));
  auto fail = [&](const char* what) {
    // errno is saved first, because close and unlink may overwrite it.
    int e = errno;
    ::close(fd);
    ::unlink(tmp.c_str());
    return Fail(Sprintf("%s %s: %s", what, tmp, std::strerror(e)));
  };
  // mkostemp creates the file with 0600; fchmod sets the wanted bits without applying the umask.
  if (::fchmod(fd, static_cast<mode_t>(mode)) != 0) return fail("chmod");
  const char* p = data.data();
  size_t left = data.size();
  while (left > 0) {
    ssize_t n = ::write(fd, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail("write");
    }
    // write may take fewer bytes than asked, so the loop goes on with the rest.
    p += n;
    left -= static_cast<size_t>(n);
  }
  if (::fsync(fd) != 0) return fail("sync");
  if (::close(fd) != 0) {
    int e = errno;
    ::unlink(tmp.c_str());
    return Fail(Sprintf("close %s: %s", tmp, std::strerror(e)));
  }
  if (::rename(tmp.c_str(), path.c_str()) != 0) {
    int e = errno;
    ::unlink(tmp.c_str());
    return Fail(Sprintf("rename %s %s: %s", tmp, path, std::strerror(e)));
  }
  // The rename itself lives in the folder; flush that too so it survives a power cut.
  int dir = ::open(folderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  // The new file is already in place, so a folder that cannot be opened is not reported as a
  // failure.
  if (dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
  return {};
}

Result<> renameReplace(const std::string& from, const std::string& to, bool* notFound) {
  if (notFound) *notFound = false;
  if (::rename(from.c_str(), to.c_str()) == 0) return {};
  int e = errno;
  if (e == ENOENT && notFound) *notFound = true;
  return Fail(Sprintf("rename %s %s: %s", from, to, std::strerror(e)));
}

}  // namespace host
