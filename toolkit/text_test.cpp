// Text: wrapping, cutting with "…", line heights, tabular figures, fonts, and that painting covers
// exactly the measured width.
#include <gtest/gtest.h>

#include <QFontDatabase>
#include <QFontInfo>
#include <QGuiApplication>
#include <string>

#include "toolkit/testing/harness.h"
#include "toolkit/text.h"
#include "toolkit/textfont.h"

namespace ui {
namespace {

using testing::Harness;

TEST(Text, EllipsisCutsToTheWidth) {
  const std::string long_text = "A line that is far too long for its box, 还有中文";
  Harness h([&](Context& c) {
    c.Key("box").Row([&] { c.Key("t").Text(long_text).Ellipsis().Grow().MinWidth(0); }).Width(120);
    c.Key("fits").Text("short").Ellipsis();
    c.Key("empty").Text("").Ellipsis();
  });
  auto t = h.Find("t");
  EXPECT_EQ(t.rect.w, 120);
  EXPECT_EQ(t.lines, 1);
  ASSERT_GE(t.shown.size(), 3u);
  EXPECT_EQ(t.shown.substr(t.shown.size() - 3), "…");
  EXPECT_LE(t.element->Layout().block->width, 120.01f);
  EXPECT_EQ(long_text.rfind(t.shown.substr(0, t.shown.size() - 3), 0), 0u) << t.shown;
  EXPECT_EQ(h.Find("fits").shown, "short");
  // An empty text still takes a line.
  EXPECT_GT(h.Find("empty").rect.h, 0);
}

TEST(Text, WrapsWithinTheWidthAndKeepsHardBreaks) {
  Harness h([](Context& c) {
    c.Key("col").Column([&] {
      c.Key("wrap").Text("one two three four five six seven eight nine ten").LineHeightPx(20);
      c.Key("cjk").Text("中文文本可以在任意两个字之间换行，不需要空格。").LineHeightPx(20);
      c.Key("breaks").Text("first\nsecond\nthird").NoWrap().LineHeightPx(18);
      c.Key("nowrap").Text("one two three four five six seven eight nine ten").NoWrap();
      c.Key("max").Text("one two three four five six seven eight nine ten").MaxWidth(60).LineHeight(1.5f).FontSize(10);
    }).Width(110);
  });
  auto wrap = h.Find("wrap");
  EXPECT_GT(wrap.lines, 2);
  EXPECT_EQ(wrap.rect.h, 20.0f * float(wrap.lines));
  EXPECT_LE(wrap.element->Layout().block->width, 110.01f);
  auto cjk = h.Find("cjk");
  EXPECT_GT(cjk.lines, 1);
  EXPECT_LE(cjk.element->Layout().block->width, 110.01f);
  auto breaks = h.Find("breaks");
  EXPECT_EQ(breaks.lines, 3);
  EXPECT_EQ(breaks.rect.h, 54);
  auto nowrap = h.Find("nowrap");
  EXPECT_EQ(nowrap.lines, 1);
  EXPECT_GT(nowrap.element->Layout().block->width, 110);
  auto max = h.Find("max");
  EXPECT_EQ(max.rect.w, 60);
  EXPECT_EQ(max.rect.h, 15.0f * float(max.lines));
}

// Text wraps to its widest word at the least, and grows a column's height line by line.
TEST(Text, NarrowBoxesWrapAtWords) {
  Harness h([](Context& c) {
    c.Key("r").Row([&] {
      c.Key("t").Text("alpha beta").LineHeightPx(16);
      c.Key("fill").Box().Width(500);
    }).Width(200);
  });
  auto t = h.Find("t");
  EXPECT_EQ(t.lines, 2);
  EXPECT_EQ(t.rect.h, 32);
  EXPECT_GT(t.rect.w, 20);
}

TEST(Text, TabularFiguresGiveDigitsOneWidth) {
  Harness probe([](Context&) {});
  // The system's sans face already has equal digits; a face with proportional ones shows the effect.
  const char* face = "Noto Serif CJK SC";
  if (!QFontDatabase::hasFamily(face)) GTEST_SKIP() << face << " is not installed";
  detail::TextEngine engine;
  TextStyle st;
  st.size = 20;
  st.family = face;
  float plain1 = engine.Layout("1111", st, 1, detail::kUnbounded)->width;
  float plain8 = engine.Layout("8888", st, 1, detail::kUnbounded)->width;
  ASSERT_GT(std::abs(plain1 - plain8), 1.0f) << "digits of this face are already tabular";
  st.tabular = true;
  float tab1 = engine.Layout("1111", st, 1, detail::kUnbounded)->width;
  float tab8 = engine.Layout("8888", st, 1, detail::kUnbounded)->width;
  float tabMix = engine.Layout("18:81", st, 1, detail::kUnbounded)->width;
  float tabMix2 = engine.Layout("88:88", st, 1, detail::kUnbounded)->width;
  EXPECT_NEAR(tab1, tab8, 0.05);
  EXPECT_NEAR(tabMix, tabMix2, 0.05);
  EXPECT_GE(tab1, plain8 - 0.05);
}

TEST(Text, FontWeightsAndFamilies) {
  Harness probe([](Context&) {});
  detail::FontResolver fonts;
  const QString cjk = "Noto Sans CJK SC";
  if (!QFontDatabase::hasFamily(cjk)) GTEST_SKIP() << "Noto Sans CJK is not installed";
  // Every weight lands on a face that exists; with the extra weights installed 500 is Medium.
  QList<int> have;
  for (const QString& s : QFontDatabase::styles(cjk)) have << QFontDatabase::weight(cjk, s);
  for (int w = 100; w <= 900; w += 100) {
    int got = fonts.NearestWeight(cjk, w);
    EXPECT_TRUE(have.contains(got)) << w << " -> " << got;
  }
  if (have.contains(500)) {
    EXPECT_EQ(fonts.NearestWeight(cjk, 500), 500);
  }
  if (have.contains(500) && have.contains(700) && !have.contains(600)) {
    EXPECT_EQ(fonts.NearestWeight(cjk, 600), 700) << "a tie goes to the heavier face for bold weights";
  }
  // Monospace names map to a fixed-pitch face that the system has.
  for (const char* name : {"Menlo", "monospace"}) {
    QFont f = fonts.Font(name, 14, 400);
    EXPECT_TRUE(QFontInfo(f).fixedPitch()) << name << " -> " << QFontInfo(f).family().toStdString();
  }
  // The default list starts with the CJK face on this system.
  EXPECT_EQ(QFontInfo(fonts.Font("", 14, 400)).family(), cjk);
}

// What painting covers ends where measuring said the text ends.
TEST(Text, PaintingAgreesWithMeasuring) {
  Theme theme;
  theme.background = Color::Hex(0xFFFFFF);
  testing::Options opt;
  opt.theme = theme;
  opt.width = 400;
  opt.height = 60;
  for (const char* s : {"MMMMWWWW", "测量与绘制一致", "Tabular 0123456789"}) {
    SCOPED_TRACE(s);
    Harness h(
        [&](Context& c) {
          c.Key("row").Row([&] { c.Key("t").Text(s).FontSize(20).TextColor(Color::Hex(0x000000)).Tabular(); }).Padding(10);
        },
        opt);
    auto t = h.Find("t");
    float right = t.rect.x + t.element->Layout().block->width;
    Bitmap img = h.Render();
    int lastInk = -1;
    for (int x = 0; x < img.Width(); x++)
      for (int y = int(t.rect.y); y < int(t.rect.Bottom()); y++)
        if (img.Pixel(x, y).r < 128) lastInk = x;
    ASSERT_GE(lastInk, 0);
    EXPECT_NEAR(float(lastInk), right, 3.0f);
  }
}

TEST(Text, ResultsAreCachedPerTextStyleAndWidth) {
  detail::TextEngine engine;
  Harness probe([](Context&) {});
  TextStyle st;
  auto a = engine.Layout("hello world", st, 1, 200);
  auto b = engine.Layout("hello world", st, 1, 300);
  EXPECT_EQ(a.get(), b.get()) << "one line fits both widths: one entry";
  auto c = engine.Layout("hello world", st, 1, 30);
  EXPECT_NE(a.get(), c.get());
  EXPECT_GT(c->lines, 1);
  st.weight = 700;
  EXPECT_NE(engine.Layout("hello world", st, 1, 200).get(), a.get());
  EXPECT_EQ(engine.Layout("hello world", TextStyle(), 1, 200).get(), a.get());
}

// Text as wide as its room, or wider by no more than a rounding error of the layout arithmetic, stays on
// one line; wider by more than that it wraps. Both through the text engine and through an element.
TEST(Text, FitsWithinASubPixelToleranceAndWrapsBeyondIt) {
  Harness probe([](Context&) {});
  struct Case {
    float slack;  // room minus the text's own width
    bool oneLine;
  } cases[] = {{1, true}, {0, true}, {-0.004f, true}, {-0.009f, true}, {-0.03f, false}, {-1, false}};
  for (const char* text : {"hello world", "换行 测试 文本", "Wrap me 0123"}) {
    for (float zoom : {1.0f, 1.25f}) {
      detail::TextEngine engine;
      TextStyle st;
      st.size = 15;
      float natural = engine.Layout(text, st, zoom, detail::kUnbounded)->width;
      for (const Case& c : cases) {
        SCOPED_TRACE(std::string(text) + " zoom " + std::to_string(zoom) + " slack " + std::to_string(c.slack));
        auto block = engine.Layout(text, st, zoom, natural + c.slack);
        EXPECT_EQ(block->lines == 1, c.oneLine) << block->lines << " lines";
      }
    }
    // The same through layout: a text and a paragraph given that width.
    float width = 0;
    Harness h([&](Context& c) {
      c.Column([&] {
        c.Key("t").Text(text).FontSize(15).Width(width > 0 ? width : kAuto);
        c.Key("p").Paragraph([&] { c.Run(text); }).FontSize(15).Width(width > 0 ? width : kAuto);
      }).AlignItems(Align::Start);
    });
    for (const char* key : {"t", "p"}) {
      width = 0;
      h.Frame();
      float natural = h.Find(key).rect.w;
      ASSERT_EQ(h.Find(key).lines, 1) << key;
      for (const Case& c : cases) {
        SCOPED_TRACE(std::string(text) + " element " + key + ", slack " + std::to_string(c.slack));
        width = natural + c.slack;
        h.Frame();
        EXPECT_EQ(h.Find(key).lines == 1, c.oneLine) << h.Find(key).lines << " lines";
      }
    }
  }
}

}  // namespace
}  // namespace ui
