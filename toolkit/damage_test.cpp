// Damage painting: a frame that draws what the last one drew paints nothing, and painting only what
// changed gives the very picture a full repaint gives.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QImage>
#include <QPainter>
#include <chrono>
#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <thread>

#include "toolkit/engine.h"
#include "toolkit/painter.h"
#include "toolkit/testing/harness.h"
#include "toolkit/window.h"

namespace ui {
namespace {

using namespace std::chrono_literals;
using detail::Damage;

// What Scene reads and the tests vary. The view refers to it, so a field changed between frames
// shows in the next build; the input edits typed in place.
struct Model {
  std::string title = "节点列表 Nodes";
  std::string duration = "00:00:01";
  std::string typed = "abc";
  bool hoverTint = true;
  float fade = 1;
  float cardShift = 0;
  bool badge = true;
  bool overlay = false;
  float shadowY = 4;
};

// Combines elements whose painted area differs from their layout box or depends on an ancestor: a
// shadow outside its card, a badge over a clipped corner, an opacity group, scrolled rows, a layer
// over the page. The tests reach them by key, so a renamed key breaks the steps that use it.
void Scene(Context& c, Model& m) {
  c.Column([&] {
     c.Key("title").Text(m.title).FontSize(20).Weight(600);
     c.Key("duration").Text(m.duration).Tabular();
     // Hovered answers from the last frame, so the tint follows the pointer only once another
     // frame is built.
     c.Key("btn").Box([&] { c.Text("连接"); })
         .Padding(8, 16)
         .Radius(8)
         .Background(m.hoverTint && c.Hovered("btn") ? Color::Hex(0xDDE4FF) : Color::Hex(0xEEF0F5))
         .OnClick([] {});
     c.Key("card")
         .Row([&] {
           // Red rises by 0x11 a box (0x33, 0x44, 0x55, 0x66) and never carries out of its byte,
           // so the boxes differ and one painted in another's place shows as wrong pixels.
           for (int i = 0; i < 4; i++) c.Box().Size(40, 40).Background(Color::Hex(0x3366FF + i * 0x110000)).Radius(6);
           if (m.badge) c.Key("badge").Text("NEW").FontSize(11).Absolute().Top(-6).Right(-6).Background(Color::Hex(0xDC2626));
         })
         .Gap(8)
         .Padding(12)
         .MarginLeft(m.cardShift)
         .Radius(14)
         .Clip()
         .Background(Color::Hex(0xFFFFFF))
         .Shadow(0, m.shadowY, 16, 0, Color(0, 0, 0, 60));
     c.Key("faded").Row([&] { c.Text("半透明"); c.Box().Size(30, 12).Background(Color::Hex(0x16A34A)); })
         .Opacity(m.fade)
         .Gap(6);
     c.Key("in").Input(m.typed).Height(32).Padding(0, 8).Border(1, Color::Hex(0xC9CDD6)).Radius(6);
     // Forty rows of 24 make 960 of content in a view of at most 160, so scrolling by 50 and then
     // 37 stays far from the end and really moves the rows.
     c.Key("list").Scroll([&] {
        for (int i = 0; i < 40; i++) c.Key("row-" + std::to_string(i)).Text("行 " + std::to_string(i)).Height(24);
      })
         .MaxHeight(160)
         .Radius(10)
         .Background(Color::Hex(0xF4F5F8))
         .PaddingRight(12);
     if (m.overlay) {
       c.Modal([&] {
          c.Column([&] { c.Text("对话框"); })
              .Padding(20)
              .Radius(12)
              .Background(Color::Hex(0xFFFFFF))
              .Shadow(0, 8, 24, 0, Color(0, 0, 0, 80));
        })
           .Background(Color(0, 0, 0, 90))
           .Center();
     }
   })
      .Grow()
      .Padding(16)
      .Gap(10)
      .Background(Color::Hex(0xFAFAFC));
}

// Paints each frame's damage onto a kept picture and the whole frame anew; the two must match.
class Twin {
 public:
  // shade: how far a channel may be off. At fractional ratios the damage clip meets a clipped
  // input's rectangle off whole device pixels, and Qt blends those edges a shade apart.
  Twin(testing::Harness& h, float dpr) : h_(h), dpr_(dpr), shade_(dpr == std::floor(dpr) ? 0 : 2) {
    // The engine's size is in window pixels, the picture's in device pixels: 800 by 600 at 1.5
    // becomes 1200 by 900.
    detail::Engine& e = h.GetWindow().EngineRef();
    Size s = e.Metrics().size;
    kept_ = QImage(int(std::lround(s.w * dpr)), int(std::lround(s.h * dpr)), QImage::Format_ARGB32_Premultiplied);
    kept_.setDevicePixelRatio(dpr);
    kept_.fill(Qt::magenta);  // whatever the damage misses shows
  }
  // The damage of the frames since the last check, in window pixels.
  Damage Check(const std::string& step) {
    // Both paintings below must show the same engine state, so no frame may run between them.
    detail::Engine& e = h_.GetWindow().EngineRef();
    Damage d = e.TakeDamage();
    {
      // The painter has its own block because it must end before the picture's pixels are read.
      QPainter p(&kept_);
      e.Paint(p, dpr_, &d);
    }
    QImage full(kept_.size(), QImage::Format_ARGB32_Premultiplied);
    full.setDevicePixelRatio(dpr_);
    full.fill(Qt::transparent);
    {
      QPainter p(&full);
      e.Paint(p, dpr_);
    }
    int differ = 0;
    // Grows into the box around the wrong pixels, so that a failure says where to look.
    QRect where;
    for (int y = 0; y < full.height(); y++)
      for (int x = 0; x < full.width(); x++)
        if (Off(kept_.pixel(x, y), full.pixel(x, y)) > shade_) {
          differ++;
          where |= QRect(x, y, 1, 1);
        }
    EXPECT_EQ(differ, 0) << step << ": pixels that damage painting got wrong, device pixels " << where.x() << ","
                         << where.y() << " " << where.width() << "x" << where.height();
    return d;
  }

 private:
  // The largest difference of the four channels, not their sum. (200, 100, 50, 255) against (201,
  // 98, 50, 255) gives 2, which passes at ratio 1.5 and counts as wrong at 1 or 2.
  static int Off(QRgb a, QRgb b) {
    return std::max({std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)), std::abs(qBlue(a) - qBlue(b)),
                     std::abs(qAlpha(a) - qAlpha(b))});
  }
  // Held by reference, so the harness must outlive the twin; the tests declare it first.
  testing::Harness& h_;
  float dpr_;
  int shade_;
  // Carried from check to check, so a spot one step missed stays wrong until something paints over
  // it.
  QImage kept_;
};

// Overlapping rectangles count twice, so the result is an upper bound on the area and a limit
// checked against it is only stricter. No rectangles give 0.
float Area(const Damage& d) {
  float a = 0;
  for (const Rect& r : d.rects) a += r.w * r.h;
  return a;
}

// The parameter is the number of device pixels per window pixel at which Twin paints.
class DamagePainting : public ::testing::TestWithParam<float> {};

TEST_P(DamagePainting, EqualsAFullRepaintOverASequenceOfChanges) {
  Model m;
  testing::Harness h([&](Context& c) { Scene(c, m); });
  Twin twin(h, GetParam());
  EXPECT_TRUE(twin.Check("first frame").full);
  struct Step {
    const char* name;
    std::function<void()> change;
    bool some;  // expect something painted
  };
  // The order matters: "hover off" undoes the step before it, "typing" goes to the input that the
  // click before it focused, and "back" restores three fields changed earlier.
  const Step steps[] = {
      {"nothing", [] {}, false},
      {"title text", [&] { m.title = "节点列表 Nodes (12)"; }, true},
      {"duration text", [&] { m.duration = "00:00:02"; }, true},
      {"hover", [&] { h.Hover("btn"); }, true},
      {"hover off", [&] { h.MoveTo({790, 590}); }, true},
      {"scroll", [&] { h.Scroll("list", 50); }, true},
      {"scroll more", [&] { h.Scroll("list", 37); }, true},
      {"opacity", [&] { m.fade = 0.4f; }, true},
      {"shadow moves", [&] { m.shadowY = 10; }, true},
      {"card moves", [&] { m.cardShift = 24; }, true},
      {"badge goes", [&] { m.badge = false; }, true},
      {"focus and caret", [&] { h.Click("in"); }, true},
      {"typing", [&] { h.Type("d"); }, true},
      {"modal opens", [&] { m.overlay = true; }, true},
      {"modal closes", [&] { m.overlay = false; }, true},
      {"faded away", [&] { m.fade = 0; }, true},
      {"back", [&] { m.fade = 1; m.cardShift = 0; m.badge = true; }, true},
  };
  for (const Step& s : steps) {
    s.change();
    h.Frame();
    Damage d = twin.Check(s.name);
    // Checked both ways: an idle frame must damage nothing, and a real change must damage
    // something. The full flag must stay off too, since repainting everything would make the
    // pictures match whatever the rectangles said.
    EXPECT_EQ(!d.Empty(), s.some) << s.name;
    EXPECT_FALSE(d.full) << s.name << " repainted everything";
  }
  Theme dark = Theme::Dark();
  // The theme is set from outside the view, so Redraw is needed to ask for a build. It can affect
  // any element, hence the full damage.
  h.GetWindow().EngineRef().SetTheme(dark);
  h.GetWindow().Redraw();
  h.Frame();
  EXPECT_TRUE(twin.Check("theme").full);
}

TEST_P(DamagePainting, EqualsAFullRepaintWhileAHorizontalAreaScrolls) {
  bool tint = true;
  testing::Harness h([&](Context& c) {
    c.Column([&] {
       c.Text("地区").FontSize(16);
       c.Key("chips")
           .HScroll([&] {
             // Twenty chips of 72, gaps of 8 and padding of 10 at both ends come to 1612 against a
             // view of 300, which leaves about 1300 to scroll.
             for (int i = 0; i < 20; i++) {
               std::string key = "chip-" + std::to_string(i);
               c.Key(key).Box([&] { c.Text("地区 " + std::to_string(i)).NoWrap(); })
                   .Width(72)
                   .Padding(6, 0)
                   .Radius(12)
                   .Center()
                   .Background(tint && c.Hovered(key) ? Color::Hex(0xDDE4FF) : Color::Hex(0xEEF0F5))
                   .Border(1, Color::Hex(0xC9CDD6))
                   .OnClick([] {});
             }
             c.Key("end-badge").Text("!").Absolute().Top(0).Right(0).Background(Color::Hex(0xDC2626));
           })
           .Width(300)
           .Gap(8)
           .Padding(6, 10)
           .Radius(10)
           .Background(Color::Hex(0xF4F5F8))
           .Dividers(1, Color::Hex(0xC0C4CC));
       c.Text("下方文字");
     })
        .Grow()
        .Padding(16)
        .Gap(10)
        .Background(Color::Hex(0xFAFAFC));
  });
  Twin twin(h, GetParam());
  EXPECT_TRUE(twin.Check("first frame").full);
  // The container stays put while its content moves, so one point taken here serves all the steps.
  Point in = h.Find("chips").rect.Center();
  struct Step {
    const char* name;
    std::function<void()> change;
    bool some;  // expect something painted
  };
  // 80 is a chip plus a gap (72 + 8), so the pointer lands on the neighbouring chip. 5000 either
  // way is more than the scroll range and stops at an end; from there 40 more moves nothing, and
  // that step expects no damage.
  const Step steps[] = {
      {"horizontal wheel", [&] { h.ScrollXAt(in, 45); }, true},
      {"shift + wheel", [&] { h.ShiftScrollAt(in, 33.5f); }, true},
      {"hover the next chip", [&] { h.MoveTo({in.x + 80, in.y}); }, true},
      {"to the end", [&] { h.ScrollXAt(in, 5000); }, true},
      {"at the end", [&] { h.ScrollXAt(in, 40); }, false},
      {"back a little", [&] { h.ShiftScrollAt(in, -17); }, true},
      {"to the start", [&] { h.ScrollXAt(in, -5000); }, true},
      {"pointer away", [&] { h.MoveTo({790, 590}); }, true},
  };
  for (const Step& s : steps) {
    s.change();
    h.Frame();
    Damage d = twin.Check(s.name);
    EXPECT_EQ(!d.Empty(), s.some) << s.name;
    EXPECT_FALSE(d.full) << s.name << " repainted everything";
    for (const Rect& r : d.rects) EXPECT_LT(r.y, 200) << s.name << ": damage below the chips";
  }
}

// A mark that moves by the clock alone, in a canvas that says where it paints, inside a rounded clip
// and an opacity group (the connection card's globe): clock frames repaint only that part, without
// building the view, and give the picture a full repaint gives.
TEST_P(DamagePainting, AClockCanvasRepaintsOnlyWhereItPaintsWithoutBuilding) {
  // Counts calls of the view, which tells a frame that only repaints canvases from one that builds
  // the tree.
  int builds = 0;
  std::string label = "a";
  // In the canvas's own coordinates; the canvas position is added below to compare it with damage
  // in window pixels.
  const Rect within{20, 30, 60, 24};
  testing::Harness h([&](Context& c) {
    builds++;
    c.Column([&] {
       c.Key("label").Text(label);
       c.Box([&] {
          c.Key("still").Canvas([](Painter& p) { p.FillRect(0, 0, 200, 120, Color::Hex(0x223366)); })
              .Absolute().Top(0).Left(0).Size(200, 120).CacheVersion(1);
          // 25 frames a second is one every 40 ms, the step by which the test moves the clock.
          c.CanvasFrameRate(25);
          c.Key("clock").Canvas([within](Painter& p) {
             // x runs from 0 to just under 48, so the circle of radius 5.5 covers 20.5 to below
             // 79.5 across and 36.5 to 47.5 down. That keeps inside the rectangle promised to
             // PaintsWithin (20 to 80, 30 to 54). At 500 ms the centre is at 50.
             float x = float(p.FrameMillis() % 1000) / 1000 * (within.w - 12);
             p.FillCircle(within.x + 6 + x, within.y + 12, 5.5f, Color(143, 176, 255, 200));
           })
              .Absolute().Top(0).Left(0).Size(200, 120).PaintsWithin(within);
        })
           .Size(200, 120)
           .Opacity(0.85f);
     })
        .Margin(10)
        .Padding(8)
        .Radius(24)
        .Clip()
        .Background(Color::Hex(0x101624));
  });
  Twin twin(h, GetParam());
  twin.Check("first frame");
  Rect box = h.Find("clock").rect;
  // Damage is taken out to whole pixels and one more (DamagePixels).
  Rect bounds = detail::DamagePixels(Rect{box.x + within.x, box.y + within.y, within.w, within.h});
  detail::Engine& e = h.GetWindow().EngineRef();
  int built = builds;
  uint64_t frames = e.FrameCount();
  for (int i = 0; i < 5; i++) {
    h.Advance(40ms);
    Damage d = twin.Check("clock frame " + std::to_string(i));
    ASSERT_FALSE(d.rects.empty()) << i;
    EXPECT_FALSE(d.full);
    // A rectangle equal to its intersection with bounds lies wholly inside them.
    for (const Rect& r : d.rects) EXPECT_EQ(r.Intersect(bounds), r) << i << ": damage outside where it paints";
  }
  EXPECT_EQ(builds, built) << "the clock alone builds nothing";
  EXPECT_EQ(e.FrameCount(), frames + 5);
  h.Advance(1s);
  EXPECT_GE(e.FrameCount(), frames + 5 + 25) << "at least the canvas rate";
  EXPECT_EQ(builds, built);
  twin.Check("a second on");

  // A change the window is told of builds the view again, and the clock frames go on after it.
  label = "changed";
  // Clock frames do not call the view, so the new label can only appear once a build is asked for.
  h.GetWindow().Redraw();
  h.Advance(40ms);
  EXPECT_EQ(builds, built + 1);
  EXPECT_FALSE(twin.Check("label").Empty());
  h.Advance(40ms);
  EXPECT_EQ(builds, built + 1);
  twin.Check("after the change");
}

// Whole ratios must match exactly; 1.5 is the one that uses Twin's tolerance of 2.
INSTANTIATE_TEST_SUITE_P(PixelRatios, DamagePainting, ::testing::Values(1.0f, 2.0f, 1.5f));

TEST(Damage, ARebuiltSameTreeDamagesNothingAndAChangedTextOnlyItsPlace) {
  Model m;
  testing::Harness h([&](Context& c) { Scene(c, m); });
  detail::Engine& e = h.GetWindow().EngineRef();
  e.TakeDamage();
  for (int i = 0; i < 3; i++) {
    h.GetWindow().Redraw();
    h.Frame();
    EXPECT_TRUE(e.TakeDamage().Empty()) << "rebuild " << i;
  }
  m.duration = "00:00:02";
  h.Frame();
  Damage d = e.TakeDamage();
  ASSERT_FALSE(d.Empty());
  Rect text = h.Find("duration").rect;
  for (const Rect& r : d.rects) {
    // Touching the text is enough here; the height and area limits below keep the damage from
    // spreading.
    EXPECT_TRUE(r.Intersect(text) == text || !r.Intersect(text).Empty()) << "damage away from the text";
    EXPECT_LT(r.h, text.h * 3) << "damage taller than the line";
  }
  EXPECT_LT(Area(d), 0.05f * 800 * 600);
}

// A real window under the offscreen platform: posts that change nothing paint no frame, a post that
// changes a short text paints only around it.
TEST(Damage, AWindowPaintsOnlyWhatPostsChange) {
  testing::EnsureApplication();
  std::string duration = "00:00:01";
  int builds = 0;
  Window w([&](Context& c) {
    builds++;
    c.Column([&] {
       c.Text("已连接").FontSize(18);
       c.Key("duration").Text(duration).Tabular();
       c.Box().Size(300, 200).Radius(12).Background(Color::Hex(0x3366FF)).Shadow(0, 4, 12, 0, Color(0, 0, 0, 60));
     })
        .Grow()
        .Padding(20)
        .Gap(8);
  });
  w.Show();
  // Pumps events until the condition holds or 5 seconds pass. The condition is evaluated again at
  // the end, so a timeout fails the caller's assertion instead of hanging the test.
  auto runUntil = [](const std::function<bool()>& done) {
    auto end = std::chrono::steady_clock::now() + 5s;
    while (!done() && std::chrono::steady_clock::now() < end) {
      QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
      std::this_thread::sleep_for(1ms);
    }
    return done();
  };
  ASSERT_TRUE(runUntil([&] { return w.PaintedFrames() > 0; }));
  // Proving that nothing is painted leaves no condition to wait for, so this gives late events 20
  // rounds to turn up.
  auto settle = [&] {
    for (int i = 0; i < 20; i++) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  };
  settle();
  // Qt keeps the region of the first (expose) paint dirty until the next update: one more full paint.
  w.Post([&] { duration = "00:00:00"; });
  ASSERT_TRUE(runUntil([&] { return w.PaintedFrames() > 1; }));
  settle();
  uint64_t frames = w.PaintedFrames();
  double pixels = w.PaintedPixels();
  int before = builds;
  for (int i = 0; i < 5; i++) w.Post([] {});
  // Several posts may share one build, so only one more is awaited.
  ASSERT_TRUE(runUntil([&] { return builds >= before + 1; }));
  settle();
  EXPECT_GT(builds, before);
  EXPECT_EQ(w.PaintedFrames(), frames) << "posts that changed nothing painted";
  w.Post([&] { duration = "00:00:02"; });
  ASSERT_TRUE(runUntil([&] { return w.PaintedFrames() > frames; }));
  settle();
  EXPECT_EQ(w.PaintedFrames(), frames + 1);
  // The baseline dates from before the empty posts, so anything they painted would count here too.
  // The limit is 5% of 800 by 600, or 24000 pixels.
  double painted = w.PaintedPixels() - pixels;
  EXPECT_GT(painted, 0);
  EXPECT_LT(painted, 0.05 * 800 * 600) << "the whole window painted for one short text";
}

}  // namespace
}  // namespace ui

namespace ui {
namespace {

// Toolkit calls off the UI thread fail loudly (tests run with the checks on).
TEST(ThreadChecks, InputAndBuildingOffTheUiThreadAbort) {
  // This style runs the death statement in a freshly started test process instead of a plain fork,
  // which matters because the statement starts a thread.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  struct Case {
    const char* name;
    std::function<void(testing::Harness&)> call;
  };
  const Case cases[] = {
      {"Press", [](testing::Harness& h) { h.GetWindow().EngineRef().Press({10, 10}); }},
      {"Wheel", [](testing::Harness& h) { h.GetWindow().EngineRef().Wheel({10, 10}, 40); }},
      {"Key", [](testing::Harness& h) { h.GetWindow().EngineRef().Key({detail::EditAction::Tab, false, {}}); }},
      {"Frame", [](testing::Harness& h) { h.GetWindow().EngineRef().Frame(); }},
      {"Window::Redraw", [](testing::Harness& h) { h.GetWindow().Redraw(); }},
  };
  for (const Case& c : cases) {
    // The harness is created inside the statement, so it lives in the process that dies and its
    // creating thread is the UI thread. The expected message holds the name of the call, so an
    // abort for another reason does not pass.
    EXPECT_DEATH(
        {
          testing::Harness h([](Context& ctx) { ctx.Text("x"); });
          std::thread t([&] { c.call(h); });
          t.join();
        },
        std::string("ui: ") + c.name + " called off the UI thread")
        << c.name;
  }
  // The same calls on the UI thread are fine.
  testing::Harness h([](Context& ctx) { ctx.Text("x"); });
  for (const Case& c : cases) c.call(h);
}

}  // namespace
}  // namespace ui
