/*
 * Runs UniqueHandle on real pipe descriptors to see when they are closed, and compares the error
 * texts with strerror.
 */
#include "internal/system.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

namespace internal {
namespace {

// fcntl with F_GETFD changes nothing and fails on a closed descriptor. The system may give the
// number out again, so the tests ask before opening anything else.
bool isOpen(int fd) { return ::fcntl(fd, F_GETFD) != -1; }

TEST(UniqueHandle, ClosesWhatItOwns) {
  int p[2];
  ASSERT_EQ(::pipe(p), 0);
  ::close(p[1]);
  {
    UniqueHandle h(p[0]);
    EXPECT_TRUE(h.valid());
    EXPECT_EQ(h.get(), p[0]);
  }
  EXPECT_FALSE(isOpen(p[0]));
}

TEST(UniqueHandle, ReleaseAndReset) {
  int p[2];
  ASSERT_EQ(::pipe(p), 0);
  UniqueHandle h(p[0]);
  h.reset(p[1]);  // closes the first, owns the second
  EXPECT_FALSE(isOpen(p[0]));
  EXPECT_EQ(h.get(), p[1]);
  int kept = h.release();
  EXPECT_FALSE(h.valid());
  EXPECT_EQ(h.get(), -1);
  // After release the object owns nothing, so this reset must leave kept open; the test closes it
  // by hand.
  h.reset();
  EXPECT_TRUE(isOpen(kept));
  ::close(kept);
}

TEST(UniqueHandle, NegativeIsNone) {
  for (int fd : {-1, -2}) {
    UniqueHandle h(fd);
    EXPECT_FALSE(h.valid()) << fd;
  }
  EXPECT_FALSE(UniqueHandle().valid());
}

TEST(OsError, Texts) {
  struct Case {
    std::string_view what;
    int code;
  } cases[] = {{"open /x", ENOENT}, {"pipe ", EMFILE}, {"", EACCES}, {"read", 0}, {"odd", 99999}};
  for (const auto& c : cases) {
    const std::string want = std::strerror(c.code);  // copied: the next call may reuse its buffer
    EXPECT_EQ(OsErrorText(c.code), want) << c.code;
    EXPECT_EQ(OsFailure(c.what, c.code).Text(), std::string(c.what) + ": " + want) << c.code;
  }
}

}  // namespace
}  // namespace internal
