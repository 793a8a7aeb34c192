// The installer's signer check and its opening, as far as Wine goes: no signed installer can be made
// here, so what runs is that everything unsigned or unreadable is refused, and that a failed opening
// reports why.
#include <gtest/gtest.h>

#include <filesystem>

#include "host/exepath.h"
#include "host/platform.h"
#include "host/testutil.h"
#include "host/update.h"

namespace host {
namespace {

using testing::TempDir;
using testing::writeFile;

TEST(UpdateWindows, TheSignerCheckRefusesWhatItCannotTrust) {
  TempDir tmp;
  auto self = executablePath();
  ASSERT_TRUE(self) << self.error().Text();
  std::string program = tmp / "setup.exe";
  std::filesystem::copy_file(fsPath(*self), fsPath(program));  // a real program, signed by no one
  writeFile(tmp / "notes.msi", "not a program at all");
  writeFile(tmp / "half.exe", "MZ");
  struct Case {
    const char* name;
    std::string path;
  } cases[] = {
      {"an unsigned program", program},
      {"a text file", tmp / "notes.msi"},
      {"a cut-off program", tmp / "half.exe"},
      {"a file that is not there", tmp / "missing.exe"},
  };
  SignerCheck check = platformSignerCheck();
  for (const auto& c : cases) {
    auto r = check(c.path);
    ASSERT_FALSE(r) << c.name;
    EXPECT_NE(r.error().Text().find("the installer"), std::string::npos) << c.name << ": " << r.error().Text();
  }
  // The check only judges; the download removes a refused file.
  EXPECT_TRUE(std::filesystem::exists(fsPath(program)));
}

TEST(UpdateWindows, AnInstallerThatCannotBeOpenedSaysWhy) {
  TempDir tmp;
  auto r = openInstaller(tmp / "missing-setup.exe");
  ASSERT_FALSE(r);
  EXPECT_FALSE(r.error().Text().empty());
}

}  // namespace
}  // namespace host
