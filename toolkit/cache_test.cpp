// The painting and text caches stay bounded: what a frame uses stays (nothing is dropped while it is in
// use), what frames stop using goes. Cached pictures are told apart by the QImage each paint draws from
// (a recording paint device): the same image means the cache kept it, a new one that it was made again.
#include <gtest/gtest.h>

#include <QImage>
#include <algorithm>
#include <QPaintDevice>
#include <QPaintEngine>
#include <QPainter>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "toolkit/engine.h"
#include "toolkit/painter.h"
#include "toolkit/shadow.h"
#include "toolkit/testing/harness.h"
#include "toolkit/text.h"

namespace ui {
namespace {

using testing::Harness;

// Paints nothing; remembers the images drawn (their cache keys) by the place they were drawn to.
class RecordingEngine : public QPaintEngine {
 public:
  RecordingEngine() : QPaintEngine(QPaintEngine::AllFeatures) {}
  bool begin(QPaintDevice*) override { return true; }
  bool end() override { return true; }
  void updateState(const QPaintEngineState&) override {}
  void drawPixmap(const QRectF&, const QPixmap&, const QRectF&) override {}
  void drawPath(const QPainterPath&) override {}
  void drawImage(const QRectF& r, const QImage& image, const QRectF&, Qt::ImageConversionFlags) override {
    QPointF at = r.topLeft() * state->transform();
    drawn[{at.x(), at.y()}].insert(image.cacheKey());
    all.insert(image.cacheKey());
    order.push_back(image.cacheKey());
  }
  Type type() const override { return QPaintEngine::User; }

  std::map<std::pair<double, double>, std::set<qint64>> drawn;
  std::set<qint64> all;
  std::vector<qint64> order;
};

class RecordingDevice : public QPaintDevice {
 public:
  QPaintEngine* paintEngine() const override { return &engine; }
  mutable RecordingEngine engine;

 protected:
  int metric(PaintDeviceMetric m) const override {
    switch (m) {
      case PdmWidth: return 800;
      case PdmHeight: return 600;
      case PdmWidthMM: return 211;
      case PdmHeightMM: return 158;
      case PdmNumColors: return 0;
      case PdmDepth: return 32;
      case PdmDpiX:
      case PdmDpiY:
      case PdmPhysicalDpiX:
      case PdmPhysicalDpiY: return 96;
      case PdmDevicePixelRatio: return 1;
      case PdmDevicePixelRatioScaled: return int(devicePixelRatioFScale());
      default: return 0;
    }
  }
};

// The single image one paint drew from.
qint64 OnlyImage(const std::set<qint64>& keys) {
  EXPECT_EQ(keys.size(), 1u);
  return keys.empty() ? 0 : *keys.begin();
}

TEST(Caches, ShadowPatchesStayBoundedAndKeepWhatIsInUse) {
  Harness probe([](Context&) {});
  detail::ShadowCache cache;
  RecordingDevice dev;
  QPainter p(&dev);
  // One shadow per (radius, blur, colour); the colour tells the frames apart.
  auto draw = [&](float radius, float blur, int frame) {
    dev.engine.all.clear();
    cache.Paint(p, QRectF(10, 10, 400, 400), radius, blur, QColor(0, 0, frame % 256, 100), 1);
    return OnlyImage(dev.engine.all);
  };
  const int kMany = 700;
  // Blurs an eighth of a pixel apart are told apart (sigma is kept in sixteenths).
  auto other = [&](int i, int frame) { return draw(float(i % 10), 0.5f + 0.125f * float(i / 10), frame); };

  qint64 kept = draw(7.5f, 9, 0);
  qint64 first = other(0, 1);
  for (int i = 1; i < kMany; i++) other(i, 1);
  EXPECT_GE(cache.Size(), size_t(kMany) + 1) << "a frame's shadows are all kept while it paints";
  EXPECT_EQ(other(0, 1), first) << "nothing is dropped in the middle of a frame";
  cache.EndFrame();

  for (int frame = 2; frame < 8; frame++) {
    EXPECT_EQ(draw(7.5f, 9, 0), kept) << "a shadow painted in every frame is never made again";
    for (int i = 0; i < kMany; i++) other(i, frame);
    EXPECT_LE(cache.Size(), size_t(2 * kMany + 1)) << "frame " << frame;
    cache.EndFrame();
  }
  EXPECT_EQ(draw(7.5f, 9, 0), kept);
  EXPECT_NE(other(0, 1), first) << "a shadow no frame asked for again was dropped";
  cache.EndFrame();

  // Fewer than a frame's worth: they age out once frames stop painting them.
  for (int i = 0; i < 300; i++) other(i, 200);
  cache.EndFrame();
  int remade = 0;
  for (int frame = 0; frame < 100; frame++) {
    remade += draw(7.5f, 9, 0) != kept;
    cache.EndFrame();
  }
  EXPECT_EQ(remade, 0);
  EXPECT_LE(cache.Size(), 8u);
}

TEST(Caches, TextLayoutsStayBoundedAndKeepWhatIsInUse) {
  Harness probe([](Context&) {});
  detail::TextEngine engine;
  TextStyle st;
  auto kept = engine.Layout("kept", st, 1, detail::kUnbounded);
  for (int i = 0; i < 3000; i++) engine.Layout("text " + std::to_string(i), st, 1, detail::kUnbounded);
  size_t full = engine.CacheSize();
  EXPECT_GE(full, 3001u);
  engine.EndFrame();
  EXPECT_EQ(engine.CacheSize(), full) << "what the last frame used stays";
  // How many of frames frames laid "kept" out anew, each frame ending after it.
  auto keptRemade = [&](int frames) {
    int remade = 0;
    for (int frame = 0; frame < frames; frame++) {
      remade += engine.Layout("kept", st, 1, detail::kUnbounded).get() != kept.get();
      engine.EndFrame();
    }
    return remade;
  };
  EXPECT_EQ(keptRemade(130), 0);
  EXPECT_LE(engine.CacheSize(), 8u) << "texts no frame used for long are gone";

  // A small cache is swept too, only less often.
  for (int i = 0; i < 100; i++) engine.Layout("small " + std::to_string(i), st, 1, detail::kUnbounded);
  EXPECT_EQ(keptRemade(300), 0);
  EXPECT_LE(engine.CacheSize(), 8u);

  // Paragraphs the same way, told apart by the block each layout hands out.
  int remade = 0;
  auto rich = [&](const std::string& text) {
    return engine.LayoutRich({{text, &st}}, st, 1, detail::kUnbounded);
  };
  auto keptRich = rich("kept paragraph");
  auto first = rich("paragraph 0");
  std::shared_ptr<const detail::TextBlock> last;
  for (int i = 1; i < 600; i++) last = rich("paragraph " + std::to_string(i));
  engine.EndFrame();
  EXPECT_EQ(rich("paragraph 599").get(), last.get()) << "what the last frame used stays";
  for (int frame = 0; frame < 130; frame++) {
    remade += rich("kept paragraph").get() != keptRich.get();
    engine.EndFrame();
  }
  EXPECT_EQ(remade, 0) << "a paragraph laid out in every frame is kept";
  EXPECT_NE(rich("paragraph 0").get(), first.get()) << "paragraphs no frame used for long are gone";
}

const char kSvg[] =
    "<svg xmlns='http://www.w3.org/2000/svg' viewBox='0 0 10 10'><circle cx='5' cy='5' r='5' fill='#123456'/></svg>";

TEST(Caches, PicturesStayBoundedAndKeepWhatIsInUse) {
  Harness probe([](Context&) {});
  auto svg = Svg::Parse(kSvg);
  ASSERT_TRUE(svg) << svg.error().Text();
  bool others = true;
  // 700 sizes of one picture at the window's corner, and one more kept in view at (500, 500).
  Harness h([&](Context& c) {
    c.Box([&] {
      c.Picture(*svg).Size(50, 50).Left(500).Top(500).Fit(Fit::Fill);
      if (others)
        for (int i = 0; i < 700; i++) c.Picture(*svg).Size(float(1 + i % 35), float(1 + i / 35)).Left(0).Top(0).Fit(Fit::Fill);
    }).Grow();
  });
  detail::Engine& engine = h.GetWindow().EngineRef();
  RecordingDevice dev;
  auto paint = [&] {
    dev.engine.drawn.clear();
    QPainter p(&dev);
    engine.Paint(p, 1);
  };
  auto keptImage = [&] { return OnlyImage(dev.engine.drawn[{500, 500}]); };
  // Every small picture is drawn at the corner: the set of images drawn there.
  auto cornerImages = [&] { return dev.engine.drawn[{0, 0}]; };

  paint();
  qint64 kept = keptImage();
  std::set<qint64> corner = cornerImages();
  ASSERT_EQ(corner.size(), 700u);
  paint();
  EXPECT_EQ(cornerImages(), corner) << "a frame's pictures are all kept while frames show them";
  EXPECT_EQ(keptImage(), kept);

  others = false;
  h.Frame();
  int remade = 0;
  for (int i = 0; i < 40; i++) {
    paint();
    remade += keptImage() != kept;
  }
  EXPECT_EQ(remade, 0) << "a picture painted in every frame is never made again";
  others = true;
  h.Frame();
  paint();
  EXPECT_EQ(keptImage(), kept);
  std::set<qint64> again = cornerImages();
  ASSERT_EQ(again.size(), 700u);
  size_t reused = 0;
  for (qint64 k : again) reused += corner.count(k);
  EXPECT_EQ(reused, 0u) << "pictures no frame asked for were dropped";
}

TEST(Caches, CanvasLayersGoWithTheirCanvas) {
  int keptPaints = 0;
  std::vector<int> paints(50);
  bool others = true;
  Harness h([&](Context& c) {
    c.Key("kept").Canvas([&](Painter& p) {
      keptPaints++;
      p.FillCircle(10, 10, 5, Color::Hex(0xFF0000));
    }).Size(20, 20).CacheVersion(1);
    if (others)
      c.Row([&] {
        for (int i = 0; i < 50; i++)
          c.Key("cv-" + std::to_string(i)).Canvas([&paints, i](Painter& p) {
            paints[size_t(i)]++;
            p.FillCircle(2, 2, 2, Color::Hex(0x0000FF));
          }).Size(4, 4).CacheVersion(1);
      });
  });
  detail::Engine& engine = h.GetWindow().EngineRef();
  auto paint = [&] {
    QImage img(800, 600, QImage::Format_ARGB32_Premultiplied);
    QPainter p(&img);
    engine.Paint(p, 1);
  };
  auto paintedTimes = [&](int n) { return std::count(paints.begin(), paints.end(), n); };
  paint();
  paint();
  EXPECT_EQ(keptPaints, 1);
  EXPECT_EQ(paintedTimes(1), 50) << "a cached canvas paints once while it is shown";
  others = false;
  h.Frame();
  for (int i = 0; i < 3; i++) paint();
  others = true;
  h.Frame();
  paint();
  EXPECT_EQ(keptPaints, 1) << "the canvas in every frame kept its layer";
  EXPECT_EQ(paintedTimes(2), 50) << "the layers of canvases that left went with them";
}

// Small dots are stamped from a picture per size and colour; the pictures kept are bounded.
TEST(Caches, CanvasDotsStayBounded) {
  int count = 0;
  Harness h([&](Context& c) {
    c.Key("dots").Canvas([&](Painter& p) {
      for (int i = 0; i < count; i++)
        p.FillCircle(float(10 + i % 700), float(10 + i / 700 * 10), 3, Color(0, 0, uint8_t(i % 256), uint8_t(1 + i / 256)));
    }).Size(800, 600);
  });
  detail::Engine& engine = h.GetWindow().EngineRef();
  RecordingDevice dev;
  // The images the first dot was stamped from in two paints of count dots.
  auto firstDot = [&](int n) {
    count = n;
    h.Frame();
    std::vector<qint64> seen;
    for (int pass = 0; pass < 2; pass++) {
      dev.engine.order.clear();
      QPainter p(&dev);
      engine.Paint(p, 1);
      EXPECT_EQ(dev.engine.order.size(), size_t(n));
      seen.push_back(dev.engine.order.empty() ? 0 : dev.engine.order.front());
    }
    return seen;
  };
  auto few = firstDot(100);
  EXPECT_EQ(few[0], few[1]) << "a few dots are stamped from kept pictures";
  auto many = firstDot(2000);
  EXPECT_NE(many[0], many[1]) << "thousands of colours are not all kept";
}

}  // namespace
}  // namespace ui
