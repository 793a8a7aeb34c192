/*
 * Runs ownCoreDir on a real folder tree in a temporary directory and checks what is left on disk.
 * The fixture builds the tree, and the tests cover the folder left alone, the rebuild, a missing
 * folder and a copy that fails half-way. Users are passed in by hand, so a test can claim to be
 * another account or not elevated whatever the process really is. Where real ownership matters,
 * the tests branch on whether they run as root.
 */
#include "host/coredir.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "host/testutil.h"

namespace host {
namespace {

namespace fs = std::filesystem;
using testing::readFile;
using testing::TempDir;
using testing::writeFile;

// Sorted because a directory is listed in no particular order, while the tests compare whole
// lists.
std::vector<std::string> entries(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

// lstat gives the owner of a link itself, not of its target.
uid_t ownerUid(const std::string& path) {
  struct stat st{};
  EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
  return st.st_uid;
}

class CoreDirTest : public ::testing::Test {
 protected:
  // Each entry exercises one path of the copy: 100000 bytes exceed the 64 KiB buffer on Linux, so
  // a full read of 65536 leaves 34464 for another; empty.txt ends at the first read; logs is a
  // directory with nothing in it; link must be skipped.
  CoreDirTest() : core(tmp / "CoreData") {
    writeFile(core + "/config.json", "{\"a\":1}");
    writeFile(core + "/cache/geo/geoip.dat", std::string(100000, 'g'));
    writeFile(core + "/empty.txt", "");
    fs::create_directories(core + "/logs");
    fs::create_symlink("/etc/hostname", core + "/link");
  }
  std::string owner() { return std::to_string(ownerUid(core)); }

  // Declared before core, because members are initialised in this order and core is built from
  // tmp.
  TempDir tmp;
  std::string core;
};

TEST_F(CoreDirTest, AFolderOfTheCurrentUserOrAnElevatedRunIsLeftAlone) {
  struct stat st0{};
  ::stat(core.c_str(), &st0);
  // The first user matches by id alone; the second has a made-up id, so elevation has to be
  // enough.
  for (User u : {User{false, owner()}, User{true, "12345"}}) {
    ASSERT_TRUE(ownCoreDir(core, u));
    struct stat st{};
    ::stat(core.c_str(), &st);
    EXPECT_EQ(st.st_ino, st0.st_ino);  // the very same folder, not a copy
    EXPECT_EQ(entries(tmp.path()), std::vector<std::string>{"CoreData"});
  }
}

TEST_F(CoreDirTest, AFolderOfAnotherAccountIsCopiedBackWithNoOldCopyLeft) {
  // An elevated run left the folder to another account; this run is that account's plain user.
  bool root = ::geteuid() == 0;
  // Giving files to another uid needs root. Otherwise the folder keeps its owner, and the claimed
  // user is made a different one instead.
  if (root) {
    // The iterator does not yield core itself, hence the separate chown below. lchown changes the
    // link rather than the file it points to.
    for (const auto& e : fs::recursive_directory_iterator(core))
      ASSERT_EQ(::lchown(e.path().c_str(), 65534, 65534), 0) << e.path();
    ASSERT_EQ(::chown(core.c_str(), 65534, 65534), 0);
  }
  // Elevated is false even when the process is root, or ownCoreDir would return before comparing
  // owners.
  User plainUser{false, root ? "1000" : std::to_string(::geteuid() + 1)};
  ASSERT_NE(owner(), plainUser.id);

  auto r = ownCoreDir(core, plainUser);
  ASSERT_TRUE(r) << r.error().Text();

  EXPECT_EQ(entries(tmp.path()), std::vector<std::string>{"CoreData"});  // no ".old-" folder
  EXPECT_EQ(entries(core), (std::vector<std::string>{"cache", "config.json", "empty.txt", "logs"}));  // no link
  EXPECT_EQ(readFile(core + "/config.json"), "{\"a\":1}");
  EXPECT_EQ(readFile(core + "/cache/geo/geoip.dat"), std::string(100000, 'g'));
  EXPECT_EQ(readFile(core + "/empty.txt"), "");
  EXPECT_TRUE(fs::is_directory(core + "/logs"));
  // Everything now belongs to whoever made the copies: the process itself.
  for (const auto& p : {core, core + "/config.json", core + "/cache/geo", core + "/cache/geo/geoip.dat"})
    EXPECT_EQ(ownerUid(p), ::geteuid()) << p;
  // This is 0644, which a umask such as 022 leaves unchanged.
  EXPECT_EQ(fs::status(core + "/config.json").permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read);
}

TEST_F(CoreDirTest, AMissingFolderIsAnErrorAndNothingIsMade) {
  // Reading the owner fails first, before anything is renamed or made.
  auto r = ownCoreDir(tmp / "missing", User{false, "1000"});
  EXPECT_FALSE(r);
  EXPECT_FALSE(fs::exists(tmp / "missing"));
}

// A file that cannot be read stops the copy; the aside folder must then hold everything.
// Returns what went wrong, or "" when all is as it should be.
std::string copyFailureKeepsOldCopy(const std::string& dir, const std::string& core) {
  // Mode 0 stops the file from being opened but not the folder from being renamed, so the failure
  // comes during the copy back. This holds only for a process that is not root.
  if (::chmod((core + "/config.json").c_str(), 0) != 0) return "chmod failed";
  auto r = ownCoreDir(core, User{false, std::to_string(::geteuid() + 1)});
  if (r) return "copying an unreadable file succeeded";
  // A find result of 0 means the text starts with this prefix, which ownCoreDir adds to copyBack's
  // error.
  if (r.error().Text().find("copy " + core + ".old-") != 0) return "unexpected error: " + r.error().Text();
  auto names = entries(dir);
  // The partly filled new folder stays too, so two names are expected. CoreData sorts before the
  // longer CoreData.old- name, which makes names[1] the aside folder.
  if (names.size() != 2 || names[1].find("CoreData.old-") != 0) return "no aside folder left";
  std::string aside = dir + "/" + names[1];
  if (readFile(aside + "/cache/geo/geoip.dat") != std::string(100000, 'g')) return "aside folder lost data";
  ::chmod((aside + "/config.json").c_str(), 0600);
  if (readFile(aside + "/config.json") != "{\"a\":1}") return "aside folder lost config.json";
  return "";
}

// In the child, the temporary directory changes hands as well, because renaming CoreData needs
// write access to its parent. setgid comes before setuid, since a process that has given up root
// can no longer switch to that group.
TEST_F(CoreDirTest, CopyingBackThatFailsKeepsTheOldCopy) {
  if (::geteuid() != 0) {
    EXPECT_EQ(copyFailureKeepsOldCopy(tmp.path(), core), "");
    return;
  }
  // Root reads every file, so the copy runs as an unprivileged user in a child process.
  EXPECT_EXIT(
      {
        for (const auto& e : fs::recursive_directory_iterator(tmp.path()))
          (void)::lchown(e.path().c_str(), 65534, 65534);
        (void)::chown(tmp.path().c_str(), 65534, 65534);
        if (::setgid(65534) != 0 || ::setuid(65534) != 0) {
          std::fprintf(stderr, "cannot become uid 65534\n");
          // _Exit skips destructors and exit handlers, so the child does not run the fixture's
          // cleanup, which belongs to the parent. Codes 1 and 2 both fail the expected 0.
          std::_Exit(2);
        }
        std::string what = copyFailureKeepsOldCopy(tmp.path(), core);
        std::fprintf(stderr, "%s\n", what.c_str());
        std::_Exit(what.empty() ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace host
