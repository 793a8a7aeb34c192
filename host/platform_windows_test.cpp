// The Windows side of the platform layer: UTF-8 at the Win32 border, the known roaming folder.
#include <windows.h>

#include <gtest/gtest.h>
#include <stdlib.h>

#include "host/platform.h"
#include "host/testutil.h"

namespace host {
namespace {

namespace fs = std::filesystem;

// Each pair is checked in both directions, as plain strings and as filesystem paths, so the two
// routes cannot drift apart. The last one, U+1F680, takes four UTF-8 bytes and two UTF-16 units.
TEST(PlatformWindows, Utf8AndUtf16MeetAtTheBorder) {
  struct Case {
    std::string utf8;
    std::wstring wide;
  } cases[] = {
      {"", L""},
      {"vornapp", L"vornapp"},
      {"沃恩加速器", L"\u6c83\u6069\u52a0\u901f\u5668"},
      {"C:\\Users\\李伟\\AppData", L"C:\\Users\\\u674e\u4f1f\\AppData"},
      {"\xf0\x9f\x9a\x80", L"\xd83d\xde80"},  // outside the basic plane: a surrogate pair
  };
  for (const auto& c : cases) {
    EXPECT_EQ(widen(c.utf8), c.wide) << c.utf8;
    EXPECT_EQ(narrow(c.wide), c.utf8) << c.utf8;
    EXPECT_EQ(fsPath(c.utf8).wstring(), c.wide) << c.utf8;
    EXPECT_EQ(pathText(fs::path(c.wide)), c.utf8) << c.utf8;
  }
}

TEST(PlatformWindows, EnvironmentIsReadAsUtf8) {
  // Written through the runtime because systemEnv reads the runtime's copy.
  ASSERT_EQ(_wputenv_s(L"VORN_TEST_FOLDER", L"D:\\\u6c83\u6069"), 0);
  EXPECT_EQ(systemEnv()("VORN_TEST_FOLDER"), "D:\\沃恩");
  EXPECT_EQ(systemEnv()("VORN_TEST_UNSET_VARIABLE"), "");
}

// The fake environment points APPDATA elsewhere; a roamingDir that followed it would return that
// path and fail here.
TEST(PlatformWindows, RoamingFolderIsTheKnownFolderWhateverTheEnvironment) {
  testing::FakeEnv env;
  env.vars = {{"APPDATA", "Z:\\elsewhere"}, {"XDG_CONFIG_HOME", "/tmp/x"}};
  auto dir = roamingDir(env.env());
  ASSERT_TRUE(dir) << dir.error().Text();
  EXPECT_NE(*dir, "Z:\\elsewhere");
  EXPECT_TRUE(fs::is_directory(fsPath(*dir))) << *dir;
  EXPECT_TRUE(fsPath(*dir).is_absolute()) << *dir;
}

TEST(PlatformWindows, MakeDirsMakesEveryParentAndRefusesAFile) {
  testing::TempDir tmp;
  std::string deep = tmp / "沃恩加速器/CoreData/缓存";
  ASSERT_TRUE(makeDirs(deep, 0755));
  // Asked of Win32 with the widened name, so a folder created under garbled characters would not
  // be found.
  DWORD attrs = GetFileAttributesW(widen(deep).c_str());
  ASSERT_NE(attrs, INVALID_FILE_ATTRIBUTES);
  EXPECT_TRUE(attrs & FILE_ATTRIBUTE_DIRECTORY);
  EXPECT_TRUE(makeDirs(deep, 0755));  // already there

  testing::writeFile(tmp / "file", "x");
  // A file stands where a parent directory is needed, so creation must fail, and the text must
  // start with the operation.
  auto r = makeDirs(tmp / "file/sub", 0755);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Text().rfind("mkdir ", 0), 0u) << r.error().Text();
}

}  // namespace
}  // namespace host
