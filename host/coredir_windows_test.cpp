// Folder ownership on Windows, as far as Wine shows it. Wine gives every process an elevated token
// and keeps no owner but the process's user on files (setting another owner is accepted and dropped),
// so a folder of another account cannot be made here: the copy-back path runs for a plain user whose
// SID differs from the folder's owner. A copy that fails half-way (coredir_test.cpp) needs a file
// this process cannot read, which Wine running as root cannot give; that case stays Linux-only.
#include <windows.h>

#include <gtest/gtest.h>

#include "host/coredir.h"
#include "host/testutil.h"

namespace host {
namespace {

namespace fs = std::filesystem;
using testing::folderNames;
using testing::readFile;
using testing::TempDir;
using testing::writeFile;

// The file system's identity of a folder: a folder made anew has another one.
unsigned long long folderId(const std::string& dir) {
  HANDLE h = CreateFileW(widen(dir).c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                         nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  EXPECT_NE(h, INVALID_HANDLE_VALUE) << dir;
  BY_HANDLE_FILE_INFORMATION info{};
  EXPECT_TRUE(GetFileInformationByHandle(h, &info));
  CloseHandle(h);
  return (static_cast<unsigned long long>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
}

constexpr const char* kAdministrators = "S-1-5-32-544";

class CoreDirWindows : public ::testing::Test {
 protected:
  CoreDirWindows() : core(tmp / "CoreData") {
    writeFile(core + "\\config.json", "{\"a\":1}");
    writeFile(core + "\\cache\\geo\\geoip.dat", std::string(100000, 'g'));
    writeFile(core + "\\empty.txt", "");
    writeFile(core + "\\规则\\直连.txt", "cn");
    fs::create_directories(fsPath(core + "\\logs"));
  }
  TempDir tmp;
  std::string core;
};

TEST_F(CoreDirWindows, TheUserIsTheTokenSidAndOwnsWhatItMakes) {
  auto user = currentUser();
  ASSERT_TRUE(user) << user.error().Text();
  EXPECT_EQ(user->id.rfind("S-1-5-", 0), 0u) << user->id;
  auto owner = folderOwner(core);
  ASSERT_TRUE(owner) << owner.error().Text();
  ASSERT_TRUE(*owner);
  // An elevated process makes folders for the Administrators group on Windows (Wine: for the user).
  if (user->elevated)
    EXPECT_TRUE(**owner == user->id || **owner == kAdministrators) << **owner;
  else
    EXPECT_EQ(**owner, user->id);

  auto missing = folderOwner(tmp / "missing");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().Text().rfind("read owner of ", 0), 0u) << missing.error().Text();
}

TEST_F(CoreDirWindows, AFolderOfTheUserOrAnElevatedRunIsLeftAlone) {
  unsigned long long id = folderId(core);
  std::string owner = folderOwner(core).value().value();
  ASSERT_TRUE(ownCoreDir(core, User{false, owner}));
  ASSERT_TRUE(ownCoreDir(core, User{true, kAdministrators}));
  ASSERT_TRUE(ownCoreDir(core));  // the process's own user
  EXPECT_EQ(folderId(core), id);
  EXPECT_EQ(folderNames(tmp.path()), std::vector<std::string>{"CoreData"});
}

TEST_F(CoreDirWindows, AFolderOfAnotherAccountIsCopiedBackWithNoOldCopyLeft) {
  unsigned long long id = folderId(core);
  User plainUser{false, "S-1-5-21-1-2-3-1001"};
  ASSERT_NE(folderOwner(core).value().value(), plainUser.id);

  auto r = ownCoreDir(core, plainUser);
  ASSERT_TRUE(r) << r.error().Text();
  EXPECT_NE(folderId(core), id);  // made anew
  EXPECT_EQ(folderNames(tmp.path()), std::vector<std::string>{"CoreData"});  // no ".old-" folder
  EXPECT_EQ(folderNames(core), (std::vector<std::string>{"cache", "config.json", "empty.txt", "logs", "规则"}));
  EXPECT_EQ(readFile(core + "\\config.json"), "{\"a\":1}");
  EXPECT_EQ(readFile(core + "\\cache\\geo\\geoip.dat"), std::string(100000, 'g'));
  EXPECT_EQ(readFile(core + "\\empty.txt"), "");
  EXPECT_EQ(readFile(core + "\\规则\\直连.txt"), "cn");
  EXPECT_TRUE(fs::is_directory(fsPath(core + "\\logs")));
}

TEST_F(CoreDirWindows, AMissingFolderIsAnErrorAndNothingIsMade) {
  EXPECT_FALSE(ownCoreDir(tmp / "missing", User{false, "S-1-5-21-1-2-3-1001"}));
  EXPECT_FALSE(fs::exists(fsPath(tmp / "missing")));
}

}  // namespace
}  // namespace host
