// The preferences file on Windows. newApp takes the data folder from the known folder RoamingAppData,
// which the environment does not move, so app_test.cpp (which points it into a private folder and
// checks Unix permission bits) stays Linux-only; here the files part of the host object is made on a private folder directly.
#include <gtest/gtest.h>

#include <thread>

#include "host/appfiles.h"
#include "host/testutil.h"
#include "internal/json.h"

namespace host {
namespace {

using testing::fakeProtector;
using testing::folderNames;
using testing::readFile;
using testing::TempDir;
using testing::writeFile;

TEST(AppWindows, SaveWritesTheEncodedBytesAndTheNextRunReadsThem) {
  TempDir tmp;
  AppFiles app(tmp.path(), fakeProtector());
  app.loadPrefs();
  app.prefs.Email = "a@x";
  app.prefs.AppToken = "tok-123";
  app.prefs.Favorites = {"香港 01"};
  app.prefs.DediNames = {{"line", "公司"}};
  ASSERT_TRUE(app.savePrefs());
  EXPECT_EQ(app.prefsPath(), tmp / "prefs.json");
  // Byte for byte what the encoder gives: line breaks stay "\n".
  EXPECT_EQ(readFile(app.prefsPath()), encodePrefs(app.prefs, fakeProtector()));
  EXPECT_EQ(folderNames(tmp.path()), std::vector<std::string>{"prefs.json"});

  AppFiles next(tmp.path(), fakeProtector());
  next.loadPrefs();
  EXPECT_EQ(next.prefs, app.prefs);
}

TEST(AppWindows, AFileOrFolderThatDoesNotDecodeIsMovedAsideBeforeTheFirstSave) {
  for (bool folder : {false, true}) {
    SCOPED_TRACE(folder ? "folder" : "file");
    TempDir tmp;
    if (folder)
      writeFile(tmp / "prefs.json/inside", "x");
    else
      writeFile(tmp / "prefs.json", "{\"email\": ");
    AppFiles app(tmp.path(), fakeProtector());
    app.loadPrefs();
    ASSERT_TRUE(app.savePrefs());
    if (folder)
      EXPECT_EQ(readFile(tmp / "prefs.json.corrupt/inside"), "x");
    else
      EXPECT_EQ(readFile(tmp / "prefs.json.corrupt"), "{\"email\": ");
    EXPECT_TRUE(internal::json::Parse(readFile(tmp / "prefs.json")));
  }
}

TEST(AppWindows, ConcurrentSavesLeaveTheLastSnapshot) {
  TempDir tmp;
  AppFiles app(tmp.path(), fakeProtector());
  app.loadPrefs();
  constexpr int kThreads = 8, kSaves = 25;
  std::atomic<int> counter{0}, failed{0};
  std::vector<std::thread> writers;
  for (int t = 0; t < kThreads; t++) {
    writers.emplace_back([&] {
      for (int i = 0; i < kSaves; i++) {
        {
          std::lock_guard lock(app.mu);
          app.prefs.NoticeSeen = ++counter;
        }
        if (!app.savePrefs()) failed++;
      }
    });
  }
  for (auto& w : writers) w.join();
  EXPECT_EQ(failed, 0);
  auto doc = internal::json::Parse(readFile(app.prefsPath()));
  ASSERT_TRUE(doc);
  EXPECT_EQ(doc->Find("notice_seen")->Int(), kThreads * kSaves);
  EXPECT_EQ(folderNames(tmp.path()), std::vector<std::string>{"prefs.json"});
}

}  // namespace
}  // namespace host
