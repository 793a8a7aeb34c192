// The single-instance lock between real processes (host/testprobe.cpp is the other program).
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <set>

#include "host/instance.h"
#include "host/testproc.h"
#include "host/testutil.h"

namespace host {
namespace {

using testing::Child;
using testing::TempDir;

constexpr const char* kName = "com.vornlumen.main";

class InstanceProcessTest : public ::testing::Test {
 protected:
  InstanceProcessTest() {
    ::chmod(dir.path().c_str(), 0700);
    std::filesystem::create_directories(dir / "tmp");
    env = {{"XDG_RUNTIME_DIR", dir.path()}, {"TMPDIR", dir / "tmp"}};
  }

  std::unique_ptr<Child> start(std::vector<std::string> args, std::vector<std::string> before = {}) {
    std::vector<std::string> all = {"instance"};
    all.insert(all.end(), before.begin(), before.end());
    all.push_back(kName);
    all.insert(all.end(), args.begin(), args.end());
    auto c = std::make_unique<Child>(HOST_TESTPROBE, all, env);
    EXPECT_TRUE(c->started());
    return c;
  }
  // Starts the first instance and waits until it holds the lock.
  std::unique_ptr<Child> startHolder(std::vector<std::string> before = {}) {
    auto c = start({}, before);
    auto l = c->line();
    EXPECT_TRUE(l && l->starts_with("held ")) << l.value_or("(nothing)");
    return c;
  }
  // A later start: it must hand its arguments over and end with 0.
  void forward(std::vector<std::string> args) {
    auto c = start(args);
    EXPECT_EQ(c->line().value_or("(nothing)"), "forwarded");
    EXPECT_EQ(c->wait(), 0);
  }
  std::string socketPath() const { return dir / (std::string(kName) + ".sock"); }

  TempDir dir;
  std::map<std::string, std::string> env;
};

TEST_F(InstanceProcessTest, SecondStartHandsItsArgumentsToTheFirstAndQuitEndsIt) {
  auto first = startHolder();
  struct stat st{};
  ASSERT_EQ(::lstat(socketPath().c_str(), &st), 0);
  EXPECT_TRUE(S_ISSOCK(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  forward({"--flag", "two words", "中文"});
  EXPECT_EQ(first->line(), R"(["--flag","two words","中文"])");
  forward({"show"});
  EXPECT_EQ(first->line(), R"(["show"])");
  forward({"x", "--quit"});
  EXPECT_EQ(first->line(), R"(["x","--quit"])");
  EXPECT_EQ(first->wait(), 0);
  EXPECT_FALSE(std::filesystem::exists(socketPath()));  // removed on the way out

  auto next = startHolder();  // nobody holds it now
  forward({"--quit"});
  EXPECT_EQ(next->wait(), 0);
}

TEST_F(InstanceProcessTest, StaleSocketOfAKilledInstanceIsTakenOver) {
  auto first = startHolder();
  first->kill();
  ASSERT_TRUE(std::filesystem::exists(socketPath()));  // left behind

  auto second = startHolder();
  forward({"hello"});
  EXPECT_EQ(second->line(), R"(["hello"])");
  second->kill();

  // A socket file nobody listens on, and no one holding the lock.
  std::filesystem::remove(socketPath());
  int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", socketPath().c_str());
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ::close(fd);
  auto third = startHolder();
  forward({"--quit"});
  EXPECT_EQ(third->wait(), 0);
}

TEST_F(InstanceProcessTest, StartsAtTheSameMomentMakeExactlyOneHolder) {
  std::vector<std::unique_ptr<Child>> all;
  for (int i = 0; i < 6; i++) all.push_back(start({"n" + std::to_string(i)}));
  int held = 0;
  Child* holder = nullptr;
  std::set<std::string> expected;
  for (int i = 0; i < 6; i++) {
    auto l = all[i]->line();
    ASSERT_TRUE(l);
    if (l->starts_with("held ")) {
      held++;
      holder = all[i].get();
    } else {
      EXPECT_EQ(*l, "forwarded");
      expected.insert("[\"n" + std::to_string(i) + "\"]");
    }
  }
  ASSERT_EQ(held, 1);
  std::set<std::string> got;
  for (size_t i = 0; i < expected.size(); i++) got.insert(holder->line().value_or("(nothing)"));
  EXPECT_EQ(got, expected);
}

TEST_F(InstanceProcessTest, WithoutAPrivateRuntimeFolderAPrivateOneOfOursIsUsed) {
  std::filesystem::create_directories(dir / "open");
  ::chmod((dir / "open").c_str(), 0755);
  std::string own = dir / ("tmp/" + std::string(kName) + "-" + std::to_string(::geteuid()));
  for (const std::string& runtime : {std::string(""), dir / "open", std::string("relative")}) {
    SCOPED_TRACE(runtime);
    env = {{"XDG_RUNTIME_DIR", runtime}, {"TMPDIR", dir / "tmp"}};
    auto first = start({});
    EXPECT_EQ(first->line(), "held " + own + "/" + kName + ".sock");
    struct stat st{};
    ASSERT_EQ(::lstat(own.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    forward({"--quit"});
    EXPECT_EQ(first->wait(), 0);
  }

  // Our folder name taken by something open to others: refused, not used.
  std::filesystem::remove_all(own);
  std::filesystem::create_directories(own);
  ::chmod(own.c_str(), 0777);
  auto refused = start({});
  auto l = refused->line();
  ASSERT_TRUE(l);
  EXPECT_TRUE(l->starts_with("error: ") && l->find("open to other users") != std::string::npos) << *l;
  EXPECT_EQ(refused->wait(), 1);
}

TEST_F(InstanceProcessTest, AnotherUsersProcessIsNotObeyed) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to run a process as another user";
  constexpr uid_t other = 65534;
  ASSERT_EQ(::chown(dir.path().c_str(), other, other), 0);
  auto holder = startHolder({"--uid", std::to_string(other)});

  // Root may enter the other user's folder; a start of ours does not use it (it is not ours) ...
  auto ours = start({"--quit"});
  auto l = ours->line();
  ASSERT_TRUE(l);
  EXPECT_EQ(*l, "held " + dir / ("tmp/" + std::string(kName) + "-0/" + kName + ".sock"));
  ours->kill();

  // ... and a line sent straight to the other user's socket is dropped without an answer.
  int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  timeval limit{5, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", socketPath().c_str());
  ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  std::string line = "[\"--quit\"]\n";
  ::send(fd, line.data(), line.size(), MSG_NOSIGNAL);  // it may already have hung up on us
  char b;
  EXPECT_LE(::read(fd, &b, 1), 0);  // closed (or reset, as our line went unread)
  ::close(fd);
  EXPECT_FALSE(holder->line(std::chrono::milliseconds(200)));
  EXPECT_FALSE(holder->wait(std::chrono::milliseconds(0)));  // still running
}

}  // namespace
}  // namespace host
