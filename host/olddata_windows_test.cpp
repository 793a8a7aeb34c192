// The older client's leftovers on Windows, with the folder variables pointed into a private folder.
// The roaming folder is the known folder RoamingAppData, which no variable moves, so its two
// leftovers are only named here, never made: removing them is shown by olddata_test.cpp on Linux.
#include <gtest/gtest.h>

#include "host/olddata.h"
#include "host/testutil.h"

namespace host {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;
using testing::writeFile;

class OldDataWindows : public ::testing::Test {
 protected:
  OldDataWindows() {
    env.vars = {{"LOCALAPPDATA", tmp / "local"},
                {"ProgramW6432", tmp / "Program Files"},
                {"ProgramFiles", tmp / "Program Files"},
                {"ProgramFiles(x86)", tmp / "Program Files (x86)"}};
    writeFile(tmp / "local/vornapp/cache.db", "old cache");
    writeFile(tmp / "local/vornapp/logs/run.log", "old log");
  }
  bool exists(const std::string& rel) { return fs::exists(fs::symlink_status(fsPath(tmp / rel))); }

  TempDir tmp;
  testing::FakeEnv env;
};

TEST_F(OldDataWindows, LeftoverFoldersAreNamedInOrder) {
  std::string roaming = roamingDir(env.env()).value();
  EXPECT_EQ(oldUserData(env.env()),
            (std::vector<std::string>{tmp / "local/vornapp", roaming + "\\com.vornlumen\\沃恩加速器",
                                      roaming + "\\vornapp\\logs"}));
}

TEST_F(OldDataWindows, EverythingStaysWhileTheOldClientIsInstalled) {
  for (const char* exe : {"Program Files/vornapp/vornapp.exe", "Program Files (x86)/vornapp/vornapp.exe",
                          "local/Programs/vornapp/vornapp.exe"}) {
    SCOPED_TRACE(exe);
    writeFile(tmp / exe, "MZ");
    EXPECT_TRUE(oldClientInstalled(env.env()));
    cleanOldUserData(env.env());
    EXPECT_TRUE(exists("local/vornapp/cache.db"));
    fs::remove(fsPath(tmp / exe));
  }
}

TEST_F(OldDataWindows, WithoutTheOldClientItsLocalFolderGoes) {
  ASSERT_FALSE(oldClientInstalled(env.env()));
  cleanOldUserData(env.env());
  EXPECT_FALSE(exists("local/vornapp"));
  EXPECT_TRUE(exists("local"));
}

}  // namespace
}  // namespace host
