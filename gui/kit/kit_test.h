#pragma once
// The widget tests' fixture: a harness window whose view applies the look on every frame, as the root
// view does, and lays the widgets out in a column from the top-left corner.
#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "gui/kit/palette.h"
#include "gui/kit/resources.h"
#include "toolkit/testing/harness.h"

namespace gui {

class KitTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_TRUE(loadResources()); }
  void TearDown() override { applyLook(false); }

  // Shows body in a fresh window of 800 × 600.
  void Show(std::function<void(ui::Context&)> body) {
    h = std::make_unique<ui::testing::Harness>([this, body = std::move(body)](ui::Context& ctx) {
      applyLook(dark);
      ctx.SetTheme(theme(ui::Theme(), dark));
      ctx.Column([&] { body(ctx); })
          .Grow()
          .Padding(20)
          .Gap(10)
          .AlignItems(ui::Align::Start)
          .Background(pageBg)
          .TextColor(textColor);
    });
  }

  // The look the view applies on its next frame.
  void Look(bool isDark) {
    dark = isDark;
    h->Frame();
  }

  bool dark = false;
  std::unique_ptr<ui::testing::Harness> h;
};

}  // namespace gui
