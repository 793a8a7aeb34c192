// Announcements over the recording fakes: the unread dot and the seen mark, the layer's openings and
// closings, stale fetches, the strip's day, the picture cache and the memoised reading.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "account/client.h"
#include "gui/model/fake_test.h"
#include "gui/model/model.h"
#include "gui/model/picture_test.h"

namespace gui {
namespace {

using testing::Harness;
using namespace std::chrono_literals;

account::Announcement notice(int64_t id, std::string content = "<p>正文</p>") {
  return {.ID = id, .Title = "公告 " + std::to_string(id), .Content = std::move(content), .CreatedAt = ""};
}

TEST(NoticesTest, UnreadDotAndSeenMark) {
  Harness h;
  Model& m = *h.m;
  h.shop().announcements = [] { return std::vector<account::Announcement>{notice(5)}; };
  m.loadNotices();
  h.posts.drain();
  EXPECT_TRUE(m.noticesUnread());
  EXPECT_EQ(m.NoticeSeen, 0);

  // Opening marks what is held at once; the fresh list replaces it.
  h.shop().announcements = [] { return std::vector<account::Announcement>{notice(3), notice(4)}; };
  m.openNotices();
  EXPECT_EQ(m.NoticeSeen, 5);
  ASSERT_EQ(h.backend->savedSettings.size(), 1u);
  EXPECT_EQ(h.backend->savedSettings[0].NoticeSeen, 5);
  h.posts.drain();
  EXPECT_EQ(m.notices.list.size(), 2u);
  EXPECT_FALSE(m.noticesUnread());
  EXPECT_EQ(m.NoticeSeen, 5);  // never lowered
  EXPECT_EQ(h.backend->savedSettings.size(), 1u);

  // Opening while a load runs starts none.
  m.closeNotices();
  m.notices.loading = true;
  m.openNotices();
  EXPECT_EQ(h.shop().calls.count("Announcements"), 2);
}

TEST(NoticesTest, OpeningsAndClosings) {
  Harness h;
  Model& m = *h.m;
  h.shop().announcements = [] { return std::vector<account::Announcement>{notice(1), notice(2)}; };
  h.shop().announcement = [](int64_t id) -> internal::Result<account::Announcement> {
    return notice(id, "<p>全文 " + std::to_string(id) + "</p>");
  };

  // From the list: the fetched text replaces the copy; closing returns to the list.
  m.openNotices();
  h.posts.drain();
  m.showNotice(m.notices.list[1]);
  EXPECT_TRUE(m.notices.openLoading);
  h.posts.drain();
  ASSERT_TRUE(m.notices.open);
  EXPECT_FALSE(m.notices.openLoading);
  EXPECT_EQ(m.notices.open->Content, "<p>全文 2</p>");
  m.closeNoticeOpen();
  EXPECT_FALSE(m.notices.open);
  EXPECT_TRUE(m.notices.listOpen);

  // From the strip: no list behind it, and its close closes everything.
  m.closeNotices();
  m.viewStripNotice();
  EXPECT_TRUE(m.notices.listOpen);
  EXPECT_TRUE(m.notices.direct);
  EXPECT_EQ(m.NoticeSeen, 2);
  h.posts.drain();
  ASSERT_TRUE(m.notices.open);
  EXPECT_EQ(m.notices.open->ID, 1);  // the first listed, not the newest
  m.closeNoticeOpen();
  EXPECT_FALSE(m.notices.listOpen);
  EXPECT_FALSE(m.notices.direct);
}

TEST(NoticesTest, StaleFetchesChangeNothing) {
  Harness h;
  Model& m = *h.m;
  h.shop().announcement = [](int64_t id) -> internal::Result<account::Announcement> {
    return notice(id, "<p>全文 " + std::to_string(id) + "</p>");
  };
  m.openNotices();
  h.posts.drain();

  // Closed before its reply arrived.
  m.showNotice(notice(1));
  m.closeNoticeOpen();
  h.posts.drain();
  EXPECT_FALSE(m.notices.open);

  // Another opened before the first reply arrived: the first reply is dropped, the second applied.
  m.showNotice(notice(1));
  m.showNotice(notice(2));
  ASSERT_TRUE(h.posts.runOne());
  EXPECT_EQ(m.notices.open->Content, "<p>正文</p>");
  EXPECT_TRUE(m.notices.openLoading);
  h.posts.drain();
  EXPECT_EQ(m.notices.open->Content, "<p>全文 2</p>");

  // A failed fetch keeps the list's copy and shows the session wording.
  h.shop().announcement = [](int64_t) -> internal::Result<account::Announcement> {
    return internal::Fail(account::ErrLoginExpired);
  };
  m.showNotice(notice(3));
  h.posts.drain();
  EXPECT_EQ(m.notices.openErr, "账户会话已过期，请退出后重新登录");
  EXPECT_EQ(m.notices.open->Title, "公告 3");

  // Signing out closes the layer.
  m.ShowLogin("");
  EXPECT_FALSE(m.notices.listOpen);
  EXPECT_FALSE(m.notices.open);
}

TEST(NoticesTest, StripClosedForTheLocalDay) {
  setenv("TZ", "Asia/Shanghai", 1);
  tzset();
  Harness h;
  Model& m = *h.m;
  EXPECT_FALSE(m.noticeStripDue());  // nothing listed
  m.notices.list = {notice(7)};
  m.NoticeSeen = 7;
  h.clock = Time(std::chrono::sys_days(std::chrono::year(2026) / 3 / 2)) + 15h;  // 23:00 local
  EXPECT_TRUE(m.noticeStripDue());  // seen or not
  m.closeNoticeStrip();
  EXPECT_EQ(m.NoticeOff, "2026-03-02");
  ASSERT_EQ(h.backend->savedSettings.size(), 1u);
  EXPECT_EQ(h.backend->savedSettings[0].NoticeOff, "2026-03-02");
  EXPECT_FALSE(m.noticeStripDue());
  h.clock += 59min;  // 23:59 local, still that day
  EXPECT_FALSE(m.noticeStripDue());
  h.clock += 2min;  // the next local day
  EXPECT_TRUE(m.noticeStripDue());
  unsetenv("TZ");
  tzset();
}

TEST(NoticesTest, PicturesOneDownloadPerAddress) {
  Harness h;
  Model& m = *h.m;
  struct {
    std::string src;
    internal::Result<std::string> bytes;
    bool failed;
    int w, h;
  } cases[] = {
      {"https://p.example/wide.png", testing::testPng(1000, 500), false, 468, 234},
      {"https://p.example/small.png", testing::testPng(300, 200), false, 300, 200},
      {"https://p.example/missing.png", internal::Fail("HTTP 404"), true, 0, 0},
      {"https://p.example/notpng.png", std::string("<svg xmlns='http://www.w3.org/2000/svg'/>"), true, 0, 0},
      {"https://p.example/bomb.png", testing::testBombPng(), true, 0, 0},  // refused by its header's size
  };
  for (const auto& c : cases) {
    h.backend->fetchPicture = [&c](const std::string&) { return c.bytes; };
    auto first = m.noticeImageOf(c.src);
    EXPECT_FALSE(first->failed) << c.src;
    EXPECT_TRUE(first->src.Empty()) << c.src;  // waiting
    h.posts.drain();
    auto img = m.noticeImageOf(c.src);
    EXPECT_EQ(img, first) << c.src;
    EXPECT_EQ(img->failed, c.failed) << c.src;
    EXPECT_EQ(img->src.Width(), c.w) << c.src;
    EXPECT_EQ(img->src.Height(), c.h) << c.src;
    EXPECT_EQ(h.backend->calls.count("FetchPicture " + c.src), 1) << c.src;  // never retried
  }
}

TEST(NoticesTest, PictureCacheBounded) {
  Harness h;
  Model& m = *h.m;
  h.backend->fetchPicture = [](const std::string&) -> internal::Result<std::string> { return testing::testPng(468, 2000); };
  // 468 × 2000 is under a megapixel: 18 of them are over the bound, and the one drawn longest ago goes.
  auto src = [](int i) { return "https://p.example/" + std::to_string(i) + ".png"; };
  for (int i = 0; i < 18; ++i) {
    m.noticeImageOf(src(i));
    h.posts.drain();
    m.noticeImageOf(src(0));  // drawn again every time: kept
  }
  int64_t pixels = 0;
  for (const auto& [s, img] : m.notices.images) pixels += int64_t(img->src.Width()) * img->src.Height();
  EXPECT_LE(pixels, noticePixelsKept);
  EXPECT_TRUE(m.notices.images.contains(src(0)));
  EXPECT_FALSE(m.notices.images.contains(src(1)));
  EXPECT_TRUE(m.notices.images.contains(src(17)));
  EXPECT_EQ(h.backend->calls.count("FetchPicture " + src(0)), 1);
}

TEST(NoticesTest, PictureSizes) {
  struct {
    int w, h, wantW, wantH;
  } cases[] = {{1000, 500, 468, 234}, {300, 200, 300, 200}, {468, 900, 468, 900}, {469, 1, 468, 1}, {4000, 1, 468, 1}};
  for (const auto& c : cases) {
    EXPECT_EQ(noticePictureSize(c.w, c.h), std::make_pair(c.wantW, c.wantH)) << c.w << "×" << c.h;
  }
}

TEST(NoticesTest, ReadingIsMemoisedByIdAndContent) {
  Harness h;
  Model& m = *h.m;
  auto a = notice(1, "<p>Hello <b>world</b></p>");
  const noticeText* first = &m.noticeReading(a);
  EXPECT_EQ(first->line, "Hello world");
  EXPECT_EQ(first->blocks.size(), 1u);
  EXPECT_EQ(&m.noticeReading(a), first);  // not read again
  a.Content = "<p>Changed</p>";
  EXPECT_EQ(m.noticeReading(a).line, "Changed");
  EXPECT_EQ(m.noticeReading(notice(2, "<h1>x</h1>")).blocks.front().heading, true);
  for (int i = 0; i < 40; ++i) m.noticeReading(notice(100 + i));
  EXPECT_LE(m.notices.texts.size(), noticeTextsKept);

  // The loads read the strip's and the fetched body on their tasks: the UI thread finds them ready.
  h.shop().announcements = [] { return std::vector<account::Announcement>{notice(7, "<p>列表</p>"), notice(6)}; };
  h.shop().announcement = [](int64_t id) -> internal::Result<account::Announcement> { return notice(id, "<p>全文</p>"); };
  m.notices.texts.clear();
  m.loadNotices();
  h.posts.drain();
  EXPECT_TRUE(m.notices.texts.contains({7, "<p>列表</p>"}));
  EXPECT_FALSE(m.notices.texts.contains({6, "<p>正文</p>"}));  // only the strip's
  m.showNotice(m.notices.list[1]);
  h.posts.drain();
  ASSERT_TRUE(m.notices.texts.contains({6, "<p>全文</p>"}));
  EXPECT_EQ(m.notices.texts.at({6, "<p>全文</p>"})->line, "全文");
}

}  // namespace
}  // namespace gui
