/*
 * Implements the user, owner and copy steps behind ownCoreDir with POSIX calls. Both ids are uids
 * in decimal text, so comparing them is plain string equality.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "host/coredir.h"
#include "internal/format.h"
#include "internal/system.h"

namespace host {

using internal::Fail;
using internal::Result;
using internal::Sprintf;

namespace {

// Takes the error number by value, because a later call such as close may overwrite errno.
Result<> sysError(const char* what, const std::string& path, int e) {
  return Fail(internal::OsFailure(std::string(what) + " " + path, e));
}

}  // namespace

Result<User> currentUser() {
  uid_t euid = ::geteuid();
  return User{euid == 0, std::to_string(euid)};
}

Result<std::optional<std::string>> folderOwner(const std::string& folder) {
  struct stat st{};
  // stat follows links, so for a link this is the owner of its target.
  if (::stat(folder.c_str(), &st) != 0) return Fail(Sprintf("stat %s: %s", folder, std::strerror(errno)));
  return std::optional<std::string>(std::to_string(st.st_uid));
}

Result<> copyFileContents(const std::string& from, const std::string& to) {
  int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return sysError("open", from, errno);
  // The mode counts only when the file is created, and the umask is taken off it.
  int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (out < 0) {
    int e = errno;
    ::close(in);
    return sysError("open", to, e);
  }
  char buf[64 * 1024];
  for (;;) {
    ssize_t n = ::read(in, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      int e = errno;
      ::close(in);
      ::close(out);
      return sysError("read", from, e);
    }
    if (n == 0) break;
    // write may take less than asked: if 40000 of 65536 bytes go out, the next call starts at buf
    // + 40000 with 25536 left.
    for (ssize_t done = 0; done < n;) {
      ssize_t w = ::write(out, buf + done, static_cast<size_t>(n - done));
      if (w < 0) {
        if (errno == EINTR) continue;
        int e = errno;
        ::close(in);
        ::close(out);
        return sysError("write", to, e);
      }
      done += w;
    }
  }
  ::close(in);
  // Some file systems report a failed write only at close, so the copy counts as done only after
  // this succeeds.
  if (::close(out) != 0) return sysError("close", to, errno);
  return {};
}

}  // namespace host
