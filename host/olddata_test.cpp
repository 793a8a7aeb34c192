#include "host/olddata.h"

#include <gtest/gtest.h>

#include "host/testutil.h"

namespace host {
namespace {

namespace fs = std::filesystem;
using testing::readFile;
using testing::TempDir;
using testing::writeFile;

class OldDataTest : public ::testing::Test {
 protected:
  OldDataTest() {
    env.vars = {{"XDG_CONFIG_HOME", tmp / "roaming"},
                {"LOCALAPPDATA", tmp / "local"},
                {"ProgramW6432", tmp / "pf64"},
                {"ProgramFiles", tmp / "pf"},
                {"ProgramFiles(x86)", tmp / "pf86"}};
    writeFile(tmp / "local/vornapp/cache.db", "old cache");
    writeFile(tmp / "roaming/com.vornlumen/沃恩加速器/state.json", "old state");
    writeFile(tmp / "roaming/vornapp/logs/run.log", "old log");
    writeFile(tmp / "roaming/vornapp/prefs.json", "{}");  // ours: never touched
  }
  bool exists(const std::string& rel) { return fs::exists(fs::symlink_status(tmp / rel)); }

  TempDir tmp;
  testing::FakeEnv env;
};

TEST_F(OldDataTest, LeftoverFoldersAreNamedInOrder) {
  EXPECT_EQ(oldUserData(env.env()),
            (std::vector<std::string>{tmp / "local/vornapp", tmp / "roaming/com.vornlumen/沃恩加速器",
                                      tmp / "roaming/vornapp/logs"}));
  env.vars.erase("LOCALAPPDATA");
  EXPECT_EQ(oldUserData(env.env()).size(), 2u);
}

TEST_F(OldDataTest, EverythingStaysWhileTheOldClientIsInstalled) {
  for (const char* exe : {"pf64/vornapp/vornapp.exe", "pf/vornapp/vornapp.exe", "pf86/vornapp/vornapp.exe",
                          "local/Programs/vornapp/vornapp.exe"}) {
    SCOPED_TRACE(exe);
    writeFile(tmp / exe, "MZ");
    EXPECT_TRUE(oldClientInstalled(env.env()));
    cleanOldUserData(env.env());
    EXPECT_TRUE(exists("local/vornapp/cache.db"));
    EXPECT_TRUE(exists("roaming/com.vornlumen/沃恩加速器/state.json"));
    EXPECT_TRUE(exists("roaming/vornapp/logs/run.log"));
    fs::remove(tmp / exe);
  }
  // An unset variable is no place to look.
  writeFile(tmp / "pf86/vornapp/vornapp.exe", "MZ");
  env.vars.erase("ProgramFiles(x86)");
  EXPECT_FALSE(oldClientInstalled(env.env()));
}

TEST_F(OldDataTest, WithoutTheOldClientItsFoldersGo) {
  ASSERT_FALSE(oldClientInstalled(env.env()));
  cleanOldUserData(env.env());
  EXPECT_FALSE(exists("local/vornapp"));
  EXPECT_FALSE(exists("roaming/com.vornlumen"));  // empty now, so it goes too
  EXPECT_FALSE(exists("roaming/vornapp/logs"));
  EXPECT_EQ(readFile(tmp / "roaming/vornapp/prefs.json"), "{}");
  EXPECT_TRUE(exists("local"));
}

TEST_F(OldDataTest, ComVornlumenStaysWhileItHoldsSomethingElse) {
  writeFile(tmp / "roaming/com.vornlumen/other-app/data", "keep");
  cleanOldUserData(env.env());
  EXPECT_FALSE(exists("roaming/com.vornlumen/沃恩加速器"));
  EXPECT_EQ(readFile(tmp / "roaming/com.vornlumen/other-app/data"), "keep");
}

TEST_F(OldDataTest, ALinkNamedLikeALeftoverIsRemovedAsALink) {
  writeFile(tmp / "elsewhere/precious.txt", "keep me");
  writeFile(tmp / "elsewhere2/also.txt", "keep me too");
  fs::remove_all(tmp / "roaming/com.vornlumen/沃恩加速器");
  fs::remove_all(tmp / "roaming/vornapp/logs");
  fs::create_directory_symlink(tmp / "elsewhere", tmp / "roaming/com.vornlumen/沃恩加速器");
  fs::create_directory_symlink(tmp / "elsewhere2", tmp / "roaming/vornapp/logs");
  // A link inside a leftover folder is not followed either.
  fs::create_directory_symlink(tmp / "elsewhere", tmp / "local/vornapp/inner-link");

  cleanOldUserData(env.env());
  EXPECT_FALSE(exists("roaming/com.vornlumen/沃恩加速器"));
  EXPECT_FALSE(exists("roaming/vornapp/logs"));
  EXPECT_FALSE(exists("local/vornapp"));
  EXPECT_EQ(readFile(tmp / "elsewhere/precious.txt"), "keep me");
  EXPECT_EQ(readFile(tmp / "elsewhere2/also.txt"), "keep me too");
}

}  // namespace
}  // namespace host
