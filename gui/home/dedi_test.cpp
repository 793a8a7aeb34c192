// The node column's "dedi" tab in a real harness window over the root view: the rows, the reveal
// countdown on the injected clock, and the rename dialog.
#include <gtest/gtest.h>

#include <memory>

#include "gui/home/home.h"
#include "gui/model/page_test.h"

namespace gui {
namespace {

using namespace std::chrono_literals;

Server dedicated(std::string name, std::string iso, std::string city) {
  Server s = testing::node(std::move(name), 0, 0, true);
  s.ISO = std::move(iso);
  s.City = std::move(city);
  s.ItemID = 501;
  s.ServiceID = 3;
  s.Expiry = "2026-12-31 到期";
  return s;
}

class DediTabTest : public testing::PageTest {
 protected:
  DediTabTest() {
    m().User = User{};
    m().nodeTab = "dedi";
    m().buy.loaded = true;
  }
  void Show() { ShowAt(1100, 900); }
};

TEST_F(DediTabTest, EmptyAndListed) {
  m().Servers = {testing::node("hk-1")};
  Show();
  EXPECT_TRUE(h->Find("dedi-empty"));
  EXPECT_EQ(h->Count("abtn-购买独享 IP"), 1);  // the empty card's; the head has none

  Server a = dedicated("1.1.1.1", "JP", "东京"), b = dedicated("2.2.2.2", "US", "洛杉矶");
  b.Bandwidth = 1000;
  m().Servers = {testing::node("hk-1"), a, b};
  m().Selected = "2.2.2.2";
  h->Frame();
  EXPECT_FALSE(h->Find("dedi-empty"));
  EXPECT_EQ(h->Count("abtn-购买独享 IP"), 1);  // now in the head
  auto ra = h->Find("dedi-1.1.1.1"), rb = h->Find("dedi-2.2.2.2");
  ASSERT_TRUE(ra && rb);
  EXPECT_EQ(rb.rect.y - ra.rect.Bottom(), 14);
  EXPECT_EQ(rb.background, surfaceBg);  // the chosen line
  EXPECT_NE(ra.background, surfaceBg);
  EXPECT_TRUE(h->FindByText("1 Gbps"));
  EXPECT_TRUE(h->FindByText("美国-洛杉矶"));
  // The address shows nowhere while hidden.
  EXPECT_FALSE(h->FindByText("1.1.1.1"));
  h->Click("dpick-1.1.1.1");
  EXPECT_EQ(m().Selected, "1.1.1.1");
}

TEST_F(DediTabTest, RevealCountsDownOnTheClock) {
  m().Servers = {dedicated("1.1.1.1", "JP", "东京")};
  Show();
  h->Click("deye-1.1.1.1");
  ASSERT_EQ(m().vas.kind, "showip");
  ASSERT_TRUE(h->Find("ip-warn-dialog"));
  h->Click("abtn-我知道了，显示");
  EXPECT_EQ(m().vas.kind, "");
  EXPECT_EQ(h->Find("dip-1.1.1.1").text, "1.1.1.1 · 120 秒");
  EXPECT_EQ(h->Find("deye-1.1.1.1").label, "隐藏 IP 地址 东京");
  // The timed frame redraws the number without any input.
  h->Advance(1s);
  EXPECT_EQ(h->Find("dip-1.1.1.1").text, "1.1.1.1 · 119 秒");
  h->Advance(118s);
  EXPECT_EQ(h->Find("dip-1.1.1.1").text, "1.1.1.1 · 1 秒");
  h->Advance(1s);
  EXPECT_FALSE(h->Find("dip-1.1.1.1"));
  EXPECT_EQ(h->Find("dexp-1.1.1.1").text, "2026-12-31 到期");
  EXPECT_TRUE(m().dedi.shown.empty());

  // Revealed again, the eye hides at once and opens no dialog.
  h->Click("deye-1.1.1.1");
  h->Click("abtn-我知道了，显示");
  ASSERT_TRUE(h->Find("dip-1.1.1.1"));
  h->Click("deye-1.1.1.1");
  EXPECT_FALSE(h->Find("dip-1.1.1.1"));
  EXPECT_EQ(m().vas.kind, "");
}

TEST_F(DediTabTest, RenameWithEnter) {
  m().Servers = {dedicated("1.1.1.1", "JP", "东京")};
  m().DediNames = {{"1.1.1.1", "旧名"}};
  Show();
  EXPECT_TRUE(h->FindByText("旧名"));
  h->Click("dedit-1.1.1.1");
  ASSERT_EQ(m().vas.kind, "rename");
  auto input = h->Find("dname-1.1.1.1");
  ASSERT_TRUE(input);
  EXPECT_TRUE(input.focused);
  EXPECT_EQ(input.value, "旧名");
  EXPECT_TRUE(h->FindByText("独享 IP · 东京"));
  h->Key("Ctrl+A");
  h->Type("家里");
  h->Key("Enter");
  EXPECT_EQ(m().vas.kind, "");
  EXPECT_EQ(m().DediNames.at("1.1.1.1"), "家里");
  ASSERT_FALSE(t.backend->savedSettings.empty());
  EXPECT_EQ(t.backend->savedSettings.back().DediNames.at("1.1.1.1"), "家里");
  EXPECT_TRUE(h->FindByText("家里"));

  // "取消" keeps the remark.
  h->Click("dedit-1.1.1.1");
  h->Type("xx");
  h->Click("ob-取消");
  EXPECT_EQ(m().vas.kind, "");
  EXPECT_EQ(m().DediNames.at("1.1.1.1"), "家里");
}

}  // namespace
}  // namespace gui
