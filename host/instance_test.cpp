// The single-instance lock inside one process: a second Acquire meets the first as another process
// would (the lock is per open file or pipe, not per process).
#include "host/instance.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

#include "host/testutil.h"

namespace host {
namespace {

using testing::FakeEnv;
using testing::TempDir;

// Collects the lists a handler receives and the thread each came on.
struct Received {
  std::mutex mu;
  std::condition_variable cv;
  std::vector<std::vector<std::string>> lists;
  std::vector<std::thread::id> threads;

  InstanceLock::Handler handler() {
    return [this](std::vector<std::string> args) {
      std::lock_guard l(mu);
      lists.push_back(std::move(args));
      threads.push_back(std::this_thread::get_id());
      cv.notify_all();
    };
  }
  bool waitFor(size_t n) {
    std::unique_lock l(mu);
    return cv.wait_for(l, std::chrono::seconds(10), [&] { return lists.size() >= n; });
  }
};

class InstanceTest : public ::testing::Test {
 protected:
  InstanceTest() {
#ifndef _WIN32
    env.vars["XDG_RUNTIME_DIR"] = dir.path();
#endif
    options.env = env.env();
  }
  // A name of its own per test, as the Windows pipe is not in any folder.
  std::string name() const { return std::string("vorn-test-") + ::testing::UnitTest::GetInstance()->current_test_info()->name(); }

  TempDir dir;
  FakeEnv env;
  InstanceOptions options;
};

TEST_F(InstanceTest, FirstHoldsLaterOnesHandTheirArgumentsOver) {
  auto first = InstanceLock::Acquire(name(), {"first"}, options);
  ASSERT_TRUE(first) << first.error().Text();
  ASSERT_TRUE((*first)->held());

  // Lists that come before a handler is set wait for it, and come first.
  std::vector<std::string> early = {"--flag", "two words", "中文", ""};
  auto second = InstanceLock::Acquire(name(), early, options);
  ASSERT_TRUE(second) << second.error().Text();
  EXPECT_FALSE((*second)->held());

  Received got;
  (*first)->onSecondInstance(got.handler());
  ASSERT_TRUE(got.waitFor(1));
  auto third = InstanceLock::Acquire(name(), {"--quit"}, options);
  ASSERT_TRUE(third) << third.error().Text();
  EXPECT_FALSE((*third)->held());
  ASSERT_TRUE(got.waitFor(2));
  std::lock_guard l(got.mu);
  EXPECT_EQ(got.lists, (std::vector<std::vector<std::string>>{early, {"--quit"}}));
  EXPECT_NE(got.threads[1], std::this_thread::get_id());  // later lists come on the lock's thread
}

TEST_F(InstanceTest, GivingTheLockUpLetsTheNextStartHoldIt) {
  {
    auto first = InstanceLock::Acquire(name(), {}, options);
    ASSERT_TRUE(first && (*first)->held());
  }
  auto next = InstanceLock::Acquire(name(), {}, options);
  ASSERT_TRUE(next) << next.error().Text();
  EXPECT_TRUE((*next)->held());
}

TEST(InstanceArgs, TravelAsOneJsonList) {
  EXPECT_EQ(encodeArgs({}), "[]");
  EXPECT_EQ(encodeArgs({"a b", "\"q\"", "\n"}), R"(["a b","\"q\"","\n"])");
  auto back = decodeArgs(encodeArgs({"x", "中文", ""}));
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, (std::vector<std::string>{"x", "中文", ""}));
  for (const char* bad : {"", "{}", R"(["a",1])", R"(["a",null])", "[", "\"a\""}) EXPECT_FALSE(decodeArgs(bad)) << bad;
}

}  // namespace
}  // namespace host
