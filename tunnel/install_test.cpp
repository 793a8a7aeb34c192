/*
 * Exercises installing, removing and starting the helper service without touching the machine's
 * real one. Most tests run installService, install, uninstall, startService or runElevatedChild on
 * an InstallEnv whose callbacks append to one shared log, so calls can be compared together with
 * their order. A FakeManager is built anew for each manager request and scripted through the setup
 * hook. The elevation and systemd tests go one level lower: small shell scripts take the place of
 * pkexec and systemctl and record the command lines they get. The files are real but live in
 * temporary folders.
 */
#include "tunnel/install.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "tunnel/sock.h"
#include "tunnel/testkit_test.h"

#ifndef VORN_TEST_CHILD
#error "VORN_TEST_CHILD names the program that runs RunElevated"
#endif

namespace tunnel {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using testing::TempDir;
namespace fs = std::filesystem;

// A file that cannot be opened reads as an empty string, so a comparison with expected text fails
// instead of throwing.
std::string readFile(const std::string& path) {
  std::ifstream f(path);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

// Sets the mode with chmod because the umask cuts the mode of a newly created file and an existing
// file keeps its old one. The stream is a temporary that closes at the end of its statement, so
// the text is written before chmod runs.
void writeFile(const std::string& path, const std::string& text, mode_t mode = 0644) {
  std::ofstream(path) << text;
  ::chmod(path.c_str(), mode);
}

// A service manager that writes down what it is asked and answers from a script.
class FakeManager : public ServiceManager {
 public:
  // Refers to the fixture's log, so entries of the manager and of the environment's callbacks
  // interleave in call order and outlive the manager.
  std::vector<std::string>& log;
  bool exists = true;
  // Counted only once Stop has been called: with 2, the next two readings still say running and
  // the third says stopped.
  int stopsAfter = 0;    // status readings before a stopped service reads as stopped
  // With 1, the first Open after Delete succeeds and the second fails; with 0 the first one
  // already fails.
  int goneAfter = 0;     // opens after the deletion that still find it
  bool running = false;
  // An empty text lets the step succeed; any other text is the error it returns.
  std::string failDelete, failCreate, failStart, failAccess, failRecovery;
  std::function<void()> onCreate;

  explicit FakeManager(std::vector<std::string>& l) : log(l) {}

  Result<> Open() override {
    log.push_back("Open");
    if (!exists) return internal::Fail("The specified service does not exist as an installed service.");
    // The countdown runs only after Delete, so an Open before it does not use it up. Clearing
    // exists makes later calls fail as if the service had never been there.
    if (deleted && goneAfter-- <= 0) {
      exists = false;
      return internal::Fail("gone");
    }
    return {};
  }
  std::optional<bool> Stopped() override {
    log.push_back("Stopped");
    // A reading before Stop leaves stopsAfter alone, since the condition ends before the
    // decrement.
    if (running && stopping && stopsAfter-- <= 0) running = false;
    return !running;
  }
  // Only marks the request; running stays true until enough status readings follow, so the caller
  // has to poll Stopped.
  void Stop() override {
    log.push_back("Stop");
    stopping = true;
  }
  // A refused deletion leaves deleted false, so Open keeps finding the service.
  Result<> Delete() override {
    log.push_back("Delete");
    if (!failDelete.empty()) return internal::Fail(failDelete);
    deleted = true;
    return {};
  }
  Result<> Create(const std::string& exe) override {
    log.push_back("Create(" + exe + ")");
    // Runs before the scripted failure is returned, so a test's look at the disk is taken even
    // when creation fails.
    if (onCreate) onCreate();
    return failCreate.empty() ? Result<>{} : internal::Fail(failCreate);
  }
  Result<> SetAccess() override {
    log.push_back("SetAccess");
    return failAccess.empty() ? Result<>{} : internal::Fail(failAccess);
  }
  Result<> SetRecovery() override {
    log.push_back("SetRecovery");
    return failRecovery.empty() ? Result<>{} : internal::Fail(failRecovery);
  }
  Result<> Start() override {
    log.push_back("Start");
    return failStart.empty() ? Result<>{} : internal::Fail(failStart);
  }

 private:
  bool stopping = false;
  bool deleted = false;
};

// Provides a program folder as the source and a target folder that does not exist yet. Tests may
// change elevated, managerError and setup at any time, because the lambdas read them through this
// on each call.
class InstallTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(tmp.path().empty());
    app = tmp / "app";
    ASSERT_EQ(::mkdir(app.c_str(), 0755), 0);
    exe = app + "/vornapp";
    lib = app + "/libvornapp.so";
    // Modes 0700 and 0600 differ from the 0755 and 0644 expected at the target, so a copy that
    // merely kept the source's mode would be noticed.
    writeFile(exe, "program", 0700);
    writeFile(lib, "library", 0600);
    socket = tmp / "helper.sock";

    env.Dir = tmp / "opt/vornapp-helper";
    env.Exe = env.Dir + "/vornapp-helper";
    env.LibraryName = "libvornapp.so";
    env.Socket = socket;
    // The log entry comes before the scripted error, so a refused request is still visible. Each
    // call returns a fresh FakeManager: a deletion seen by one does not carry over to the next.
    env.Manager = [this](bool full) -> Result<std::unique_ptr<ServiceManager>> {
      log.push_back(full ? "Manager(full)" : "Manager");
      if (!managerError.empty()) return internal::Fail(managerError);
      auto m = std::make_unique<FakeManager>(log);
      if (setup) setup(*m);
      return std::unique_ptr<ServiceManager>(std::move(m));
    };
    env.Elevated = [this] { return elevated; };
    env.Self = [this]() -> Result<std::string> { return exe; };
    // Records the program and its arguments and reports success without running anything, so an
    // unelevated test ends at the request.
    env.Elevate = [this](const std::string& e, const std::vector<std::string>& args) -> Result<> {
      std::string line = "Elevate(" + e;
      for (const auto& a : args) line += " " + a;
      log.push_back(line + ")");
      return {};
    };
    env.Disconnect = [this] { log.push_back("Disconnect"); };
    env.WriteError = [this](const std::string& file, const std::string& text) { errors.push_back(file + ": " + text); };
    // Records the waits without sleeping, so a wait of ten seconds costs the tests nothing.
    env.Pause = [this](std::chrono::milliseconds d) { pauses.push_back(static_cast<int>(d.count())); };
  }

  // The log without the status readings of the stop wait.
  std::vector<std::string> steps() const {
    // Dropping the readings keeps the expected lists independent of how often the status is
    // polled; the waits are checked through pauses.
    std::vector<std::string> out;
    for (const auto& l : log)
      if (l != "Stopped") out.push_back(l);
    return out;
  }

  TempDir tmp;
  std::string app, exe, lib, socket;
  InstallEnv env;
  std::vector<std::string> log, errors;
  std::vector<int> pauses;
  std::string managerError;
  bool elevated = true;
  std::function<void(FakeManager&)> setup;
};

TEST_F(InstallTest, ReinstallStopsWaitsDeletesThenCopiesAndStarts) {
  bool filesThereAtCreate = false;
  setup = [&](FakeManager& m) {
    // With stopsAfter 2, the first two readings after Stop say running and the third says stopped,
    // which makes two pauses. With goneAfter 1, the first Open after Delete still succeeds, which
    // costs the third.
    m.running = true;
    m.stopsAfter = 2;
    m.goneAfter = 1;
    // Looks from inside Create, which shows that the files were in place before the new service
    // entry referred to them.
    m.onCreate = [&] { filesThereAtCreate = fs::exists(env.Exe) && fs::exists(env.Dir + "/libvornapp.so"); };
  };
  ASSERT_TRUE(installService(env, exe, lib));
  EXPECT_THAT(steps(), ElementsAre("Manager(full)", "Open", "Stop", "Delete", "Open", "Open",
                                   "Create(" + env.Exe + ")", "SetAccess", "SetRecovery", "Start"));
  EXPECT_TRUE(filesThereAtCreate);
  EXPECT_THAT(pauses, ElementsAre(250, 250, 250));  // two waits for the stop, one for the deletion

  // Programs 0755, libraries 0644, whatever the sources had; copied whole under their own names.
  struct stat st{};
  ASSERT_EQ(::stat(env.Exe.c_str(), &st), 0);
  // The mask 07777 also covers the setuid, setgid and sticky bits, so none of them may appear on
  // the copied program.
  EXPECT_EQ(st.st_mode & 07777, 0755u);
  EXPECT_EQ(readFile(env.Exe), "program");
  ASSERT_EQ(::stat((env.Dir + "/libvornapp.so").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0644u);
  // Files can be given to root only when the test itself runs as root; otherwise the copies belong
  // to whoever runs it.
  if (::geteuid() == 0) {
    EXPECT_EQ(st.st_uid, 0u);
    EXPECT_EQ(st.st_gid, 0u);
  }
  ASSERT_EQ(::stat(env.Dir.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0755u);
  // The copy goes through a .new file beside the target, and none may be left after success.
  EXPECT_FALSE(fs::exists(env.Exe + ".new"));
}

TEST_F(InstallTest, CompanionFilesTravelWithTheLibrary) {
  // Companions are plain file names, looked up beside the program and copied unchanged, so this
  // name works on any platform.
  env.Companions = {"wintun.dll"};
  elevated = false;
  auto r = install(env, exe, lib);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Text(), "wintun.dll 不在 " + app);
  EXPECT_TRUE(log.empty());  // no elevation prompt for a install that cannot work

  writeFile(app + "/wintun.dll", "driver");
  // Elevated now, so install does the work itself instead of starting a child.
  elevated = true;
  setup = [](FakeManager& m) { m.exists = false; };
  ASSERT_TRUE(install(env, exe, lib));
  EXPECT_EQ(readFile(env.Dir + "/wintun.dll"), "driver");
}

TEST_F(InstallTest, UnelevatedInstallAsksForTheChild) {
  elevated = false;
  ASSERT_TRUE(install(env, exe, lib));
  EXPECT_THAT(log, ElementsAre("Elevate(" + exe + " install-helper " + exe + " " + lib + ")"));

  // The child installs the library beside the program, so it has to be there.
  log.clear();
  fs::remove(lib);
  // The library path given here lies in another folder, yet the error names app: the check looks
  // for the library's name beside the program.
  auto r = install(env, exe, tmp / "elsewhere/libvornapp.so");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Text(), "libvornapp.so 不在 " + app);
  EXPECT_TRUE(log.empty());
}

// Drives steps whose failure ends the installation and checks the text that tells them apart. The
// create and start cases set exists to false so that no old service has to be removed first.
TEST_F(InstallTest, ServiceManagerErrorTexts) {
  struct Case {
    std::string name;
    std::function<void(FakeManager&)> setup;
    std::string manager;
    std::string want;
  } cases[] = {
      {"manager", nullptr, "access denied", "服务管理器: access denied"},
      {"delete", [](FakeManager& m) { m.failDelete = "in use"; }, "", "删除旧服务: in use"},
      {"never gone", [](FakeManager& m) { m.goneAfter = 1000; }, "", "旧服务未能删除，请重启电脑后再试"},
      {"create", [](FakeManager& m) { m.exists = false; m.failCreate = "name taken"; }, "", "创建服务: name taken"},
      {"start", [](FakeManager& m) { m.exists = false; m.failStart = "exec format"; }, "", "启动服务: exec format"},
  };
  for (const auto& c : cases) {
    log.clear();
    pauses.clear();
    // A null setup leaves the fake at its defaults; the manager case fails before a fake is built
    // anyway.
    setup = c.setup;
    managerError = c.manager;
    auto r = installService(env, exe, lib);
    ASSERT_FALSE(r) << c.name;
    EXPECT_EQ(r.error().Text(), c.want) << c.name;
  }
  // pauses is emptied on each pass, so this sees the last case only: start finds no old service
  // and has nothing to wait for.
  EXPECT_EQ(pauses.size(), 0u);
  // Failures to set the access rights and the recovery actions are ignored.
  setup = [](FakeManager& m) {
    m.exists = false;
    m.failAccess = "x";
    m.failRecovery = "y";
  };
  managerError.clear();
  EXPECT_TRUE(installService(env, exe, lib));

  setup = [](FakeManager& m) { m.goneAfter = 1000; };
  pauses.clear();
  (void)installService(env, exe, lib);
  // With goneAfter at 1000 each poll still finds the service, so the limit ends the wait: 40
  // pauses of 250 ms.
  EXPECT_EQ(pauses.size(), 40u);  // about 10 s before giving up
}

TEST_F(InstallTest, UninstallRemovesTheServiceFolderAndSocket) {
  ASSERT_TRUE(installService(env, exe, lib));
  // A plain file takes the place of the socket, which uninstall has to remove along with the
  // folder.
  writeFile(socket, "");
  log.clear();
  ASSERT_TRUE(uninstall(env));
  // Disconnect comes first, while the service is still installed. No Stop appears because the
  // default fake is not running, and the second Open is the check that the deleted service is
  // gone.
  EXPECT_THAT(steps(), ElementsAre("Disconnect", "Manager(full)", "Open", "Delete", "Open"));
  EXPECT_FALSE(fs::exists(env.Dir));
  EXPECT_FALSE(fs::exists(socket));

  // Nothing installed: nothing to stop or delete, and the missing folder is no error.
  log.clear();
  setup = [](FakeManager& m) { m.exists = false; };
  ASSERT_TRUE(uninstall(env));
  EXPECT_THAT(steps(), ElementsAre("Disconnect", "Manager(full)", "Open"));

  // Unelevated: the program's own executable as the child.
  log.clear();
  elevated = false;
  ASSERT_TRUE(uninstall(env));
  EXPECT_THAT(log, ElementsAre("Disconnect", "Elevate(" + exe + " uninstall-helper)"));
  // The child is started from the program's own path, so without that path there is nothing to
  // elevate and the error is returned as it is.
  env.Self = []() -> Result<std::string> { return internal::Fail("readlink: gone"); };
  EXPECT_EQ(uninstall(env).error().Text(), "readlink: gone");
}

TEST_F(InstallTest, StartServiceTexts) {
  EXPECT_TRUE(startService(env));
  // Plain Manager means that full was false: starting asks only for limited rights, even here
  // where elevated is true.
  EXPECT_THAT(log, ElementsAre("Manager", "Open", "Start"));
  setup = [](FakeManager& m) { m.exists = false; };
  EXPECT_EQ(startService(env).error().Text(),
            "打开服务: The specified service does not exist as an installed service.");
  setup = [](FakeManager& m) { m.failStart = "masked"; };
  EXPECT_EQ(startService(env).error().Text(), "启动服务: masked");
  // setup still scripts a failing start, but no fake is built once the manager is refused.
  managerError = "no systemd";
  EXPECT_EQ(startService(env).error().Text(), "服务管理器: no systemd");
}

// The last argument is the error file, so a command and a file are the minimum; with fewer there
// is nowhere to write, and code 2 is the whole answer. install-helper takes exactly two paths
// between command and file, four arguments in all, while uninstall-helper tolerates an extra one.
TEST_F(InstallTest, TheElevatedChildsArguments) {
  struct Case {
    std::vector<std::string> args;
    int code;
    std::string error;  // written to the last argument
  } cases[] = {
      {{}, 2, ""},
      {{"uninstall-helper"}, 2, ""},
      {{"install-helper"}, 2, ""},
      {{"install-helper", "/t/e1"}, 1, "/t/e1: bad arguments"},
      {{"install-helper", "a", "/t/e2"}, 1, "/t/e2: bad arguments"},
      {{"install-helper", "a", "b", "c", "/t/e3"}, 1, "/t/e3: bad arguments"},
      {{"frob", "/t/e4"}, 1, "/t/e4: bad arguments"},
      {{"uninstall-helper", "extra", "/t/e5"}, 0, ""},
  };
  for (const auto& c : cases) {
    errors.clear();
    // The argument count labels a failure. The last case really goes through uninstall, against
    // the fake manager.
    EXPECT_EQ(runElevatedChild(env, c.args), c.code) << c.args.size();
    if (c.error.empty())
      EXPECT_TRUE(errors.empty());
    else
      EXPECT_THAT(errors, ElementsAre(c.error));
  }
}

// The command line is put together by an unelevated process, so its paths may name anything. The
// child therefore takes its sources from Self and the folder that lies in.
TEST_F(InstallTest, TheChildInstallsItselfNotWhatItsCommandLineNames) {
  std::string evil = tmp / "evil";
  ASSERT_EQ(::mkdir(evil.c_str(), 0755), 0);
  writeFile(evil + "/vornapp", "evil program");
  writeFile(evil + "/libvornapp.so", "evil library");
  setup = [](FakeManager& m) { m.exists = false; };
  ASSERT_EQ(runElevatedChild(env, {"install-helper", evil + "/vornapp", evil + "/libvornapp.so", tmp / "err"}), 0);
  EXPECT_EQ(readFile(env.Exe), "program");
  EXPECT_EQ(readFile(env.Dir + "/libvornapp.so"), "library");

  // With the library beside the child gone, the complete pair named on the command line must not
  // be used as a substitute.
  fs::remove(lib);
  EXPECT_EQ(runElevatedChild(env, {"install-helper", evil + "/vornapp", evil + "/libvornapp.so", "/t/err"}), 1);
  EXPECT_THAT(errors, ElementsAre("/t/err: libvornapp.so 不在 " + app));
  errors.clear();
  managerError = "denied";
  EXPECT_EQ(runElevatedChild(env, {"uninstall-helper", "/t/err"}), 1);
  EXPECT_THAT(errors, ElementsAre("/t/err: 服务管理器: denied"));
}

TEST_F(InstallTest, CopyRetriesWhileTheTargetIsHeld) {
  std::string dst = tmp / "target.bin";
  // A folder where the temporary file has to go holds the copy up until it is removed.
  std::string blocker = dst + ".new";
  ASSERT_EQ(::mkdir(blocker.c_str(), 0755), 0);
  // With a file inside, a plain remove of the folder fails too, so the obstacle lasts until the
  // pause callback clears it.
  std::ofstream(blocker + "/x") << "";
  // The fourth pause clears the way, so the attempts before it fail and the one after it succeeds.
  int held = 4;
  auto pause = [&](std::chrono::milliseconds d) {
    EXPECT_EQ(d.count(), 250);
    if (--held == 0) fs::remove_all(blocker);
  };
  // Under umask 077 a file created with 0644 ends up as 0600, so the 0644 expected below shows
  // that the mode is set explicitly.
  mode_t old = ::umask(077);
  ASSERT_TRUE(copyFile(lib, dst, 0644, pause));
  ::umask(old);
  EXPECT_EQ(readFile(dst), "library");
  struct stat st{};
  ASSERT_EQ(::stat(dst.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0644u);

  ASSERT_EQ(::mkdir(blocker.c_str(), 0755), 0);
  std::ofstream(blocker + "/x") << "";
  int pauses = 0;
  auto r = copyFile(lib, dst, 0644, [&](std::chrono::milliseconds) { pauses++; });
  ASSERT_FALSE(r);
  EXPECT_THAT(r.error().Text(), HasSubstr("复制 target.bin: "));
  // The blocker stays this time, so the copy gives up after a bounded wait: 19 pauses of 250 ms, a
  // little under 5 s.
  EXPECT_EQ(pauses, 19);
  EXPECT_EQ(readFile(dst), "library");  // the old file is left as it was
  EXPECT_THAT(copyFile(tmp / "missing", dst, 0644, [](auto) {}).error().Text(), HasSubstr("No such file"));
}

// Several settings work together here. StartLimitIntervalSec=0 turns off systemd's limit on the
// start rate, so Restart=on-failure can go on retrying every 2 seconds.
// RuntimeDirectoryPreserve=yes keeps the runtime folder when the service stops, and the socket
// file lies in that folder.
TEST(Units, ServiceAndSocketText) {
  EXPECT_EQ(ServiceUnit("/opt/vornapp-helper/vornapp-helper"),
            "# vornapp helper\n"
            "[Unit]\n"
            "Description=vornapp network service (TUN)\n"
            "Requires=vornapp-helper.socket\n"
            "After=vornapp-helper.socket network.target\n"
            "StartLimitIntervalSec=0\n"
            "\n"
            "[Service]\n"
            "Type=simple\n"
            "ExecStart=/opt/vornapp-helper/vornapp-helper helper\n"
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
            "Also=vornapp-helper.socket\n");
  // A path with a blank is quoted, since systemd would otherwise split it into a program and an
  // argument.
  EXPECT_THAT(ServiceUnit("/opt/my apps/vornapp-helper"), HasSubstr("ExecStart=\"/opt/my apps/vornapp-helper\" helper\n"));
  EXPECT_EQ(SocketUnit("/run/vornapp/helper.sock"),
            "# vornapp helper: any local user may connect; the helper decides per request\n"
            "[Unit]\n"
            "Description=vornapp network service (TUN) socket\n"
            "\n"
            "[Socket]\n"
            "ListenStream=/run/vornapp/helper.sock\n"
            "SocketUser=root\n"
            "SocketGroup=root\n"
            "SocketMode=0666\n"
            "DirectoryMode=0755\n"
            "RemoveOnStop=yes\n"
            "\n"
            "[Install]\n"
            "WantedBy=sockets.target\n");
}

TEST(Units, SystemdAcceptsThem) {
  const char* analyze = "/usr/bin/systemd-analyze";
  if (::access(analyze, X_OK) != 0) GTEST_SKIP() << "no systemd-analyze on this machine";
  TempDir tmp;
  // The program in ExecStart has to exist, because verify complains about one that does not; hence
  // /bin/true.
  writeFile(tmp / "vornapp-helper.service", ServiceUnit("/bin/true"));
  writeFile(tmp / "vornapp-helper.socket", SocketUnit("/run/vornapp/helper.sock"));
  std::string cmd = std::string(analyze) + " verify " + tmp.path() + "/vornapp-helper.service " + tmp.path() +
                    "/vornapp-helper.socket 2>&1";
  FILE* p = ::popen(cmd.c_str(), "r");
  ASSERT_TRUE(p);
  std::string out;
  char buf[512];
  while (size_t n = fread(buf, 1, sizeof buf, p)) out.append(buf, n);
  // pclose returns the wait status, so 0 means a normal exit with code 0. Output that mentions
  // these units fails the test even then.
  int rc = ::pclose(p);
  EXPECT_EQ(rc, 0) << out;
  EXPECT_THAT(out, ::testing::Not(HasSubstr("vornapp-helper"))) << out;
}

// ---- runElevated through a stand-in for pkexec ----

class ElevateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(tmp.path().empty());
    temp = tmp / "temp";
    ASSERT_EQ(::mkdir(temp.c_str(), 0700), 0);
    ::setenv("TMPDIR", temp.c_str(), 1);
  }
  void TearDown() override { ::unsetenv("TMPDIR"); }
  // A pkexec stand-in running the given shell body; $@ is the program and its arguments.
  std::string pkexec(const std::string& body) {
    std::string path = tmp / "pkexec";
    writeFile(path, "#!/bin/sh\n" + body + "\n", 0755);
    return path;
  }
  bool tempIsEmpty() const { return fs::is_empty(temp); }

  TempDir tmp;
  std::string temp;
};

TEST_F(ElevateTest, DismissedPromptAndRefusedAuthorisation) {
  // Exit code 126 is pkexec's answer for a dismissed prompt; 127 covers a refusal or an error, and
  // the reason is then taken from its error output.
  auto r = runElevatedWith(pkexec("exit 126"), "/usr/bin/vornapp", {"install-helper", "a", "b"}, kElevatedLimit);
  EXPECT_EQ(r.error().Text(), "已取消授权");
  EXPECT_TRUE(tempIsEmpty());

  r = runElevatedWith(pkexec("echo 'Error executing command as another user: Not authorized' >&2; exit 127"),
                      "/usr/bin/vornapp", {"uninstall-helper"}, kElevatedLimit);
  EXPECT_EQ(r.error().Text(), "请求管理员权限失败: Error executing command as another user: Not authorized");

  r = runElevatedWith(tmp / "no-pkexec", "/usr/bin/vornapp", {"uninstall-helper"}, kElevatedLimit);
  EXPECT_THAT(r.error().Text(), HasSubstr("请求管理员权限失败: exec "));
  EXPECT_TRUE(tempIsEmpty());
}

TEST_F(ElevateTest, TheChildsResultComesBackThroughItsErrorFile) {
  // Lies outside temp, so the record survives the cleanup and does not disturb tempIsEmpty.
  std::string args = tmp / "args";
  // The child's command line is recorded, then the child writes its answer to the last argument.
  std::string rec = "printf '%s\\n' \"$@\" > " + args + "; for last; do :; done; ";
  // Exit 0 is success. Otherwise the trimmed text of the error file becomes the message, and a
  // file that is absent or holds only blanks gives the exit code instead.
  struct Case {
    std::string body;
    std::string want;
  } cases[] = {
      {rec + "exit 0", ""},
      {rec + "printf '  disk full \\n' > \"$last\"; exit 1", "安装服务失败: disk full"},
      {rec + "exit 1", "安装服务失败（代码 1）"},
      {rec + "printf '   ' > \"$last\"; exit 3", "安装服务失败（代码 3）"},
      {rec + "exit 2", "安装服务失败（代码 2）"},
  };
  for (const auto& c : cases) {
    auto r = runElevatedWith(pkexec(c.body), "/opt/app/vornapp", {"install-helper", "/opt/app/vornapp", "/opt/app/lib.so"},
                             kElevatedLimit);
    if (c.want.empty())
      EXPECT_TRUE(r) << r.error().Text();
    else
      EXPECT_EQ(r.error().Text(), c.want);
    EXPECT_TRUE(tempIsEmpty());
  }
  // Each script overwrites the record, so this is the last case's command line, one argument per
  // line: the program, the given arguments, then the error file that runElevatedWith appended.
  std::string recorded = readFile(args);
  EXPECT_THAT(recorded, ::testing::StartsWith("/opt/app/vornapp\ninstall-helper\n/opt/app/vornapp\n/opt/app/lib.so\n" +
                                              temp + "/vornapp-admin-"));
  EXPECT_THAT(recorded, ::testing::EndsWith("/error.txt\n"));
}

TEST_F(ElevateTest, AChildThatTakesTooLong) {
  // The limit is 300 ms and the child sleeps for 2 s, so an answer in under 2 s shows that the
  // call does not wait for the child to end.
  auto start = Clock::now();
  // The late child keeps running after the answer; it must not hold the test's output open.
  auto r = runElevatedWith(pkexec("sleep 2 >/dev/null"), "/usr/bin/vornapp", {"uninstall-helper"},
                           std::chrono::milliseconds(300));
  EXPECT_EQ(r.error().Text(), "安装服务超时");
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(2));
  EXPECT_TRUE(tempIsEmpty());
}

TEST_F(ElevateTest, TheRealChildReportsThroughTheRealErrorFile) {
  // pkexec's part is only to run the program; the program is RunElevated itself. With the error
  // file appended, "install-helper" and one path are the wrong number of arguments.
  auto r = runElevatedWith(pkexec("exec \"$@\""), VORN_TEST_CHILD, {"install-helper", "/x"}, kElevatedLimit);
  // The text has passed through a real process and a real file, which the parent must read before
  // it removes the folder.
  EXPECT_EQ(r.error().Text(), "安装服务失败: bad arguments");
}

TEST(ErrorFile, WrittenOnlyIntoTheUsersOwnFolder) {
  TempDir tmp;
  unsigned me = ::geteuid();
  std::string dir = tmp / "admin";
  ASSERT_EQ(::mkdir(dir.c_str(), 0700), 0);
  // The last parameter is the user to whom the folder must belong.
  ASSERT_TRUE(writeErrorFile(dir + "/error.txt", "服务管理器: denied", me));
  EXPECT_EQ(readFile(dir + "/error.txt"), "服务管理器: denied");
  struct stat st{};
  ASSERT_EQ(::stat((dir + "/error.txt").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  // A planted link is not followed; what it points at stays untouched.
  std::string target = tmp / "target";
  writeFile(target, "precious");
  ASSERT_EQ(::symlink(target.c_str(), (dir + "/planted").c_str()), 0);
  EXPECT_FALSE(writeErrorFile(dir + "/planted", "x", me));
  EXPECT_EQ(readFile(target), "precious");
  // An existing file is not replaced either.
  EXPECT_FALSE(writeErrorFile(dir + "/error.txt", "again", me));

  // The folder itself: a link to one, one open to others, one of another user.
  std::string linked = tmp / "linked";
  ASSERT_EQ(::symlink(dir.c_str(), linked.c_str()), 0);
  EXPECT_FALSE(writeErrorFile(linked + "/e2.txt", "x", me));
  std::string open = tmp / "open";
  ASSERT_EQ(::mkdir(open.c_str(), 0777), 0);
  // The umask cuts the mode given to mkdir, so chmod is needed to open the folder to others.
  ASSERT_EQ(::chmod(open.c_str(), 0777), 0);
  EXPECT_FALSE(writeErrorFile(open + "/error.txt", "x", me));
  // The folder belongs to me, so naming me + 1 as the expected owner makes it another user's.
  EXPECT_FALSE(writeErrorFile(dir + "/e3.txt", "x", me + 1));
  // A refusal must also leave no file behind. One written through the link would have appeared as
  // e2.txt in dir.
  EXPECT_FALSE(fs::exists(dir + "/e2.txt") || fs::exists(open + "/error.txt") || fs::exists(dir + "/e3.txt"));

  if (me == 0) {
    // The child runs as root for a user: the file goes back to that user so the program can read it.
    std::string users = tmp / "user";
    ASSERT_EQ(::mkdir(users.c_str(), 0700), 0);
    ASSERT_EQ(::chown(users.c_str(), 65534, 65534), 0);
    ASSERT_TRUE(writeErrorFile(users + "/error.txt", "x", 65534));
    ASSERT_EQ(::stat((users + "/error.txt").c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, 65534u);
  }
}

// ---- systemd through a stand-in for systemctl ----

class SystemdTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(tmp.path().empty());
    for (const char* d : {"units", "state", "booted"}) ASSERT_EQ(::mkdir((tmp / d).c_str(), 0755), 0);
    // The script written to this path tells commands apart by their first argument and properties
    // by the third, as in "show --property LoadState". A start is recognised by its leading
    // --no-ask-password. enable, disable and reset-failed match no branch and succeed; they only
    // leave a line in the log.
    sd.Systemctl = tmp / "systemctl";
    sd.UnitDir = tmp / "units";
    sd.BootedMarker = tmp / "booted";
    sd.Socket = tmp / "helper.sock";
    // Keeps a unit loaded while its file exists (after a reload) and active while started.
    writeFile(sd.Systemctl,
              "#!/bin/sh\n"
              "ST=" + tmp / "state" + "; U=" + sd.UnitDir + "\n"
              "echo \"$*\" >> " + tmp / "log" + "\n"
              "case \"$1\" in\n"
              "  show) case \"$3\" in\n"
              "    LoadState) if [ -f $ST/loaded ]; then echo loaded; else echo not-found; fi ;;\n"
              "    ActiveState) if [ -f $ST/active ]; then echo active; else echo inactive; fi ;;\n"
              "  esac ;;\n"
              "  stop) rm -f $ST/active ;;\n"
              "  daemon-reload) if [ -f $U/vornapp-helper.service ]; then touch $ST/loaded; else rm -f $ST/loaded; fi ;;\n"
              "  --no-ask-password) touch $ST/active ;;\n"
              "esac\n",
              0755);
  }
  // Returns one string per systemctl call; without a log file nothing was called and the list is
  // empty.
  std::vector<std::string> calls() {
    std::vector<std::string> out;
    std::ifstream f(tmp / "log");
    for (std::string l; std::getline(f, l);) out.push_back(l);
    return out;
  }

  TempDir tmp;
  Systemd sd;
};

TEST_F(SystemdTest, FreshInstallThenReinstall) {
  InstallEnv env;
  env.Dir = tmp / "opt";
  env.Exe = env.Dir + "/vornapp-helper";
  env.LibraryName = "libvornapp.so";
  env.Socket = sd.Socket;
  // Each installation gets a new manager, so what the second one finds comes from the files on
  // disk and not from memory.
  env.Manager = [this](bool) { return systemdManager(sd); };
  env.Pause = [](std::chrono::milliseconds) {};
  std::string src = tmp / "vornapp", lib = tmp / "libvornapp.so";
  writeFile(src, "p");
  writeFile(lib, "l");

  // LoadState answers not-found, so nothing is stopped or deleted. daemon-reload makes the new
  // unit files known before enable and start use them.
  ASSERT_TRUE(installService(env, src, lib));
  EXPECT_THAT(calls(), ElementsAre("show --property LoadState --value vornapp-helper.service", "daemon-reload",
                                   "enable vornapp-helper.socket vornapp-helper.service",
                                   "--no-ask-password start vornapp-helper.socket vornapp-helper.service"));
  EXPECT_EQ(readFile(sd.UnitDir + "/vornapp-helper.service"), ServiceUnit(env.Exe));
  EXPECT_EQ(readFile(sd.UnitDir + "/vornapp-helper.socket"), SocketUnit(sd.Socket));
  struct stat st{};
  ASSERT_EQ(::stat((sd.UnitDir + "/vornapp-helper.service").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644u);

  fs::remove(tmp / "log");
  // ActiveState reads active before the stop and inactive after it. The service's unit file has to
  // be gone before the first daemon-reload, or the script would keep it loaded and the next
  // LoadState could not confirm the deletion. The second reload picks up the newly written files.
  ASSERT_TRUE(installService(env, src, lib));
  EXPECT_THAT(calls(),
              ElementsAre("show --property LoadState --value vornapp-helper.service",
                          "show --property ActiveState --value vornapp-helper.service",
                          "stop vornapp-helper.socket vornapp-helper.service",
                          "show --property ActiveState --value vornapp-helper.service",
                          "disable vornapp-helper.socket vornapp-helper.service", "daemon-reload",
                          "reset-failed vornapp-helper.service",
                          "show --property LoadState --value vornapp-helper.service", "daemon-reload",
                          "enable vornapp-helper.socket vornapp-helper.service",
                          "--no-ask-password start vornapp-helper.socket vornapp-helper.service"));

  // A listening socket starts the service by itself: no systemctl needed (and no password).
  fs::remove(tmp / "log");
  Listener l;
  ASSERT_TRUE(l.Listen(sd.Socket));
  auto m = systemdManager(sd);
  ASSERT_TRUE(m);
  EXPECT_TRUE((*m)->Start());
  // The log was removed beforehand, so an empty list means that neither systemdManager nor Start
  // ran systemctl.
  EXPECT_TRUE(calls().empty());
}

TEST_F(SystemdTest, WithoutSystemd) {
  // This path does not exist, which alone makes systemdManager refuse before there is a manager to
  // use.
  sd.BootedMarker = tmp / "not-booted";
  auto m = systemdManager(sd);
  ASSERT_FALSE(m);
  EXPECT_EQ(m.error().Text(), "systemd is not running");
}

}  // namespace
}  // namespace tunnel
