/*
 * Decides whether an install or removal runs in this process or in an elevated child, then carries
 * out the steps on the service and its files. install and uninstall either go straight to
 * installService and uninstallService or hand over to env.Elevate; the child comes in through
 * runElevatedChild, which ends in the same two functions. Both of them call removeService first,
 * so files are replaced or deleted only once the old service is gone. The service manager, pauses
 * and elevation are reached through InstallEnv, while folders and file checks use std::filesystem
 * directly.
 */
#include "tunnel/install.h"

#include <filesystem>

#include "internal/format.h"

namespace tunnel {

using internal::Errorf;
using internal::Fail;
using internal::Sprintf;
namespace fs = std::filesystem;

namespace {

// A bare file name has an empty folder, and join then gives the bare name back, relative to the
// current directory.
std::string folderOf(const std::string& path) { return fs::path(path).parent_path().string(); }
std::string join(const std::string& dir, const std::string& name) { return (fs::path(dir) / name).string(); }

bool isFile(const std::string& path) {
  // With an error code the check does not throw; a path that cannot be examined counts as no file.
  std::error_code ec;
  return fs::is_regular_file(path, ec);
}

std::string trim(const std::string& s) {
  const char* ws = " \t\r\n\v\f";
  size_t b = s.find_first_not_of(ws);
  if (b == std::string::npos) return {};
  size_t e = s.find_last_not_of(ws);
  return s.substr(b, e - b + 1);
}

}  // namespace

Result<> install(const InstallEnv& env, const std::string& exe, const std::string& lib) {
  std::string libDir = folderOf(lib);
  // Checked before elevation, so a missing file is reported without asking for rights.
  for (const auto& c : env.Companions)
    if (!isFile(join(libDir, c))) return Fail(Sprintf("%s 不在 %s", c, libDir));
  if (env.Elevated()) return installService(env, exe, lib);
  // The elevated child installs itself and the library beside it, whatever its command line says.
  std::string exeDir = folderOf(exe);
  if (!isFile(join(exeDir, env.LibraryName))) return Fail(Sprintf("%s 不在 %s", env.LibraryName, exeDir));
  // The receiver appends the error file to these three arguments, which makes the four that
  // runElevatedChild expects.
  return env.Elevate(exe, {"install-helper", exe, lib});
}

Result<> uninstall(const InstallEnv& env) {
  // Done in the asking process, so the connection ends even when the elevation below is refused.
  env.Disconnect();
  if (env.Elevated()) return uninstallService(env);
  auto self = env.Self();
  if (!self) return std::unexpected(self.error());
  return env.Elevate(*self, {"uninstall-helper"});
}

Result<> startService(const InstallEnv& env) {
  auto m = env.Manager(false);
  if (!m) return std::unexpected(Errorf("服务管理器: %w", m.error()));
  // A service that is not installed is reported here as an opening error, not as a failed start.
  if (auto r = (*m)->Open(); !r) return std::unexpected(Errorf("打开服务: %w", r.error()));
  if (auto r = (*m)->Start(); !r) return std::unexpected(Errorf("启动服务: %w", r.error()));
  return {};
}

int runElevatedChild(const InstallEnv& env, const std::vector<std::string>& args) {
  // The last argument is the error file, so with fewer than two there is no operation or nowhere
  // to write the text, and only the code tells of it.
  if (args.size() < 2) return 2;
  const std::string& errorFile = args.back();
  Result<> r;
  if (args[0] == "install-helper" && args.size() == 4) {
    auto self = env.Self();
    if (!self) {
      r = std::unexpected(self.error());
    } else {
      std::string lib = join(folderOf(*self), env.LibraryName);
      if (!isFile(lib))
        r = Fail(Sprintf("%s 不在 %s", env.LibraryName, folderOf(*self)));
      else
        r = installService(env, *self, lib);
    }
  } else if (args[0] == "uninstall-helper") {
    r = uninstallService(env);
  } else {
    r = Fail("bad arguments");
  }
  if (r) return 0;
  env.WriteError(errorFile, r.error().Text());
  return 1;
}

Result<> installService(const InstallEnv& env, const std::string& exe, const std::string& lib) {
  auto m = env.Manager(true);
  if (!m) return std::unexpected(Errorf("服务管理器: %w", m.error()));
  // From here until Create there is no registered service. A failed copy leaves it that way, and a
  // later install can start over because removeService accepts a service that does not exist.
  if (auto r = removeService(**m, env.Pause); !r) return r;
  std::error_code ec;
  fs::create_directories(env.Dir, ec);
  if (ec) return Fail(Sprintf("mkdir %s: %s", env.Dir, ec.message()));
#ifndef _WIN32
  // Set outright, since the folder may already exist or the umask may have narrowed its mode.
  fs::permissions(env.Dir, fs::perms(0755), ec);
#endif
  if (auto r = copyFile(exe, env.Exe, 0755, env.Pause); !r) return r;
  // The program goes to the fixed name env.Exe, while the library keeps its own file name.
  if (auto r = copyFile(lib, join(env.Dir, fs::path(lib).filename().string()), 0644, env.Pause); !r) return r;
  for (const auto& c : env.Companions)
    if (auto r = copyFile(join(folderOf(lib), c), join(env.Dir, c), 0644, env.Pause); !r) return r;
  if (auto r = (*m)->Create(env.Exe); !r) return std::unexpected(Errorf("创建服务: %w", r.error()));
  (void)(*m)->SetAccess();
  (void)(*m)->SetRecovery();
  if (auto r = (*m)->Start(); !r) return std::unexpected(Errorf("启动服务: %w", r.error()));
  return {};
}

Result<> uninstallService(const InstallEnv& env) {
  auto m = env.Manager(true);
  if (!m) return std::unexpected(Errorf("服务管理器: %w", m.error()));
  if (auto r = removeService(**m, env.Pause); !r) return r;
  std::error_code ec;
  // A socket that cannot be removed does not fail the removal, so its error is cleared before the
  // folder's turn.
  fs::remove(env.Socket, ec);
  ec.clear();
  fs::remove_all(env.Dir, ec);
  if (ec) return Fail(Sprintf("remove %s: %s", env.Dir, ec.message()));
  return {};
}

// Success means that Open no longer finds the service; any failure of Open is taken as that.
Result<> removeService(ServiceManager& m, const std::function<void(std::chrono::milliseconds)>& pause) {
  using std::chrono::milliseconds;
  if (!m.Open()) return {};
  if (auto stopped = m.Stopped(); stopped && !*stopped) {
    m.Stop();
    // Waits at most 60 times 250 ms, 15 seconds. An unreadable status ends the wait early, and
    // Delete is tried in each case, even if the service still runs.
    for (int i = 0; i < 60; i++) {
      auto s = m.Stopped();
      if (!s || *s) break;
      pause(milliseconds(250));
    }
  }
  if (auto r = m.Delete(); !r) return std::unexpected(Errorf("删除旧服务: %w", r.error()));
  // Deletion may finish later than the call, so the name is polled for up to 40 times 250 ms, 10
  // seconds, before Create could use it again.
  for (int i = 0; i < 40; i++) {
    if (!m.Open()) return {};
    pause(milliseconds(250));
  }
  return Fail("旧服务未能删除，请重启电脑后再试");
}

Result<> copyFile(const std::string& src, const std::string& dst, int mode,
                  const std::function<void(std::chrono::milliseconds)>& pause) {
  Error last;
  for (int i = 0; i < 20; i++) {
    auto r = copyOnce(src, dst, mode);
    if (r) return {};
    last = r.error();
    // No pause follows the last attempt: 20 attempts have 19 pauses, 4.75 seconds in all.
    if (i < 19) pause(std::chrono::milliseconds(250));
  }
  return std::unexpected(Errorf("复制 %s: %w", fs::path(dst).filename().string(), last));
}

Result<> childResult(int code, const std::optional<std::string>& errorText) {
  if (code == 0) return {};
  // A missing file and one with only white space are treated alike: the message then falls back to
  // the exit code.
  std::string text = errorText ? trim(*errorText) : std::string();
  if (text.empty()) return Fail(Sprintf("安装服务失败（代码 %d）", code));
  return Fail(Sprintf("安装服务失败: %s", text));
}

Result<> Install(const std::string& exe, const std::string& lib) { return install(InstallEnv::System(), exe, lib); }
Result<> Uninstall() { return uninstall(InstallEnv::System()); }
Result<> StartService() { return startService(InstallEnv::System()); }
int RunElevated(const std::vector<std::string>& args) { return runElevatedChild(InstallEnv::System(), args); }

}  // namespace tunnel
