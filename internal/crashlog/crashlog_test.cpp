/*
 * Checks the log from the outside: a forked child calls Open and writes or crashes, then the
 * parent decodes its wait status and reads the file it left behind. The fixture gives each test
 * its own directory and removes it afterwards.
 */
#include "internal/crashlog/crashlog.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace internal::crashlog {
namespace {

namespace fs = std::filesystem;

std::string readFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Open replaces the process's standard error, so every case runs in a child process.
int inChild(const std::function<void()>& body) {
  pid_t pid = fork();
  if (pid == 0) {
    // A body that returns counts as success; one that calls _exit itself reports its own code.
    // _exit keeps the child from running the parent's exit handlers and the remaining tests.
    body();
    _exit(0);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return status;
}

class CrashLog : public ::testing::Test {
 protected:
  // Process id and test name keep parallel runs apart. file is initialized from dir, so dir must
  // stay declared first.
  fs::path dir = fs::temp_directory_path() / ("crashlog-" + std::to_string(getpid()) + "-" +
                                               ::testing::UnitTest::GetInstance()->current_test_info()->name());
  fs::path file = dir / "crash.log";
  void SetUp() override { fs::create_directories(dir); }
  void TearDown() override { fs::remove_all(dir); }
};

TEST_F(CrashLog, HeaderAndStandardError) {
  EXPECT_EQ(Header("app 1.1.26", 0, 42).substr(0, 4), "=== ");
  EXPECT_NE(Header("app 1.1.26", 0, 42).find(" app 1.1.26 pid 42"), std::string::npos);
  int status = inChild([&] {
    if (!Open(file.string(), "app 1.1.26")) _exit(3);
    fputs("to stderr\n", stderr);
    fflush(stderr);
  });
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  std::string text = readFile(file);
  EXPECT_EQ(text.rfind("=== ", 0), 0u);
  EXPECT_NE(text.find(" app 1.1.26 pid "), std::string::npos);
  // The leading newline proves that the header ends its own line.
  EXPECT_NE(text.find("\nto stderr\n"), std::string::npos);
  // The time is local year-month-day hours:minutes:seconds.
  EXPECT_EQ(text[8], '-');
  // "=== " fills offsets 0 to 3 and the year 4 to 7, so the dashes fall on 8 and 11 and the first
  // colon on 17.
  EXPECT_EQ(text[11], '-');
  EXPECT_EQ(text[17], ':');
}

TEST_F(CrashLog, OneMebibyteIsKeptOneMoreIsEmptied) {
  for (long long size : {kMaxBytes, kMaxBytes + 1}) {
    { std::ofstream(file, std::ios::binary) << std::string(static_cast<size_t>(size), 'x'); }
    inChild([&] { (void)Open(file.string(), "app t"); });
    std::string text = readFile(file);
    if (size == kMaxBytes) {
      EXPECT_EQ(text.substr(0, static_cast<size_t>(size)), std::string(static_cast<size_t>(size), 'x'));
      // The filler holds no "=", so the first match is the new header, directly after the kept
      // bytes.
      EXPECT_EQ(text.find("===", 0), static_cast<size_t>(size));
    } else {
      EXPECT_EQ(text.rfind("=== ", 0), 0u) << "an oversized log is emptied first";
      EXPECT_LT(text.size(), 200u);
    }
  }
}

TEST_F(CrashLog, FatalSignalWritesAStack) {
  int status = inChild([&] {
    (void)Open(file.string(), "helper t");
    raise(SIGSEGV);
  });
  // The handler must end the child by the same signal, not by a normal exit.
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGSEGV);
  std::string text = readFile(file);
  EXPECT_NE(text.find("fatal error: SIGSEGV"), std::string::npos) << text;
  EXPECT_NE(text.find("stack of the crashing thread:"), std::string::npos);
}

TEST_F(CrashLog, UnwritablePathIsAnError) {
  // Needs no child: opening fails on the missing directory, before standard error is touched.
  EXPECT_FALSE(Open((dir / "missing" / "crash.log").string(), "app t"));
}

}  // namespace
}  // namespace internal::crashlog
