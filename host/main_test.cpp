// The process entry of the real executable: which verb runs, with which exit code and message.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "host/testutil.h"

namespace host {
namespace {

using testing::readFile;
using testing::TempDir;

struct Ran {
  int code = -1;
  std::string out, err;
};

// Runs the program with these arguments and nothing in its environment but vars (and the
// sanitizers' settings), its output in files.
Ran run(const TempDir& tmp, const std::vector<std::string>& args, const std::vector<std::string>& vars) {
  std::string outPath = tmp / "stdout", errPath = tmp / "stderr";
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&fa, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  std::vector<std::string> env = vars;
  for (const char* keep : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"})
    if (const char* v = std::getenv(keep)) env.push_back(std::string(keep) + "=" + v);
  std::vector<char*> argv{const_cast<char*>(VORN_TEST_APP)}, envp;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  for (const auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);
  pid_t pid = 0;
  Ran r;
  int rc = posix_spawn(&pid, VORN_TEST_APP, &fa, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&fa);
  EXPECT_EQ(rc, 0);
  if (rc != 0) return r;
  int status = 0;
  waitpid(pid, &status, 0);
  r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  r.out = readFile(outPath);
  r.err = readFile(errPath);
  return r;
}

TEST(Entry, TheFirstArgumentPicksTheRole) {
  TempDir tmp;
  std::string home = "XDG_CONFIG_HOME=" + tmp / "cfg";
  std::string printed = "data folder: " + tmp / "cfg/vornapp\n";
  struct Case {
    std::vector<std::string> args;
    int code;
    std::string out, err;  // out: the beginning of standard output
  } cases[] = {
      // Outside systemd the helper service refuses to run.
      {{"helper"}, 1, "", "helper: the helper runs as the systemd service vornapp-helper\n"},
      {{"helper", "extra"}, 1, "", "helper: the helper runs as the systemd service vornapp-helper\n"},
      {{"--where", "helper"}, 0, printed, ""},
      // The elevated child needs its verb and a path.
      {{"install-helper"}, 2, "", ""},
      {{"uninstall-helper"}, 2, "", ""},
      {{"--where", "install-helper"}, 0, printed, ""},
      // "--quit" in any place starts nothing.
      {{"--quit"}, 0, "", ""},
      {{"x", "--quit"}, 0, "", ""},
      {{"helper2", "--where"}, 0, printed, ""},
      // The support window's own process shows only the chat, and needs a display.
      {{"support-window"}, 2, "", "support window: no chat address\n"},
      {{"support-window", "https://example.com/"}, 2, "", "support window: no chat address\n"},
      {{"support-window", "vornchat://localhost.example.com/v1/chat"}, 2, "", "support window: no chat address\n"},
      {{"support-window", "vornchat://localhost/v1/chat"}, 1, "", "support window: cannot open the display\n"},
  };
  for (const auto& c : cases) {
    std::string name;
    for (const auto& a : c.args) name += a + " ";
    SCOPED_TRACE(name);
    std::filesystem::remove_all(tmp / "cfg");
    Ran r = run(tmp, c.args, {home});
    EXPECT_EQ(r.code, c.code);
    EXPECT_TRUE(r.out.starts_with(c.out)) << r.out;
    if (c.out.empty()) {
      EXPECT_EQ(r.out, "");
    }
    // The client writes its standard error into the crash log from the start.
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(std::filesystem::exists(tmp / "cfg/vornapp"), !c.out.empty());
  }
}

// GTK and WebKit belong to the support window's own process: the client's start never loads them.
TEST(Entry, TheClientLoadsNoWebView) {
  TempDir tmp;
  Ran r = run(tmp, {"--where"}, {"XDG_CONFIG_HOME=" + tmp / "cfg", "LD_DEBUG=libs"});
  EXPECT_EQ(r.code, 0);
  ASSERT_NE(r.err.find("libQt6Core"), std::string::npos) << "the loader's log is missing";
  for (const char* lib : {"libwebkit2gtk", "libgtk-3", "libjavascriptcoregtk", "libsoup-3"})
    EXPECT_EQ(r.err.find(lib), std::string::npos) << lib;
}

TEST(Entry, AnInstallerStartIsNotRestartedOnLinux) {
  TempDir tmp;
  Ran r = run(tmp, {"--where"}, {"XDG_CONFIG_HOME=" + tmp / "cfg", "VORNAPP_FROM_INSTALLER=1"});
  EXPECT_EQ(r.code, 0);
  EXPECT_TRUE(r.out.starts_with("data folder: ")) << r.out;
}

// "2006/01/02 15:04:05 " in front of the rest.
bool stamped(const std::string& line, const std::string& rest) {
  const std::string shape = "dddd/dd/dd dd:dd:dd ";
  if (line.size() != shape.size() + rest.size() || line.substr(shape.size()) != rest) return false;
  for (size_t i = 0; i < shape.size(); i++)
    if (shape[i] == 'd' ? !std::isdigit(static_cast<unsigned char>(line[i])) : line[i] != shape[i]) return false;
  return true;
}

TEST(Entry, AFailedStartSaysWhenAndWhy) {
  TempDir tmp;
  testing::writeFile(tmp / "file", "not a folder");
  Ran r = run(tmp, {}, {"XDG_CONFIG_HOME=" + tmp / "file"});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_TRUE(stamped(r.err, "mkdir " + tmp / "file/vornapp: Not a directory\n")) << r.err;

  r = run(tmp, {}, {});  // neither $XDG_CONFIG_HOME nor $HOME
  EXPECT_EQ(r.code, 1);
  EXPECT_TRUE(stamped(r.err, "neither $XDG_CONFIG_HOME nor $HOME are defined\n")) << r.err;
}

}  // namespace
}  // namespace host
