// The unlock board's pieces in a real harness window.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "gui/kit/palette.h"
#include "gui/kit/resources.h"
#include "gui/network/board.h"
#include "gui/network/vocab.h"
#include "toolkit/testing/harness.h"

namespace gui {
namespace {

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
    for (int j = 0; j < 10; j++) EXPECT_EQ(inks[size_t(j) + 1], gradientAt(stops, (j + 0.5) / 10)) << j;
    EXPECT_EQ(inks[1], Color(66, 107, 246));  // at 0.05: 59 + 80 × 0.05 / 0.55, 108 − 16 × 0.05 / 0.55
  }
  applyLook(false);
}

}  // namespace
}  // namespace gui
