/*
 * Carries out the installer's work on Linux: it drives systemd through systemctl, copies files
 * into place, and runs the elevated child through pkexec. InstallEnv::System ties these pieces to
 * the callbacks that the shared install code uses. An unprivileged process waits in
 * runElevatedWith, which makes a temporary folder and passes an error file path as the last
 * argument; the root child writes there through writeErrorFile, and the parent turns exit code and
 * text into a result. Files are written under a ".new" name and renamed, so a reader sees either
 * the old content or the complete new one.
 */
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <thread>

#include "core/core.h"
#include "internal/format.h"
#include "internal/system.h"
#include "tunnel/install.h"
#include "tunnel/paths.h"
#include "tunnel/proto.h"
#include "tunnel/sock.h"

extern char** environ;

namespace tunnel {

using internal::Errorf;
using internal::Fail;
using internal::Sprintf;
namespace fs = std::filesystem;

namespace {

constexpr const char* kServiceUnit = "vornapp-helper.service";
constexpr const char* kSocketUnit = "vornapp-helper.socket";

// Takes the error number as a value, so callers can save errno before a cleanup call changes it.
Error sysErr(std::string_view op, const std::string& path, int e) {
  return internal::OsFailure(std::string(op) + " " + path, e);
}

std::string trim(std::string s) {
  while (!s.empty() && std::strchr(" \t\r\n", s.back())) s.pop_back();
  size_t b = s.find_first_not_of(" \t\r\n");
  return b == std::string::npos ? std::string() : s.substr(b);
}

std::string lastLine(const std::string& s) {
  // Trimmed first, so that "a\nb\n" gives "b" and not the empty text after the last newline.
  std::string t = trim(s);
  size_t nl = t.rfind('\n');
  return nl == std::string::npos ? t : t.substr(nl + 1);
}

// One program run without a shell: its exit code (128 + signal when killed) and standard error.
struct Ran {
  bool done = false;  // false: still running at the limit
  int code = 0;
  std::string err;
};

// Runs argv, collecting standard error, for at most limit. On the limit the process is killed when
// kill is set, else left to finish on its own (a process that took other rights cannot be signalled)
// and reaped in the background.
Result<Ran> runProgram(const std::vector<std::string>& argv, std::chrono::milliseconds limit, bool kill) {
  int pipefd[2];
  // Both ends close on exec. The copy that dup2 makes on descriptor 2 does not inherit that flag,
  // so it is what the child keeps.
  if (::pipe2(pipefd, O_CLOEXEC) != 0) return std::unexpected(sysErr("pipe", "", errno));
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, pipefd[1], 2);
  std::vector<char*> args;
  // The pointers borrow from argv, which must stay unchanged until the spawn has returned.
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = 0;
  // Returns the error number instead of setting errno, and does not search PATH, so argv[0] must
  // be a path.
  int rc = ::posix_spawn(&pid, argv[0].c_str(), &fa, nullptr, args.data(), environ);
  // The parent's write end is closed next; left open, it would keep the reads below from ever
  // seeing end of file.
  posix_spawn_file_actions_destroy(&fa);
  ::close(pipefd[1]);
  if (rc != 0) {
    ::close(pipefd[0]);
    return std::unexpected(sysErr("exec", argv[0], rc));
  }
  Ran out;
  auto deadline = std::chrono::steady_clock::now() + limit;
  bool open = true;
  int status = 0;
  // Alternates between a check for the exit and a short wait for output. Reading while waiting
  // matters, because a child that fills the pipe would block and never exit.
  for (;;) {
    pid_t w = ::waitpid(pid, &status, WNOHANG);
    if (w == pid) {
      out.done = true;
      break;
    }
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    // Caps each wait at 50 ms so that an exit is noticed soon. With 120 ms left and a silent child
    // the waits are about 50, 50 and 20 ms.
    int ms = static_cast<int>(std::min<long long>(left.count(), 50));
    if (open) {
      pollfd p{pipefd[0], POLLIN, 0};
      if (::poll(&p, 1, ms) > 0) {
        char buf[4096];
        ssize_t n = ::read(pipefd[0], buf, sizeof buf);
        // Output past the bound is still read but dropped, so the child can go on writing. The
        // size is tested before appending, so the text can exceed 65536 by less than one buffer.
        if (n > 0 && out.err.size() < 65536) out.err.append(buf, static_cast<size_t>(n));
        // The child closed its standard error but may still run. Polling a pipe at end of file
        // returns at once, so the loop sleeps from now on instead of spinning.
        if (n == 0) open = false;
      }
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    }
  }
  // Whatever is still in the pipe belongs to the answer.
  for (char buf[4096]; out.done;) {
    // A zero timeout takes only what is there already; a descendant that still holds the pipe open
    // cannot delay the result.
    pollfd p{pipefd[0], POLLIN, 0};
    if (::poll(&p, 1, 0) <= 0) break;
    ssize_t n = ::read(pipefd[0], buf, sizeof buf);
    if (n <= 0) break;
    if (out.err.size() < 65536) out.err.append(buf, static_cast<size_t>(n));
  }
  ::close(pipefd[0]);
  if (!out.done) {
    if (kill) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
    } else {
      // The thread exists only to collect the exit status, without which the child would remain a
      // zombie while this process lives.
      std::thread([pid] {
        int st;
        ::waitpid(pid, &st, 0);
      }).detach();
    }
    return out;
  }
  // An exit status is passed on as it is; a child ended by SIGKILL, signal 9, gives 137.
  out.code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
  return out;
}

// A text file written under ".new" in the same folder, flushed and renamed into place.
Result<> writeFileAtomic(const std::string& path, const std::string& text, mode_t mode) {
  std::string tmp = path + ".new";
  // O_TRUNC reuses a file left by an interrupted run, and O_NOFOLLOW refuses a symbolic link under
  // the temporary name.
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, mode);
  if (fd < 0) return std::unexpected(sysErr("create", tmp, errno));
  ::fchmod(fd, mode);
  // A short write counts as failure. The flush comes before the rename, so the final name is not
  // given to data that has yet to reach the disk.
  bool ok = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size()) && ::fsync(fd) == 0;
  int e = errno;
  // Closing can report a write error of its own; it is kept only if nothing failed earlier.
  if (::close(fd) != 0 && ok) {
    ok = false;
    e = errno;
  }
  if (!ok || ::rename(tmp.c_str(), path.c_str()) != 0) {
    // If ok still holds here, the rename was what failed, and errno is its reason.
    if (ok) e = errno;
    ::unlink(tmp.c_str());
    return std::unexpected(sysErr("write", path, e));
  }
  return {};
}

// Quotes a path for ExecStart, where a blank would otherwise end the program name: /opt/my app/x
// becomes "/opt/my app/x", while /opt/x stays bare. Quotes and backslashes inside get a backslash.
std::string quoteExec(const std::string& s) {
  if (s.find_first_of(" \t\"\\") == std::string::npos) return s;
  std::string out = "\"";
  for (char c : s) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

// Treats the service unit and its socket unit as one service: changes name both, while Open and
// Stopped query the service unit alone. No unit state is cached, so polling in removeService sees
// the present state.
class systemd final : public ServiceManager {
 public:
  explicit systemd(Systemd sd) : sd_(std::move(sd)) {}

  Result<> Open() override {
    auto state = show("LoadState");
    if (!state) return std::unexpected(state.error());
    // systemctl show can succeed for a unit that does not exist, so the absence is read from the
    // value and not from the exit code.
    if (*state == "not-found" || state->empty()) return Fail(Sprintf("Unit %s not found.", kServiceUnit));
    return {};
  }

  std::optional<bool> Stopped() override {
    auto state = show("ActiveState");
    if (!state) return std::nullopt;
    // States in between, such as deactivating, count as not stopped, which keeps removeService
    // waiting.
    return *state == "inactive" || *state == "failed";
  }

  // The socket is stopped too; if it went on listening, the next connection would start the
  // service again.
  void Stop() override { (void)ctl({"stop", kSocketUnit, kServiceUnit}); }

  // Units are disabled while their files still exist, since systemd reads the links to undo from
  // the [Install] sections. The reload comes after the files are gone, so that Open can then
  // report the unit as not found.
  Result<> Delete() override {
    (void)ctl({"disable", kSocketUnit, kServiceUnit});
    for (const char* unit : {kServiceUnit, kSocketUnit}) {
      std::string path = (fs::path(sd_.UnitDir) / unit).string();
      // A unit file that is already missing is fine, so a partly finished installation can be
      // removed too.
      if (::unlink(path.c_str()) != 0 && errno != ENOENT) return std::unexpected(sysErr("remove", path, errno));
    }
    if (auto r = ctl({"daemon-reload"}); !r) return r;
    (void)ctl({"reset-failed", kServiceUnit});
    return {};
  }

  Result<> Create(const std::string& exe) override {
    std::error_code ec;
    fs::create_directories(sd_.UnitDir, ec);
    if (auto r = writeFileAtomic((fs::path(sd_.UnitDir) / kServiceUnit).string(), ServiceUnit(exe), 0644); !r)
      return r;
    if (auto r = writeFileAtomic((fs::path(sd_.UnitDir) / kSocketUnit).string(), SocketUnit(sd_.Socket), 0644); !r)
      return r;
    // systemd must read the new files before the units are enabled; enabling sets them up for boot
    // but does not start them.
    if (auto r = ctl({"daemon-reload"}); !r) return r;
    return ctl({"enable", kSocketUnit, kServiceUnit});
  }

  // The unit text carries the access rights (SocketMode) and the recovery (Restart=).
  Result<> SetAccess() override { return {}; }
  Result<> SetRecovery() override { return {}; }

  Result<> Start() override {
    // A connection to the listening socket starts the service, for any local user.
    if (!sd_.Socket.empty()) {
      // Being able to connect is enough for success, and no request is sent. If it fails,
      // systemctl starts both units, without asking for a password.
      if (auto c = Dial(sd_.Socket, limits::Dial); c) return {};
    }
    return ctl({"--no-ask-password", "start", kSocketUnit, kServiceUnit});
  }

 private:
  Result<> ctl(std::vector<std::string> args) {
    args.insert(args.begin(), sd_.Systemctl);
    // May be killed at the limit, since systemctl runs with this process's own rights.
    auto ran = runProgram(args, std::chrono::seconds(120), true);
    if (!ran) return std::unexpected(ran.error());
    if (!ran->done) return Fail(Sprintf("%s %s: timed out", sd_.Systemctl, args[1]));
    if (ran->code != 0) {
      // The last line of standard error serves as the reason; if it is empty, the message names
      // the command and exit status. After the insertion above, args[1] is the systemctl verb.
      std::string why = lastLine(ran->err);
      if (why.empty()) why = Sprintf("%s %s: exit status %d", sd_.Systemctl, args[1], ran->code);
      return Fail(why);
    }
    return {};
  }

  // Returns one property of the service unit with surrounding white space removed; an empty value
  // is a success, which callers must handle.
  Result<std::string> show(const char* property) {
    std::vector<std::string> args = {sd_.Systemctl, "show", "--property", property, "--value", kServiceUnit};
    // The value comes on standard output: run through a second descriptor.
    int pipefd[2];
    if (::pipe2(pipefd, O_CLOEXEC) != 0) return std::unexpected(sysErr("pipe", "", errno));
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, pipefd[1], 1);
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    int rc = ::posix_spawn(&pid, args[0].c_str(), &fa, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    ::close(pipefd[1]);
    if (rc != 0) {
      ::close(pipefd[0]);
      return std::unexpected(sysErr("exec", args[0], rc));
    }
    std::string out;
    char buf[512];
    for (ssize_t n; (n = ::read(pipefd[0], buf, sizeof buf)) != 0;) {
      if (n < 0) {
        if (errno == EINTR) continue;
        break;
      }
      // Reading goes on past the bound so that the child can finish writing; the excess is
      // dropped.
      if (out.size() < 4096) out.append(buf, static_cast<size_t>(n));
    }
    ::close(pipefd[0]);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // Output from a failed run is discarded, so a partial value is not mistaken for a state.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
      return Fail(Sprintf("%s show %s: failed", sd_.Systemctl, kServiceUnit));
    return trim(out);
  }

  Systemd sd_;
};

uid_t invokingUser() {
  // pkexec names the user who asked; without it the child was started by root itself.
  if (const char* v = std::getenv("PKEXEC_UID"); v && ::geteuid() == 0) {
    uid_t uid = 0;
    std::string_view s = v;
    if (std::from_chars(s.data(), s.data() + s.size(), uid).ec == std::errc()) return uid;
  }
  return ::getuid();
}

Result<std::string> selfPath() {
  std::error_code ec;
  // The kernel's link names the running executable itself, with symbolic links resolved, whatever
  // argv[0] says.
  auto p = fs::read_symlink("/proc/self/exe", ec);
  if (ec) return Fail(Sprintf("readlink /proc/self/exe: %s", ec.message()));
  return p.string();
}

}  // namespace

// Argument 1 is the quoted program, argument 2 the socket unit, used three times. Requires and
// After bring the socket up before the service. A StartLimitIntervalSec of 0 turns off the start
// rate limit, so restarts after failures go on every 2 seconds, and Also extends enabling and
// disabling to the socket.
std::string ServiceUnit(const std::string& exe) {
  return Sprintf(
      "# vornapp helper\n"
      "[Unit]\n"
      "Description=vornapp network service (TUN)\n"
      "Requires=%[2]s\n"
      "After=%[2]s network.target\n"
      "StartLimitIntervalSec=0\n"
      "\n"
      "[Service]\n"
      "Type=simple\n"
      "ExecStart=%[1]s helper\n"
      "Restart=on-failure\n"
      "RestartSec=2\n"
      "RuntimeDirectory=vornapp\n"
      "RuntimeDirectoryMode=0755\n"
      "RuntimeDirectoryPreserve=yes\n"
      "StateDirectory=vornapp-helper\n"
      "StateDirectoryMode=0755\n"
      "\n"
      "[Install]\n"
      "WantedBy=multi-user.target\n"
      "Also=%[2]s\n",
      quoteExec(exe), kSocketUnit);
}

// Connecting to a Unix socket needs write permission, hence mode 0666 for all local users.
// RemoveOnStop deletes the socket file when the unit stops.
std::string SocketUnit(const std::string& socketPath) {
  return Sprintf(
      "# vornapp helper: any local user may connect; the helper decides per request\n"
      "[Unit]\n"
      "Description=vornapp network service (TUN) socket\n"
      "\n"
      "[Socket]\n"
      "ListenStream=%s\n"
      "SocketUser=root\n"
      "SocketGroup=root\n"
      "SocketMode=0666\n"
      "DirectoryMode=0755\n"
      "RemoveOnStop=yes\n"
      "\n"
      "[Install]\n"
      "WantedBy=sockets.target\n",
      socketPath);
}

Result<std::unique_ptr<ServiceManager>> systemdManager(const Systemd& sd) {
  struct stat st{};
  // systemctl can be installed on a machine that was booted with another init, so the marker
  // folder is checked as well as the program.
  if (::stat(sd.BootedMarker.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
    return Fail("systemd is not running");
  if (::access(sd.Systemctl.c_str(), X_OK) != 0) return std::unexpected(sysErr("exec", sd.Systemctl, errno));
  return std::unique_ptr<ServiceManager>(std::make_unique<systemd>(sd));
}

// Makes one attempt; copyFile repeats it. Renaming also works while the old program runs, where
// writing into its file would fail: running processes keep the old file, new ones get the new.
Result<> copyOnce(const std::string& src, const std::string& dst, int mode) {
  int in = ::open(src.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return std::unexpected(sysErr("open", src, errno));
  std::string tmp = dst + ".new";
  // A leftover temporary file is reused and keeps its old mode and owner, which is why both are
  // set again below.
  int out = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, static_cast<mode_t>(mode));
  if (out < 0) {
    int e = errno;
    ::close(in);
    return std::unexpected(sysErr("create", tmp, e));
  }
  // Usable only while both descriptors are open. errno is passed as an argument, so it is read
  // before the closes can change it.
  auto fail = [&](std::string_view op, const std::string& path, int e) -> Result<> {
    ::close(in);
    ::close(out);
    ::unlink(tmp.c_str());
    return std::unexpected(sysErr(op, path, e));
  };
  // The mode as given, whatever the umask; owned by the installing administrator.
  if (::fchmod(out, static_cast<mode_t>(mode)) != 0) return fail("chmod", tmp, errno);
  // Only root can give files to root, so an ordinary user's copy keeps its owner.
  if (::geteuid() == 0 && ::fchown(out, 0, 0) != 0) return fail("chown", tmp, errno);
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(in, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail("read", src, errno);
    }
    if (n == 0) break;
    // write may take less than asked: if it accepts 40000 of 65536 bytes, the next round sends the
    // other 25536 from offset 40000.
    for (ssize_t off = 0; off < n;) {
      ssize_t w = ::write(out, buf + off, static_cast<size_t>(n - off));
      if (w < 0) {
        if (errno == EINTR) continue;
        return fail("write", tmp, errno);
      }
      off += w;
    }
  }
  ::close(in);
  // The source is closed by now, so the helper above would close it twice; the remaining failures
  // clean up by hand.
  if (::fsync(out) != 0) {
    int e = errno;
    ::close(out);
    ::unlink(tmp.c_str());
    return std::unexpected(sysErr("write", tmp, e));
  }
  if (::close(out) != 0) {
    int e = errno;
    ::unlink(tmp.c_str());
    return std::unexpected(sysErr("write", tmp, e));
  }
  if (::rename(tmp.c_str(), dst.c_str()) != 0) return std::unexpected(sysErr("rename", tmp, errno));
  return {};
}

// Returns success only for exit code 0. The child's error text travels through a file, because
// standard error also carries pkexec's own messages.
Result<> runElevatedWith(const std::string& pkexec, const std::string& exe, const std::vector<std::string>& args,
                         std::chrono::milliseconds limit) {
  const char* tmpdir = std::getenv("TMPDIR");
  std::string base = tmpdir && *tmpdir ? tmpdir : "/tmp";
  std::string pattern = (fs::path(base) / (std::string(kAdminPrefix) + "XXXXXX")).string();
  // mkdtemp fills in the X characters in place and makes the folder with mode 0700, which
  // satisfies the folder check in writeErrorFile.
  if (!::mkdtemp(pattern.data())) return std::unexpected(sysErr("mkdtemp", pattern, errno));
  std::string dir = pattern;
  // Removes the folder and the error file on every return below.
  struct Cleanup {
    std::string dir;
    ~Cleanup() {
      std::error_code ec;
      fs::remove_all(dir, ec);
    }
  } cleanup{dir};

  std::string errorFile = (fs::path(dir) / kErrorFile).string();
  std::vector<std::string> argv = {pkexec, exe};
  argv.insert(argv.end(), args.begin(), args.end());
  argv.push_back(errorFile);
  // On a timeout the child may still be running when the folder is removed; its attempt to write
  // the error file then fails, and env.WriteError ignores that.
  auto ran = runProgram(argv, limit, false);
  if (!ran) return std::unexpected(Errorf("请求管理员权限失败: %v", ran.error()));
  if (!ran->done) return Fail("安装服务超时");
  // pkexec's own answers: 126 the user dismissed the prompt, 127 not authorised or it could not run.
  if (ran->code == 126) return Fail("已取消授权");
  if (ran->code == 127) {
    std::string why = lastLine(ran->err);
    if (why.empty()) why = Sprintf("%s: exit status 127", fs::path(pkexec).filename().string());
    return Fail(Sprintf("请求管理员权限失败: %s", why));
  }
  std::optional<std::string> text;
  if (ran->code != 0) {
    // Without a readable file the text stays unset, and childResult reports the exit code instead.
    int fd = ::open(errorFile.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd >= 0) {
      std::string s;
      char buf[4096];
      for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) > 0 && s.size() < 65536;) s.append(buf, static_cast<size_t>(n));
      ::close(fd);
      text = s;
    }
  }
  return childResult(ran->code, text);
}

// Opens the folder once, then checks and uses that same descriptor. Replacing the path in between
// therefore cannot redirect the new file to another folder.
Result<> writeErrorFile(const std::string& file, const std::string& text, unsigned owner) {
  fs::path p(file);
  std::string dir = p.parent_path().string(), name = p.filename().string();
  if (dir.empty() || name.empty() || name == "." || name == "..") return Fail(Sprintf("bad error file %q", file));
  int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (dfd < 0) return std::unexpected(sysErr("open", dir, errno));
  struct stat st{};
  // The mask 022 covers write access for group and others: 0700 passes, while 0775 fails on its
  // group bit.
  if (::fstat(dfd, &st) != 0 || st.st_uid != owner || (st.st_mode & 022) != 0) {
    ::close(dfd);
    return Fail(Sprintf("%s is not a private folder of the user", dir));
  }
  // O_EXCL makes an existing name an error, so nothing is overwritten.
  int fd = ::openat(dfd, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  // Saved before the folder is closed, which could change errno.
  int e = errno;
  ::close(dfd);
  if (fd < 0) return std::unexpected(sysErr("create", file, e));
  // Handed to the user so that the program that asked can read it.
  if (::geteuid() == 0 && owner != 0) (void)::fchown(fd, owner, static_cast<gid_t>(-1));
  bool ok = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  e = errno;
  ::close(fd);
  if (!ok) return std::unexpected(sysErr("write", file, e));
  return {};
}

// Companions stays empty here, so the loops over it in the shared code do nothing on Linux.
InstallEnv InstallEnv::System() {
  InstallEnv env;
  env.Dir = HelperDir();
  env.Exe = HelperExe();
  env.LibraryName = core::LibraryName;
  env.Socket = SocketPath();
  // The requested rights are ignored: what systemctl may do depends on the user running this
  // process.
  env.Manager = [](bool) {
    Systemd sd;
    sd.Socket = SocketPath();
    // Falls back to /bin only if the default path is not executable and that one is; otherwise
    // systemdManager reports the default path.
    if (::access(sd.Systemctl.c_str(), X_OK) != 0 && ::access("/bin/systemctl", X_OK) == 0) sd.Systemctl = "/bin/systemctl";
    return systemdManager(sd);
  };
  env.Elevated = [] { return ::geteuid() == 0; };
  env.Self = [] { return selfPath(); };
  env.Elevate = [](const std::string& exe, const std::vector<std::string>& args) {
    return runElevatedWith("/usr/bin/pkexec", exe, args, kElevatedLimit);
  };
  env.Disconnect = [] {
    HelperRequest req;
    req.Op = "disconnect";
    (void)Call(limits::Disconnect, req);
  };
  // A failed write is dropped; the parent still learns of the failure from exit code 1.
  env.WriteError = [](const std::string& file, const std::string& text) {
    (void)writeErrorFile(file, text, invokingUser());
  };
  env.Pause = [](std::chrono::milliseconds d) { std::this_thread::sleep_for(d); };
  return env;
}

}  // namespace tunnel
