// The unlock board's pieces in a real harness window.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "gui/account/zone_test.h"
#include "gui/model/page_test.h"
#include "gui/network/board.h"
#include "gui/network/vocab.h"

namespace gui {
namespace {

// The title's first run, "各地区 ", stays one element in the plain text colour, and the ten
// characters after it become one child each. That makes eleven runs, which is why inks[j + 1]
// belongs to gradient character j.
TEST(UnlockTitle, EachCharacterOnTheGradient) {
  ASSERT_TRUE(loadResources());
  for (bool dark : {false, true}) {
    applyLook(dark);
    ui::testing::Harness h([](ui::Context& ctx) { unlockTitle(ctx); });
    h.Frame();
    auto f = h.Find("unlock-title");
    ASSERT_TRUE(f);
    EXPECT_EQ(f.fontSize, 24);
    EXPECT_EQ(f.weight, 800);
    std::vector<std::string> runs;
    std::vector<Color> inks;
    for (const ui::Element* c = f.element->FirstChild(); c; c = c->Next()) {
      runs.push_back(c->Text());
      inks.push_back(c->OwnTextStyle().color);
    }
    EXPECT_EQ(runs, (std::vector<std::string>{"各地区 ", "A", "I", "·", "流", "媒", "体", "可", "用", "状", "态"}));
    ASSERT_EQ(inks.size(), 11u);
    EXPECT_EQ(inks[0], textColor);
    const gradientStop stops[] = {{Color::Hex(0x3B6CF6), 0}, {Color::Hex(0x8B5CF6), 0.55}, {Color::Hex(0xD946A8), 1}};
    // A character takes the gradient's colour at its own middle, so the positions run 0.05, 0.15
    // up to 0.95 and neither end stop is hit exactly. The stops are the same in both looks, unlike
    // textColor.
    for (int j = 0; j < 10; j++) EXPECT_EQ(inks[size_t(j) + 1], gradientAt(stops, (j + 0.5) / 10)) << j;
    // The channels are rounded, not cut: red 66.27 becomes 66 and green 106.55 becomes 107. Blue
    // stays 246 because the first two stops share it.
    EXPECT_EQ(inks[1], Color(66, 107, 246));  // at 0.05: 59 + 80 × 0.05 / 0.55, 108 − 16 × 0.05 / 0.55
  }
  // The palette is global, so the light look is put back for whatever test runs next.
  applyLook(false);
}


// Tells whether red, green and blue each differ by at most tolerance. Pixels read from the drawn
// window need this slack, where an exact comparison would fail on blended edges.
bool near(Color a, Color b, int tolerance) {
  return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance && std::abs(a.b - b.b) <= tolerance;
}

TEST(UnlockFigures, RingPercentRoundsHalvesAwayFromZero) {
  struct tc {
    int64_t ok, total, percent;
  } cases[] = {{0, 0, 0}, {0, 5, 0}, {1, 3, 33}, {2, 3, 67}, {1, 8, 13}, {3, 8, 38}, {5, 8, 63},
               {1, 200, 1}, {1, 201, 0}, {199, 200, 100}, {8, 8, 100}, {-1, 4, 0}};
  // The halves are the telling cases: 1/8 is 12.5 and gives 13, 1/200 is 0.5 and gives 1, while
  // 1/201 falls just under a half and gives 0. 199/200 is 99.5 and gives 100, so a full percentage
  // does not prove that no cell is bad. A negative ok gives 0.
  for (const auto& c : cases) EXPECT_EQ(ringPercent(c.ok, c.total), c.percent) << c.ok << "/" << c.total;
}

TEST(UnlockFigures, RouteTagIgnoresLetterCase) {
  account::UnlockRegion hk;
  hk.Country = "HK";
  struct tc {
    const char* region;
    std::optional<std::string> tag;
  } cases[] = {{"", std::nullopt}, {"HK", std::nullopt}, {"hk", std::nullopt}, {"Hk", std::nullopt},
               {"SG", "SG"}, {"HKG", "HKG"}};
  for (const auto& c : cases) {
    account::UnlockCell cell;
    cell.Region = c.region;
    // An empty route counts as no detour. The whole code is compared, so "HKG" is not taken for
    // "HK", and the tag keeps the cell's text as it came.
    EXPECT_EQ(routeTag(hk, cell), c.tag) << c.region;
  }
}

TEST(UnlockFigures, CodePointsKeepCharactersWhole) {
  struct tc {
    std::string text;
    std::vector<std::string> points;
  } cases[] = {
      {"", {}},
      {"gr-", {"g", "r", "-"}},
      {"g可u", {"g", "可", "u"}},
      {"😀g", {"😀", "g"}},
      {std::string("\x80g"), {"\x80", "g"}},          // a stray continuation byte
      {std::string("g\xe5\x8f"), {"g", "\xe5\x8f"}},  // cut short at the end
  };
  for (const auto& c : cases) {
    // The result holds views into c.text, which lives through the comparison; copying them into
    // strings lets them be compared by content. The cut-off case ends in the first two bytes of 可,
    // which stay together as one point.
    auto got = codePoints(c.text);
    EXPECT_EQ(std::vector<std::string>(got.begin(), got.end()), c.points) << c.text;
  }
}

TEST(UnlockFigures, StampInTheBoardsZoneWhateverTheComputers) {
  // Puts the computer in another zone for this test. Unix time 0 read in New York would be 12-31
  // 19:00, so a stamp made from local time fails at once.
  testing::Zone zone("America/New_York");
  struct tc {
    double unix;
    const char* stamp;
  } cases[] = {
      {0, "01-01 08:00"},
      {1767225600, "01-01 08:00"},        // 2026-01-01 00:00 UTC
      {1767225600 - 60, "01-01 07:59"},
      {1767196800, "01-01 00:00"},        // 2025-12-31 16:00 UTC: midnight at +8
      {1709222400 - 1, "02-29 23:59"},    // 2024-02-29 15:59:59 UTC
  };
  for (const auto& c : cases) EXPECT_EQ(boardStamp(Time(std::chrono::seconds(int64_t(c.unix)))), c.stamp) << c.unix;
}

TEST(UnlockFigures, DialogColumns) {
  const int want[] = {2, 2, 2, 3, 4, 4, 4};
  // The index is the number of screenshots, so want[0] covers a dialog with none, which still gets
  // 2 columns.
  for (size_t n = 0; n < std::size(want); n++) EXPECT_EQ(dayColumns(n), want[n]) << n;
}

// The board in a real window over the recording fakes; downloads and polls are recorded, not run.
class UnlockBoardTest : public testing::PageTest {
 protected:
  // Opens the model on the unlock tab with a poll marked as running, so that drawing the page does
  // not start one. Tasks handed to Go are kept in a list, which lets tests count requests and
  // leaves their results forever pending.
  UnlockBoardTest() {
    m().page = Page::Nodes;
    m().nodes.tab = "unlock";
    m().nodes.unlock.polling = true;
    m().Go = [this](Task task) { tasks.push_back(std::move(task)); };
  }
  // The id doubles as the name, so row keys and visible labels can be written down from one word.
  // Region stays empty, which means no route tag.
  static account::UnlockCell cell(std::string id, std::string state, std::string category = "ai") {
    account::UnlockCell c;
    c.ID = id;
    c.Name = id;
    c.State = std::move(state);
    c.Category = std::move(category);
    return c;
  }
  // In hours, one code point stands for one hour, the oldest first.
  static account::UnlockAvail avail(double rate, double probes, double fail, std::string hours) {
    account::UnlockAvail a;
    a.Rate = rate;
    a.Probes = probes;
    a.Fail = fail;
    a.Hours = std::move(hours);
    return a;
  }
  static account::UnlockShots shots(std::vector<account::UnlockShot> latest) {
    account::UnlockShots s;
    s.Latest = std::move(latest);
    return s;
  }
  // Screenshot i lies 2 × (i + 1) minutes before the snapshot time of 08:00 on the board: s0 at
  // 07:58:00, s1 at 07:56:00, s2 at 07:54:00. Its number also makes its image path distinct.
  static account::UnlockShot shot(int i) {
    account::UnlockShot s;
    s.ID = "s" + std::to_string(i);
    s.At = 1767225600 - 120.0 * (i + 1);
    s.Status = "ok";
    s.Text = "正常回复";
    s.Image = "shots/s" + std::to_string(i) + ".png";
    return s;
  }
  // Two regions: hk with an AI and a streaming cell, jp with one AI cell; cells as given.
  account::UnlockData& Data(std::vector<account::UnlockCell> hk, std::vector<account::UnlockCell> jp = {}) {
    // A call replaces the whole snapshot. The returned reference lets a test adjust it before the
    // next frame, and must not be used after another snapshot takes its place, since the model may
    // hold the last owner.
    auto d = std::make_shared<account::UnlockData>();
    d->TS = 1767225600;
    account::UnlockRegion a;
    a.Key = "hk";
    a.Name = "香港";
    a.Code = "HK";
    a.Country = "HK";
    a.Cells = std::move(hk);
    account::UnlockRegion b;
    b.Key = "jp";
    b.Name = "日本";
    b.Country = "JP";
    b.Cells = std::move(jp);
    // Both regions are present even when their cell lists are empty, so Data({}) means regions
    // without cells, not a snapshot without regions.
    d->Regions = {a, b};
    m().nodes.unlock.data = d;
    return *d;
  }
  void Show() { ShowAt(1280, 900, false); }
  unlockState& u() { return m().nodes.unlock; }

  std::vector<Task> tasks;
};

TEST_F(UnlockBoardTest, StatesBeforeTheBoard) {
  // The constructor marks a poll as running; clearing that leaves the held error as the one thing
  // keeping a new poll from starting.
  u().polling = false;
  u().err = "登录已失效，请重新登录";
  Show();
  EXPECT_TRUE(h->FindByText("登录已失效，请重新登录"));
  EXPECT_TRUE(h->Find("btn-重新登录"));
  EXPECT_TRUE(tasks.empty()) << "an error starts no poll on redraws";
  h->Click("btn-重试");
  // The retry clears the error, marks the poll as running and queues one task. The spinner follows
  // in the next frame.
  EXPECT_EQ(tasks.size(), 1u);
  EXPECT_TRUE(u().polling);
  EXPECT_TRUE(u().err.empty());
  h->Frame();
  EXPECT_TRUE(h->FindByRole(ui::Role::Status, "加载中"));
  Data({});
  // Replaces the snapshot with one that has no regions at all. The poll still counts as running,
  // since its task was never run, yet a snapshot that has arrived takes precedence over the
  // spinner.
  u().data = std::make_shared<account::UnlockData>();
  h->Frame();
  EXPECT_TRUE(h->FindByText("还没有检测数据"));
}

TEST_F(UnlockBoardTest, SummaryRingAndCounts) {
  for (bool dark : {false, true}) {
    SCOPED_TRACE(dark);
    m().Look = dark ? "dark" : "light";
    Data({cell("a", "ok"), cell("b", "ok")}, {cell("c", "ok")});
    Show();
    // Read after Show, so the inks belong to the look that was just drawn.
    unlockPalette p = unlockColors();
    Color okInk = stateInk(*u().data, "ok").first, partialInk = stateInk(*u().data, "partial").first;
    auto ring = h->Find("unlock-ring");
    ASSERT_TRUE(ring);
    EXPECT_EQ(ring.label, "可用 100%");
    // The arc starts at the top, in the middle of the box's top edge.
    ui::Point top{ring.rect.x + ring.rect.w / 2, ring.rect.y + 60.0f * 3 / 44 / 2 + 1};
    EXPECT_TRUE(near(h->PixelAt(top), okInk, 60)) << "the arc is drawn in the ok ink";
    // The counts cover all regions: two cells from hk and one from jp.
    EXPECT_EQ(TextsOf(h->Find("unlock-ok")), "3|可用");
    // A count of zero is muted; the same count takes the bad ink once it reaches one, as checked
    // below.
    EXPECT_EQ(h->FindByText("0").textColor, mutedColor);

    Data({cell("a", "ok"), cell("b", "no")}, {cell("c", "ok")});
    h->Frame();
    // The element is looked up again because the earlier result describes the previous frame. Two
    // of three is 66.7, shown as 67.
    ring = h->Find("unlock-ring");
    EXPECT_EQ(ring.label, "可用 67%");
    EXPECT_TRUE(near(h->PixelAt(top), partialInk, 60)) << "one bad cell turns the arc";
    EXPECT_EQ(h->FindByText("1").textColor, p.badInk);
    // Drops the window so that the next pass builds a new one in the other look.
    h.reset();
  }
}

TEST_F(UnlockBoardTest, HeadTimeAndInterval) {
  struct tc {
    double ts;
    int64_t refresh;
    const char* text;
  } cases[] = {
      {1767225600, 0, "01-01 08:00 快照 · 每 60 秒刷新"},
      {1767225600, 10, "01-01 08:00 快照 · 每 10 秒刷新"},
      {0, 120, "01-01 09:00 快照 · 每 120 秒刷新"},  // the time it arrived
  };
  for (const auto& c : cases) {
    auto& d = Data({cell("a", "ok")});
    d.TS = c.ts;
    d.Display.RefreshSecs = c.refresh;
    // One hour after the snapshot time, so the third case, which has TS 0, shows 09:00 where the
    // others show 08:00. A refresh of 0 falls back to 60 seconds.
    u().at = Time(std::chrono::seconds(1767225600 + 3600));
    Show();
    EXPECT_TRUE(h->FindByText(c.text)) << c.text;
    EXPECT_FALSE(h->Find("unlock-stale"));
  }
  u().stale = true;
  // The age in the stale notice counts from the arrival time u().at: 180 seconds later gives 3
  // minutes.
  t.clock = Time(std::chrono::seconds(1767225600 + 3600 + 180));
  h->Frame();
  EXPECT_EQ(h->Find("unlock-stale").text, "刷新失败，这是 3 分钟前的数据");
  EXPECT_EQ(h->Find("unlock-stale").textColor, warnColor);
  // With the arrival time cleared as well as TS, nothing is left to make a stamp from.
  u().at = Time{};
  auto& d = Data({});
  d.TS = 0;
  h->Frame();
  EXPECT_FALSE(h->Find("unlock-stamp")) << "no time, no row";
  EXPECT_FALSE(h->Find("unlock-sum")) << "no cells, no summary";
}

TEST_F(UnlockBoardTest, ViewsFilterColumnsAndSections) {
  Data({cell("gpt", "ok"), cell("netflix", "no", "streaming"), cell("tiktok", "ok", ""), cell("odd", "ok", "music")},
       {cell("hulu", "ok", "streaming")});
  Show();
  // The header shows the ok cells over all cells in view; netflix is "no", so 3 of 4.
  EXPECT_EQ(TextsOf(h->Find("ucount-hk")), "3|/4");
  EXPECT_TRUE(h->Find("ucat-hk-ai"));
  EXPECT_TRUE(h->Find("ucat-hk-streaming"));
  EXPECT_EQ(TextsOf(h->Find("ucat-hk-other")), "其他|2/2|T|tiktok|O|odd") << "empty and unknown categories are other";
  EXPECT_TRUE(h->Find("ucol-jp"));

  h->Click("ut-ai");
  EXPECT_EQ(u().view, "ai");
  h->Frame();
  // jp has no AI cell, but its column stays with zero counts instead of vanishing.
  EXPECT_EQ(TextsOf(h->Find("ucount-jp")), "0|/0");
  EXPECT_FALSE(h->Find("ucat-jp-streaming"));
  auto bar = h->Find("ubar-jp");
  ASSERT_TRUE(bar);
  ASSERT_TRUE(bar.element->FirstChild());
  EXPECT_EQ(bar.element->FirstChild()->GetStyle().background, surfaceBg) << "an empty column's bar";
  EXPECT_FALSE(bar.element->FirstChild()->Next());
  EXPECT_FALSE(h->Find("ucat-hk-streaming"));

  // By region: a region that the snapshot lacks picks the first one; choosing another closes rows.
  u().region = "gone";
  u().open = "hk|gpt";
  // The click meets a region key that no longer exists. After the redraw the first region is
  // selected, while the open row is left alone.
  h->Click("ut-region");
  h->Frame();
  EXPECT_EQ(u().region, "hk");
  EXPECT_TRUE(h->Find("ucol-hk"));
  EXPECT_FALSE(h->Find("ucol-jp"));
  EXPECT_EQ(h->Find("urg-hk").checked, true);
  h->Click("urg-hk");
  EXPECT_EQ(u().open, "hk|gpt") << "the selected region again changes nothing";
  h->Click("urg-jp");
  EXPECT_EQ(u().region, "jp");
  // Rows are keyed by region, so a row left open in hk would have nothing to show in jp.
  EXPECT_TRUE(u().open.empty());
}

TEST_F(UnlockBoardTest, RowsExpandOneAtATimeWithTheirHours) {
  auto gpt = cell("gpt", "ok");
  gpt.Region = "hk";  // the region's own country in another case: no tag
  gpt.Avail = avail(99.5, 288, 1, "g可r");
  auto nf = cell("netflix", "no", "streaming");
  nf.Region = "SG";
  nf.Shots = shots({shot(0)});
  auto& d = Data({gpt, nf});
  // "g" and "r" get entries without words of their own, so the built-in ones appear below. 可 gets
  // no entry and shows the fallback "没有结论".
  d.Display.Hours["g"] = {};
  d.Display.Hours["r"] = {};
  Show();
  EXPECT_EQ(h->Find("uib-hk|gpt").label, "gpt：可用，点开看 24 小时记录");
  EXPECT_EQ(h->Find("uib-hk|gpt").checked, false);
  EXPECT_EQ(h->Find("uit-hk|netflix").background, stateInk(d, "no").second);
  EXPECT_TRUE(h->FindByText("不可用"));
  auto tag = h->FindByText("SG");
  ASSERT_TRUE(tag);
  EXPECT_EQ(tag.tooltip, "实际走 SG 的线路");
  EXPECT_FALSE(h->FindByText("hk"));

  h->Click("uib-hk|gpt");
  EXPECT_EQ(u().open, "hk|gpt");
  // A click changes the model at once, but the elements are rebuilt in the next frame, so a frame
  // comes before looking at what the click opened.
  h->Frame();
  EXPECT_EQ(h->Find("uib-hk|gpt").checked, true);
  // Three code points, three boxes: the oldest first, the CJK character one box with its fallback.
  const char* tips[] = {"3 小时前：可用", "2 小时前：没有结论", "1 小时前：有失败"};
  // With n boxes, box i is n − i hours old: for three boxes, box 0 is 3 hours ago and box 2 is 1
  // hour ago. Counting bytes instead would give five boxes, as 可 takes three.
  for (int i = 0; i < 3; i++) EXPECT_EQ(h->Find("uh-hk|gpt-" + std::to_string(i)).tooltip, tips[i]);
  EXPECT_FALSE(h->Find("uh-hk|gpt-3"));
  EXPECT_EQ(h->Find("uh-hk|gpt-0").background, unlockHour(d, "g").second);
  EXPECT_TRUE(h->FindByText("24 小时前"));
  EXPECT_TRUE(h->FindByText("现在"));
  EXPECT_EQ(TextsOf(h->Find("urate-hk|gpt")), "24 小时可用率 |99.5%| · 检测 288 次，失败 1 次");
  // gpt has no screenshots and therefore no button for them; netflix has one and gets the button
  // further down.
  EXPECT_FALSE(h->Find("ushots-hk|gpt"));

  h->Click("uib-hk|netflix");
  EXPECT_EQ(u().open, "hk|netflix");
  h->Frame();
  EXPECT_FALSE(h->Find("uhr-hk|gpt"));
  EXPECT_EQ(TextsOf(h->Find("urate-hk|netflix")), "24 小时可用率 |—| · 检测 0 次，失败 0 次") << "no availability";
  EXPECT_FALSE(h->Find("uhours-hk|netflix"));
  h->Click("uib-hk|netflix");
  EXPECT_TRUE(u().open.empty()) << "a click on the expanded row collapses it";
  h->Frame();
  EXPECT_FALSE(h->Find("uhr-hk|netflix"));
  h->Click("uib-hk|netflix");
  h->Frame();
  // The button stores the row's key in day, and the dialog appears in the next frame. The row
  // below it stays open.
  h->Click("ushots-hk|netflix");
  EXPECT_EQ(u().day, "hk|netflix");
  h->Frame();
  EXPECT_TRUE(h->Find("unlock-day-dialog"));
  h->Click("uib-hk|netflix");
  EXPECT_EQ(u().open, "hk|netflix") << "the dialog takes the clicks";
}

TEST_F(UnlockBoardTest, ServerWordsAreDrawnAsPlainText) {
  auto c = cell("x", "odd");
  c.Name = "<b>Evil</b> &amp;";
  c.Text = "<i>没</i>";
  // Figures that are not finite are shown as 0, and negative zero loses its sign, so none of them
  // reaches the screen as text like "nan" or "-0".
  c.Avail = avail(std::nan(""), INFINITY, -0.0, "");
  auto& d = Data({c});
  // A category name from the snapshot replaces the built-in one and is drawn character by
  // character, as are the service's name and text.
  d.Display.Categories["ai"] = "<u>AI</u>";
  Show();
  EXPECT_TRUE(h->FindByText("<b>Evil</b> &amp;"));
  EXPECT_TRUE(h->FindByText("<i>没</i>"));
  EXPECT_TRUE(h->FindByText("<u>AI</u>"));
  h->Click("uib-hk|x");
  h->Frame();
  EXPECT_EQ(TextsOf(h->Find("urate-hk|x")), "24 小时可用率 |0%| · 检测 0 次，失败 0 次");
}

TEST_F(UnlockBoardTest, BrowserViewDialogAndZoom) {
  auto three = cell("gpt", "ok");
  three.Shots = shots({shot(0), shot(1), shot(2)});
  auto none = cell("plain", "ok");
  Data({three, none}, {cell("jp1", "ok")});
  u().view = "browser";
  Show();
  h->Frame();  // the tiles were placed in the first frame; now they know they are on screen
  EXPECT_TRUE(h->Find("ubr-hk"));
  EXPECT_FALSE(h->Find("ubr-jp")) << "a region without screenshots has no card";
  EXPECT_FALSE(h->Find("ubc-hk|plain"));
  EXPECT_TRUE(h->Find("ush-hk|gpt-0"));
  EXPECT_TRUE(h->Find("ush-hk|gpt-1"));
  EXPECT_FALSE(h->Find("ush-hk|gpt-2")) << "the card shows the latest two";
  auto thumb = h->Find("ushb-hk|gpt-0");
  EXPECT_EQ(thumb.cursor, ui::Cursor::ZoomIn);
  EXPECT_EQ(thumb.label, "gpt 截图 07:58:00 正常回复，点开放大");
  // The age is taken against the snapshot's time, not the computer's clock: 08:00:00 less 07:58:00
  // is 2 minutes.
  EXPECT_EQ(TextsOf(h->Find("usc-hk|gpt-0")), "正常回复| · 07:58:00（2 分钟前）");
  EXPECT_EQ(u().pics.size(), 2u) << "the two visible thumbnails are asked for";
  // Pictures are cached under their path, "@" and a width, so a thumbnail and the full picture of
  // one screenshot are separate entries.
  EXPECT_TRUE(u().pics.contains(account::ShotPath(shot(0).Image) + "@400"));
  EXPECT_TRUE(u().pics.contains(account::ShotPath(shot(1).Image) + "@400"));

  u().day = "hk|gpt";
  h->Frame();
  ASSERT_TRUE(h->Find("unlock-day-dialog"));
  EXPECT_TRUE(h->FindByText("最近 3 次，点图片放大"));
  auto grid = h->Find("unlock-day-grid");
  ASSERT_TRUE(grid);
  h->Frame();
  // The "day-" in the key keeps the dialog's tiles apart from the card's tiles for the same cell,
  // which are on the page at the same time.
  for (int i = 0; i < 3; i++) EXPECT_TRUE(h->Find("ush-day-hk|gpt-" + std::to_string(i))) << i;
  // With a gap of 10, a column is (w − 20) / 3 wide, and the step from one tile to the next is
  // that plus 10, which is (w + 10) / 3.
  EXPECT_NEAR(h->Find("ush-day-hk|gpt-1").rect.x - h->Find("ush-day-hk|gpt-0").rect.x,
              (grid.rect.w + 10) / 3, 1) << "three columns";

  // The overlay shows the cached thumbnail while the full picture loads, then the spinner without one.
  std::string path = h->Find("ushb-day-hk|gpt-2") ? account::ShotPath(shot(2).Image) : "";
  ASSERT_FALSE(path.empty());
  // Plants a loaded one-pixel thumbnail, because the recorded download never delivers one. The
  // overlay can then show it in place of the spinner while "@1200" is pending.
  u().pics[path + "@400"] = unlockPic{ui::Bitmap::FromRgba(1, 1, std::vector<uint8_t>{255, 0, 0, 255}.data()), 0};
  h->Click("ushb-day-hk|gpt-2");
  ASSERT_TRUE(u().zoom);
  EXPECT_EQ(u().zoom->ID, "s2");
  // The overlay keeps the plain row key, without the tile's "day-", and uses it to name the
  // service in its label.
  EXPECT_EQ(u().zoomKey, "hk|gpt");
  h->Frame();
  auto zoom = h->Find("unlock-zoom");
  ASSERT_TRUE(zoom);
  EXPECT_EQ(zoom.cursor, ui::Cursor::ZoomOut);
  EXPECT_EQ(zoom.label, "gpt 截图 07:54:00 正常回复，点任意处关闭");
  EXPECT_TRUE(u().pics.contains(path + "@1200")) << "the full picture is asked for";
  EXPECT_FALSE(h->FindByRole(ui::Role::Status, "加载中"));
  // Both sizes are removed to show that the overlay stays up with no picture to draw.
  u().pics.erase(path + "@400");
  u().pics.erase(path + "@1200");
  h->Frame();
  EXPECT_TRUE(h->Find("unlock-zoom"));

  // A click on the overlay closes it alone; the dialog's close closes both.
  h->Click("unlock-zoom");
  EXPECT_FALSE(u().zoom);
  EXPECT_EQ(u().day, "hk|gpt");
  h->Frame();
  h->Click("unlock-day/close");
  EXPECT_TRUE(u().day.empty());
  EXPECT_FALSE(u().zoom);

  // A dialog whose cell has gone closes itself on the next redraw; TS 0 shows no age.
  u().day = "hk|gone";
  // The same content under a new pointer; no cell in it matches hk|gone.
  u().data = std::make_shared<account::UnlockData>(*u().data);
  h->Frame();
  EXPECT_TRUE(u().day.empty());
  auto copy = std::make_shared<account::UnlockData>(*u().data);
  copy->TS = 0;
  u().data = copy;
  h->Frame();
  EXPECT_EQ(TextsOf(h->Find("usc-hk|gpt-0")), "正常回复| · 07:58:00");
}

TEST_F(UnlockBoardTest, NoScreenshotsAnywhere) {
  Data({cell("a", "ok")});
  u().view = "browser";
  Show();
  EXPECT_TRUE(h->FindByText("还没有浏览器实测截图"));
}

TEST_F(UnlockBoardTest, LogosOrTheirInitials) {
  auto a = cell("a", "ok");
  a.Name = "  netflix";
  auto b = cell("b", "ok");
  b.Name = "  ";
  auto c = cell("c", "ok");
  c.Name = "奈飞";
  auto& d = Data({a, b, c});
  d.Display.Icon = "icons/{id}.png";
  Show();
  EXPECT_TRUE(h->FindByText("N"));
  EXPECT_TRUE(h->FindByText("?"));
  EXPECT_TRUE(h->FindByText("奈"));
  // The tasks are never run, so the initials stay in place of the logos: leading spaces are
  // skipped, a Latin letter is raised to upper case, and a blank name gives "?". The second frame
  // shows that a pending logo is not requested again.
  EXPECT_EQ(tasks.size(), 3u) << "each logo asked for once";
  h->Frame();
  EXPECT_EQ(tasks.size(), 3u);
}


TEST_F(UnlockBoardTest, ThumbnailsLoadOnlyOnScreen) {
  auto d = std::make_shared<account::UnlockData>();
  d->TS = 1767225600;
  for (int r = 0; r < 12; r++) {
    account::UnlockRegion reg;
    reg.Key = "r" + std::to_string(r);
    reg.Name = reg.Key;
    auto c = cell("c", "ok");
    // Region r takes screenshots 2r and 2r + 1, so the 24 images have distinct paths and the last
    // card ends with number 23.
    c.Shots = shots({shot(2 * r), shot(2 * r + 1)});
    reg.Cells = {c};
    d->Regions.push_back(reg);
  }
  u().data = d;
  u().view = "browser";
  Show();
  h->Frame();
  size_t first = u().pics.size();
  EXPECT_GT(first, 0u);
  EXPECT_LT(first, 24u) << "the cards below the fold wait";
  EXPECT_FALSE(u().pics.contains(account::ShotPath(shot(23).Image) + "@400"));
  // The offset is far beyond the content, to bring the last card into view. One frame places the
  // tiles there, and the next one lets them find themselves on screen and ask for their pictures.
  h->Scroll("unlock-list", 100000);
  h->Frame();
  h->Frame();
  EXPECT_TRUE(u().pics.contains(account::ShotPath(shot(23).Image) + "@400"));
}

}  // namespace
}  // namespace gui
