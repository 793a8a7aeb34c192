// The announcement layer in real harness windows over the recording fakes: the rail's dot, the list,
// the reading dialog's body with its blocks, links and pictures, and the strip above the node list.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "account/client.h"
#include "gui/account/notices.h"
#include "gui/model/page_test.h"
#include "gui/model/picture_test.h"

namespace gui {
namespace {

using namespace std::chrono_literals;

// Reads as five blocks: 0 the heading, 1 the paragraph, 2 and 3 the list items, 4 the picture. The
// tests find the blocks by these indexes.
const std::string kRich =
    "<h2>维护通知</h2><p>我们将于 <b>周六</b> 维护，详见 <a href=\"https://example.com/n\">公告页</a>。</p>"
    "<ul><li>香港</li><li>日本</li></ul><img src=\"https://p.example/a.png\">";

account::Announcement notice(int64_t id, std::string content = "<p>正文</p>") {
  return {.ID = id, .Title = "公告 " + std::to_string(id), .Content = std::move(content),
          .CreatedAt = "2026-03-07T09:00:00+08:00"};
}

// The fakes read list at the time of the call, so a test can change it before a load. Each answer
// waits until Settle applies it.
class NoticesWindowTest : public testing::PageTest {
 protected:
  NoticesWindowTest() {
    t.m->page = Page::Connect;
    t.shop().announcements = [this] { return list; };
    t.shop().announcement = [this](int64_t id) -> internal::Result<account::Announcement> {
      for (const auto& a : list) {
        if (a.ID == id) return a;
      }
      return internal::Fail("无此公告");
    };
    // Any address yields the same 1000 by 500 picture, wide enough to need scaling down.
    t.backend->fetchPicture = [](const std::string&) -> internal::Result<std::string> {
      return testing::testPng(1000, 500);
    };
  }
  void Show() {
    h = testing::rootWindow(*t.m, 1180, 900);
    // A fixed clock in 2026 puts the announcements in the current year, so their dates show
    // without it.
    t.m->now = [] { return Time(std::chrono::sys_days(std::chrono::year(2026) / 5 / 1)); };
    h->Frame();
  }
  // Applies the waiting answers first, then draws them. Work that this drawing itself starts needs
  // another Settle.
  void Settle() {
    t.posts.drain();
    h->Frame();
  }

  std::vector<account::Announcement> list{notice(5, kRich), notice(4)};
};

TEST_F(NoticesWindowTest, ListDotAndRows) {
  Show();
  m().loadNotices();
  Settle();
  EXPECT_TRUE(h->Find("rw-notices-dot"));
  h->Click("rw-notices");
  Settle();
  EXPECT_FALSE(h->Find("rw-notices-dot"));
  // Opening the list marks the highest ID as seen, which removes the dot.
  EXPECT_EQ(m().NoticeSeen, 5);
  ASSERT_TRUE(h->Find("notices-dialog"));
  auto row = h->Find("notice-5");
  ASSERT_TRUE(row);
  EXPECT_EQ(row.role, ui::Role::Button);
  EXPECT_EQ(row.label, "公告 5");
  EXPECT_TRUE(h->FindByText("03/07"));  // this year: month and day
  EXPECT_TRUE(h->Find("notice-4"));

  // A row opens the reading dialog over the list; its close returns to the list.
  h->Click("notice-4");
  Settle();
  ASSERT_TRUE(h->Find("notice-dialog"));
  EXPECT_TRUE(h->Find("notices-dialog"));
  // Over the list the lighter scrim is used, not the one for a dialog standing alone.
  EXPECT_EQ(h->Find("notice-scrim").background, Color(15, 20, 35, 51));
  // The scope's prefix picks the reading dialog's close button, as the list's is on screen too.
  h->Click("notice-open/close");
  h->Frame();
  EXPECT_FALSE(h->Find("notice-dialog"));
  EXPECT_TRUE(h->Find("notices-dialog"));
  // The panel is centred in a window 1180 wide, so the corner hits only the scrim.
  h->ClickAt({5, 5});  // the scrim, beside the panel
  h->Frame();
  EXPECT_FALSE(h->Find("notices-dialog"));
}

TEST_F(NoticesWindowTest, EmptyAndFailedList) {
  list.clear();
  Show();
  // Replaced before the first load, because an error is drawn only while no list has been loaded.
  t.shop().announcements = [] { return internal::Fail(account::ErrLoginExpired); };
  m().openNotices();
  Settle();
  EXPECT_TRUE(h->FindByText("账户会话已过期，请退出后重新登录"));
  t.shop().announcements = [] { return std::vector<account::Announcement>{}; };
  // The button loads again and now meets the second fake, whose success with no entries shows the
  // empty text instead of the error.
  h->Click("btn-重试");
  Settle();
  EXPECT_TRUE(h->FindByText("暂无公告"));
}

TEST_F(NoticesWindowTest, BodyBlocksLinksAndPicture) {
  Show();
  m().loadNotices();
  Settle();
  m().openNotices();
  m().showNotice(list[0]);
  Settle();  // the fetched text; drawing it starts the picture's download
  auto waiting = h->Find("4");
  ASSERT_TRUE(waiting);
  EXPECT_EQ(waiting.rect.h, 120);  // the placeholder
  EXPECT_EQ(waiting.background, surfaceBg);
  Settle();
  auto heading = h->Find("0");
  ASSERT_TRUE(heading);
  EXPECT_EQ(heading.fontSize, 16);
  EXPECT_EQ(heading.weight, 600);
  EXPECT_EQ(h->Find("1").fontSize, 14);
  // The bullet is a run of its own, so the texts come back as two parts.
  EXPECT_EQ(ui::testing::TextsOf(h->Find("2")), "•  |香港");
  auto pic = h->Find("4");
  ASSERT_TRUE(pic);
  // The dialog's 520 less its paddings leaves 468, and half of that is the height of a picture
  // twice as wide as high.
  EXPECT_EQ(pic.rect.w, 468);
  EXPECT_EQ(pic.rect.h, 234);

  // A good link is opened through the host; a link that does not read strictly is not.
  h->Click("link-1-3");
  EXPECT_EQ(t.backend->calls.count("OpenURL https://example.com/n"), 1);
  EXPECT_TRUE(noticeLinkOK("https://example.com/n"));
}

TEST_F(NoticesWindowTest, FailedPictureAndEmptyBody) {
  // The second body holds nothing but a script, which yields no blocks, so the text for an empty
  // announcement is expected.
  list = {notice(9, "<p>看图</p><img src=\"https://p.example/gone.png\">"), notice(8, "<script>x</script>")};
  t.backend->fetchPicture = [](const std::string&) -> internal::Result<std::string> { return internal::Fail("HTTP 404"); };
  Show();
  m().loadNotices();
  Settle();
  m().openNotices();
  m().showNotice(list[0]);
  // The first Settle draws the fetched body and so asks for the picture; the second applies the
  // failed download.
  Settle();
  Settle();
  EXPECT_TRUE(h->FindByText("图片无法加载"));
  m().closeNoticeOpen();
  m().showNotice(list[1]);
  Settle();
  EXPECT_TRUE(h->FindByText("这条公告没有内容"));
}

TEST_F(NoticesWindowTest, StripAboveTheNodeList) {
  Show();
  EXPECT_FALSE(h->Find("notice-strip"));
  m().loadNotices();
  Settle();
  auto strip = h->Find("notice-strip");
  ASSERT_TRUE(strip);
  EXPECT_EQ(strip.label, "公告：公告 5");
  EXPECT_EQ(strip.rect.h, 40);
  EXPECT_LT(strip.rect.y, h->Find("nodes").rect.y + 40);  // first in the column
  // The strip's line joins the text of all blocks with spaces, without bullets, and the picture
  // adds nothing.
  EXPECT_TRUE(h->FindByText("维护通知 我们将于 周六 维护，详见 公告页 。 香港 日本"));
  EXPECT_EQ(h->Find("notice-close").label, "关闭公告条");

  h->Click("notice-view");
  Settle();
  EXPECT_TRUE(h->Find("notice-dialog"));
  // "查看" opens the announcement directly, so closing it below ends the whole layer and does not
  // fall back to a list.
  EXPECT_FALSE(h->Find("notices-dialog"));  // no list behind it
  EXPECT_EQ(h->Find("notice-scrim").background, scrimColor);
  h->ClickAt({5, 5});
  h->Frame();
  EXPECT_FALSE(m().notices.listOpen);

  h->Click("notice-close");
  h->Frame();
  EXPECT_FALSE(h->Find("notice-strip"));
  // Closing the strip stores the day, not the announcement.
  EXPECT_EQ(m().NoticeOff, m().today());
}

TEST(NoticeTexts, Dates) {
  // localTm depends on the process's time zone, so it is fixed here, with tzset to make it take
  // effect, and removed again after the cases.
  setenv("TZ", "Asia/Shanghai", 1);
  tzset();
  Time now = Time(std::chrono::sys_days(std::chrono::year(2026) / 6 / 1));
  struct {
    std::string in, want;
  } cases[] = {
      {"2026-03-07T09:00:00+08:00", "03/07"},
      {"2026-12-31T16:30:00Z", "2027/01/01"},  // another local year
      {"2023-03-07T01:02:03.456Z", "2023/03/07"},
      {"2026-01-01T00:00:00.5+08:00", "01/01"},
      {"2024-05-06 07:08:09", "2024-05-06 07:08"},  // not RFC 3339: shortTime
      {"昨天", "昨天"},
  };
  for (const auto& c : cases) EXPECT_EQ(noticeDate(now, c.in), c.want) << c.in;
  unsetenv("TZ");
  tzset();
}

// The refused addresses cover each part in turn: scheme, host, user name, port and tail.
TEST(NoticeTexts, LinksCheckedOnClick) {
  struct {
    std::string in;
    bool ok;
  } cases[] = {
      {"https://example.com", true},
      {"http://example.com:8080/a/b?c=d#e", true},
      {"https://[2001:db8::1]:443/x", true},
      {"https://例子.cn/", false},
      {"HTTPS://example.com", false},
      {"https://", false},
      {"https://user@example.com/", false},
      {"https://example.com:0/", false},
      {"https://example.com:99999/", false},
      {"https://example.com:/", false},
      {"https://exa mple.com", false},
      {"https://example.com/a b", false},
      {"https://example.com\\@evil.com", false},
      {"javascript:alert(1)", false},
      {"file:///etc/passwd", false},
      {"https://example.com/\n", false},
  };
  for (const auto& c : cases) EXPECT_EQ(noticeLinkOK(c.in), c.ok) << c.in;
}

}  // namespace
}  // namespace gui
