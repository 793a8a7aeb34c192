/*
 * Checks the desktop-entry form of autostart inside a temporary folder, with a fake environment
 * that points the configuration there, so the user's own entries are untouched. The fixture
 * supplies the options; the tests switch the entry on and off, edit it as a desktop would, and
 * read Exec lines back. parseExec undoes the escaping independently of execArg, so a mistake in
 * one is not hidden by the other.
 */
#include "host/autostart.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "host/testutil.h"

namespace host {
namespace {

using testing::FakeEnv;
using testing::readFile;
using testing::TempDir;
using testing::writeFile;

// Reads an Exec value back the way a desktop does: string escapes, then quoting, then field codes.
std::vector<std::string> parseExec(const std::string& value) {
  // Layer one, the string escapes: a backslash followed by n, t, r or s becomes the control
  // character or space, and before anything else it yields that character, so two backslashes
  // become one.
  std::string unescaped;
  for (size_t i = 0; i < value.size(); i++) {
    if (value[i] == '\\' && i + 1 < value.size()) {
      char c = value[++i];
      unescaped += c == 'n' ? '\n' : c == 't' ? '\t' : c == 'r' ? '\r' : c == 's' ? ' ' : c;
    } else {
      unescaped += value[i];
    }
  }
  std::vector<std::string> args;
  std::string cur;
  // `any` records that the current argument had quotes, so an empty pair "" still counts as an
  // argument.
  bool quoted = false, any = false;
  for (size_t i = 0; i < unescaped.size(); i++) {
    char c = unescaped[i];
    if (quoted) {
      if (c == '\\' && i + 1 < unescaped.size()) {
        cur += unescaped[++i];
      } else if (c == '"') {
        quoted = false;
      } else {
        cur += c;
      }
    } else if (c == '"') {
      quoted = any = true;
    } else if (c == ' ') {
      if (any || !cur.empty()) args.push_back(cur);
      cur.clear();
      any = false;
    } else {
      cur += c;
    }
  }
  if (any || !cur.empty()) args.push_back(cur);
  // Layer three: "%%" becomes "%", so "/x/100%%/%%f" reads back as "/x/100%/%f".
  for (auto& a : args) {
    std::string out;
    for (size_t i = 0; i < a.size(); i++) {
      if (a[i] == '%' && i + 1 < a.size() && a[i + 1] == '%') i++;
      out += a[i];
    }
    a = out;
  }
  return args;
}

std::string execLine(const std::string& entry) {
  // The leading newline ties the match to the start of a line. The pattern is 6 characters long,
  // hence the offsets of 6 below.
  size_t at = entry.find("\nExec=");
  if (at == std::string::npos) return {};
  size_t end = entry.find('\n', at + 1);
  return entry.substr(at + 6, end - at - 6);
}

class AutostartTest : public ::testing::Test {
 protected:
  AutostartTest() {
    env.vars["XDG_CONFIG_HOME"] = dir / "config";
    // WithoutXdgConfigHomeTheEntryGoesUnderHome changes env.vars after this line, so it relies on
    // this Env seeing later changes.
    options.env = env.env();
    // The space in the folder name makes an unquoted Exec line fail the tests.
    options.executable = "/opt/vorn app/vornapp";
  }
  std::string entryPath() const { return dir / "config/autostart/com.vornlumen.main.desktop"; }

  TempDir dir;
  FakeEnv env;
  AutostartOptions options;
};

TEST_F(AutostartTest, OnWritesTheEntryOffRemovesIt) {
  auto before = openAtLogin(options);
  ASSERT_TRUE(before);
  EXPECT_FALSE(*before);

  ASSERT_TRUE(setOpenAtLogin(true, options));
  EXPECT_EQ(readFile(entryPath()),
            "[Desktop Entry]\nType=Application\nName=沃恩加速器\nExec=\"/opt/vorn app/vornapp\" --autostart\n");
  struct stat st{};
  ASSERT_EQ(::stat(entryPath().c_str(), &st), 0);
  // Mode 0644 is expected exactly, whatever umask the test runs under.
  EXPECT_EQ(st.st_mode & 0777, 0644u);
  auto on = openAtLogin(options);
  ASSERT_TRUE(on);
  EXPECT_TRUE(*on);
  ASSERT_TRUE(setOpenAtLogin(true, options));  // again: replaced, not duplicated
  // Counts every name in the folder, so a leftover temporary file would fail here too.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir / "config/autostart"), {}), 1);

  ASSERT_TRUE(setOpenAtLogin(false, options));
  EXPECT_FALSE(std::filesystem::exists(entryPath()));
  EXPECT_TRUE(setOpenAtLogin(false, options));  // nothing to remove is no error
  EXPECT_FALSE(*openAtLogin(options));
}

TEST_F(AutostartTest, WithoutXdgConfigHomeTheEntryGoesUnderHome) {
  env.vars.erase("XDG_CONFIG_HOME");
  env.vars["HOME"] = dir / "home";
  ASSERT_TRUE(setOpenAtLogin(true, options));
  EXPECT_TRUE(std::filesystem::exists(dir / "home/.config/autostart/com.vornlumen.main.desktop"));
}

TEST_F(AutostartTest, DesktopTurnedOffIsNotOn) {
  for (const char* extra : {"Hidden=true\n", "X-GNOME-Autostart-enabled=false\n"}) {
    // Appending works because the entry ends with a newline and its only group is still open.
    writeFile(entryPath(), desktopEntry("/usr/bin/vornapp") + extra);
    auto on = openAtLogin(options);
    ASSERT_TRUE(on);
    EXPECT_FALSE(*on) << extra;
  }
  // The same key in another group must not switch the entry off.
  writeFile(entryPath(), desktopEntry("/usr/bin/vornapp") + "[Other]\nHidden=true\n");
  EXPECT_TRUE(*openAtLogin(options));
}

// The paths cover quotes, dollar signs, backticks, backslashes, percent signs, line breaks, shell
// characters and non-ASCII names.
TEST_F(AutostartTest, ExecQuotesAnyPathSoItReadsBackTheSame) {
  for (std::string path : {"/usr/bin/vornapp", "/home/a b/vorn\"app", "/x/$HOME/`id`", "/x/back\\slash",
                           "/x/100%/%f", "/x/new\nline\ttab", "/x/;&|<>*?#()~'", "/x/沃恩/加速器"}) {
    SCOPED_TRACE(path);
    std::string entry = desktopEntry(path);
    std::string exec = execLine(entry);
    // A raw newline would end the Exec line early and turn the rest into a line of its own.
    EXPECT_EQ(exec.find('\n'), std::string::npos);
    EXPECT_EQ(parseExec(exec), (std::vector<std::string>{path, "--autostart"}));
  }
  // The bell character is 0x07, a control character with no escape here, so setOpenAtLogin refuses
  // it.
  options.executable = std::string("/x/bell\a");
  EXPECT_FALSE(setOpenAtLogin(true, options));
}

TEST(Autostart, MarkerArgumentTellsAStartAtLogin) {
  EXPECT_TRUE(startedAtLogin(std::vector<std::string>{"--autostart"}));
  EXPECT_TRUE(startedAtLogin(std::vector<std::string>{"x", "--autostart"}));
  EXPECT_FALSE(startedAtLogin(std::vector<std::string>{}));
  // Near matches do not count: a value attached, a single dash, other letter case.
  EXPECT_FALSE(startedAtLogin(std::vector<std::string>{"--autostart=1", "-autostart", "--AUTOSTART"}));
}

TEST(Autostart, OwnExecutableIsThisProgram) {
  auto exe = ownExecutable();
  ASSERT_TRUE(exe);
  // equivalent compares the files themselves, so the two paths may be spelled differently.
  EXPECT_TRUE(std::filesystem::equivalent(*exe, "/proc/self/exe"));
}

}  // namespace
}  // namespace host
