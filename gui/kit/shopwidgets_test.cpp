#include "gui/kit/shopwidgets.h"

#include <gtest/gtest.h>

#include "gui/kit/kit_test.h"

namespace gui {
namespace {

using ui::testing::Found;

class ShopWidgetsTest : public KitTest {};

// A stepper inside a clickable card: each press is handled once, by the part it lands on.
TEST_F(ShopWidgetsTest, StepperClicksNeverReachTheCard) {
  int64_t q = 1, max = 2;
  int cardClicks = 0;
  std::vector<int64_t> set;
  Show([&](ui::Context& ctx) {
    ctx.Key("card")
        .Column([&] { dediStepper(ctx, "st", "东京", q, max, [&](int64_t n) { set.push_back(n), q = n; }); })
        .Padding(20)
        .OnClick([&] { cardClicks++; });
  });
  struct {
    const char* key;
    std::vector<int64_t> set;
  } cases[] = {
      {"st-inc", {2}},     // 1 → 2
      {"st-inc", {}},      // at max: dimmed and deaf
      {"st-n", {}},        // the count takes the click and does nothing
      {"st-dec", {1}},
      {"st-dec", {0}},
      {"st-dec", {0}},     // never below 0
  };
  for (const auto& c : cases) {
    set.clear();
    h->Click(c.key);
    EXPECT_EQ(set, c.set) << c.key;
    EXPECT_EQ(cardClicks, 0) << c.key;
  }
  q = 2;
  h->Frame();
  Found inc = h->Find("st-inc");
  EXPECT_NEAR(inc.opacity, 0.4f, 0.01f);
  EXPECT_EQ(inc.label, "增加一个东京");
  EXPECT_EQ(h->Find("st-dec").label, "减少一个东京");
  EXPECT_EQ(h->Find("st-n").text, "2");
  // Beside the stepper the card still takes its own clicks.
  Found card = h->Find("card");
  h->ClickAt({card.rect.x + 5, card.rect.y + 5});
  EXPECT_EQ(cardClicks, 1);
}

TEST_F(ShopWidgetsTest, RoundFlagsAndTheCornerMark) {
  Show([&](ui::Context& ctx) {
    ctx.Key("jp").Box([&] { flagCircle(ctx, "jp"); });
    ctx.Key("mark").Box([&] { pickedCorner(ctx, Color::Hex(0x3366FF)); });
  });
  Found jp = h->Find("jp");
  ASSERT_TRUE(jp);
  EXPECT_EQ(jp.rect.w, 32);
  EXPECT_EQ(jp.rect.h, 32);
  // Clipped to the circle: the square's corner shows the page, its centre the flag's red disc.
  ui::Point centre{jp.rect.x + 16, jp.rect.y + 16}, corner{jp.rect.x + 1, jp.rect.y + 1};
  EXPECT_GT(h->PixelAt(centre).r, 150);
  EXPECT_LT(h->PixelAt(centre).g, 100);
  EXPECT_EQ(h->PixelAt(corner), pageBg);

  // The mark fills its lower-right half only.
  Found mark = h->Find("mark");
  ui::Point inside{mark.rect.x + 22, mark.rect.y + 6}, outside{mark.rect.x + 4, mark.rect.y + 4};
  EXPECT_EQ(h->PixelAt(inside), Color::Hex(0x3366FF));
  EXPECT_EQ(h->PixelAt(outside), pageBg);
}

}  // namespace
}  // namespace gui
