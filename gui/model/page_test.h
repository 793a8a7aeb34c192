#pragma once
// For the screens' tests in a real window: the root view of a model in a harness window under Qt's
// offscreen platform, and a fixture with the model on the recording fakes, signed in, in the light look.
#include <gtest/gtest.h>

#include <memory>

#include "gui/kit/palette.h"
#include "gui/kit/resources.h"
#include "gui/model/fake_test.h"
#include "gui/shell/view.h"
#include "toolkit/testing/harness.h"

namespace gui::testing {

// The root view of m in a width × height window, not yet drawn.
inline std::unique_ptr<ui::testing::Harness> rootWindow(Model& m, float width, float height) {
  ui::testing::Options o;
  o.width = width;
  o.height = height;
  return std::make_unique<ui::testing::Harness>([&m](ui::Context& ctx) { rootView(m, ctx); }, o);
}

// A signed-in model on the fakes in the light look; Show opens its window.
class PageTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_TRUE(loadResources()); }
  void TearDown() override { applyLook(false); }

  PageTest() {
    m().Look = "light";
    m().phase = Phase::Main;
    m().Email = "lin@example.com";
  }
  // Opens the window and draws once. With windowClock the model's clock becomes the window's, so
  // that timed frames and the model's times agree; without, it stays the fakes' fixed day.
  void ShowAt(float width, float height, bool windowClock = true) {
    h = rootWindow(*t.m, width, height);
    if (windowClock) t.m->now = [this] { return h->Now(); };
    h->Frame();
  }
  // Opens the window and draws once, the model's clock the window's already while it is made.
  void ShowFromStart(float width, float height) {
    t.m->now = [this, start = ui::testing::Options().start] { return h ? h->Now() : start; };
    h = rootWindow(*t.m, width, height);
    h->Frame();
  }
  Model& m() { return *t.m; }

  Harness t;
  std::unique_ptr<ui::testing::Harness> h;
};

}  // namespace gui::testing
