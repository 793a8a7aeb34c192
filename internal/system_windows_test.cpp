/*
 * Runs UniqueHandle on real event objects to see when they are closed, and checks that known error
 * codes give trimmed text while an unknown one gives its number.
 */
#include <windows.h>

#include <gtest/gtest.h>

#include "internal/system.h"

namespace internal {
namespace {

// The call fails for a handle that is closed. Handle values can be reused, so the tests ask before
// creating another object.
bool isOpen(HANDLE h) {
  DWORD flags = 0;
  return GetHandleInformation(h, &flags) != 0;
}

TEST(UniqueHandle, ClosesWhatItOwns) {
  HANDLE e = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  ASSERT_NE(e, nullptr);
  {
    UniqueHandle h(e);
    EXPECT_TRUE(h.valid());
    EXPECT_EQ(h.get(), e);
  }
  EXPECT_FALSE(isOpen(e));
}

TEST(UniqueHandle, ReleaseAndReset) {
  HANDLE a = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  HANDLE b = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  UniqueHandle h(a);
  h.reset(b);
  EXPECT_FALSE(isOpen(a));
  HANDLE kept = h.release();
  EXPECT_EQ(kept, b);
  EXPECT_FALSE(h.valid());
  // After release there is nothing to close, so kept must survive this reset.
  h.reset();
  EXPECT_TRUE(isOpen(kept));
  CloseHandle(kept);
}

TEST(UniqueHandle, NullAndInvalidAreNone) {
  for (HANDLE v : {HANDLE(nullptr), INVALID_HANDLE_VALUE}) {
    UniqueHandle h(v);
    EXPECT_FALSE(h.valid());
  }  // and closing them is never tried
}

TEST(OsError, Texts) {
  struct Case {
    DWORD code;
    // Known codes are checked by shape, not wording, since the system's language decides the text.
    bool known;
  } cases[] = {{ERROR_FILE_NOT_FOUND, true}, {ERROR_ACCESS_DENIED, true}, {0xDEADBEEF, false}};
  for (const auto& c : cases) {
    std::string text = OsErrorText(c.code);
    ASSERT_FALSE(text.empty());
    if (c.known) {
      EXPECT_EQ(OsMessage(c.code), text);
      EXPECT_NE(text.back(), '.') << text;
      EXPECT_EQ(text.find_first_of("\r\n"), std::string::npos) << text;
    } else {
      EXPECT_EQ(OsMessage(c.code), "");
      // The code is unsigned, so 0xDEADBEEF prints as 3735928559 and not as a negative number.
      EXPECT_EQ(text, "error 3735928559");
    }
    EXPECT_EQ(OsFailure("open x", c.code).Text(), "open x: " + text);
  }
  // A module that is not loaded: the system's table still answers.
  EXPECT_EQ(OsMessage(ERROR_FILE_NOT_FOUND, L"no-such-module.dll"), OsMessage(ERROR_FILE_NOT_FOUND));
}

}  // namespace
}  // namespace internal
