#include "host/atomicfile.h"

#include <gtest/gtest.h>

#include "host/testutil.h"

namespace host {
namespace {

using testing::folderNames;
using testing::readFile;
using testing::TempDir;
using testing::writeFile;

TEST(AtomicFile, WritesAndReplacesWholeWithTheExactBytes) {
  TempDir tmp;
  std::string path = tmp / "偏好.json";
  const char raw[] = "line one\nline two\r\n\0 after a zero\n";
  std::string bytes(raw, sizeof raw - 1);
  // New file, a longer one, a shorter one (nothing of the longer may be left), an empty one.
  for (const std::string& data : {bytes, std::string(200000, 'x'), std::string("{}"), std::string()}) {
    auto r = writeFileAtomic(path, data, 0600);
    ASSERT_TRUE(r) << r.error().Text();
    EXPECT_EQ(readFile(path), data);  // binary: no line-end translation
    EXPECT_EQ(folderNames(tmp.path()), std::vector<std::string>{"偏好.json"});  // no temporary name left
  }
}

TEST(AtomicFile, AWriteThatCannotFinishLeavesWhatWasThere) {
  TempDir tmp;
  // The folder is missing: an error, and nothing is made.
  auto r = writeFileAtomic(tmp / "missing/prefs.json", "{}", 0600);
  EXPECT_FALSE(r);
  EXPECT_TRUE(folderNames(tmp.path()).empty());
  // A folder stands where the file goes: it stays as it was, and no temporary file is left.
  writeFile(tmp / "prefs.json/inside", "keep");
  r = writeFileAtomic(tmp / "prefs.json", "{}", 0600);
  EXPECT_FALSE(r);
  EXPECT_EQ(readFile(tmp / "prefs.json/inside"), "keep");
  EXPECT_EQ(folderNames(tmp.path()), std::vector<std::string>{"prefs.json"});
}

TEST(AtomicFile, RenameReplaceMovesFilesAndFoldersAndNamesAMissingSource) {
  TempDir tmp;
  writeFile(tmp / "a", "new");
  writeFile(tmp / "b", "old and longer");
  bool missing = true;
  ASSERT_TRUE(renameReplace(tmp / "a", tmp / "b", &missing));
  EXPECT_FALSE(missing);
  EXPECT_EQ(readFile(tmp / "b"), "new");
  EXPECT_EQ(folderNames(tmp.path()), std::vector<std::string>{"b"});

  // A folder in place of a file is moved aside whole (what a corrupt prefs.json gets).
  writeFile(tmp / "dir/inside", "x");
  ASSERT_TRUE(renameReplace(tmp / "dir", tmp / "dir.corrupt", &missing));
  EXPECT_EQ(readFile(tmp / "dir.corrupt/inside"), "x");

  auto r = renameReplace(tmp / "gone", tmp / "b", &missing);
  EXPECT_FALSE(r);
  EXPECT_TRUE(missing);
  EXPECT_EQ(readFile(tmp / "b"), "new");
  // Any other failure is not "not found": the source exists, the target is a folder that holds something.
  writeFile(tmp / "full/inside", "x");
  r = renameReplace(tmp / "b", tmp / "full", &missing);
  EXPECT_FALSE(r);
  EXPECT_FALSE(missing);
  EXPECT_EQ(readFile(tmp / "b"), "new");
}

}  // namespace
}  // namespace host
