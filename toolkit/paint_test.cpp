// Painting, read back as pixels: backgrounds, gradients, borders, opacity groups, rounded clipping,
// shadows, tinted icons, bitmap fits, canvas strokes and cached canvas layers; picture decoding.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QGuiApplication>
#include <QImage>
#include <QImageWriter>
#include <QPainter>
#include <QThread>
#include <algorithm>
#include <cstdlib>
#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#ifdef __linux__
#include <link.h>
#endif

#include "toolkit/painter.h"
#include "toolkit/shadow.h"
#include "toolkit/testing/harness.h"

namespace ui {
namespace {

using testing::Harness;

const Color kWhite = Color::Hex(0xFFFFFF), kRed = Color::Hex(0xFF0000), kBlue = Color::Hex(0x0000FF),
            kBlack = Color::Hex(0x000000), kGreen = Color::Hex(0x00FF00);

testing::Options White() {
  testing::Options o;
  o.theme.background = kWhite;
  o.width = 300;
  o.height = 200;
  return o;
}

bool Near(Color a, Color b, int tol = 3) {
  return std::abs(a.r - b.r) <= tol && std::abs(a.g - b.g) <= tol && std::abs(a.b - b.b) <= tol &&
         std::abs(a.a - b.a) <= tol;
}

#define EXPECT_COLOR(got, want, tol)                                                                          \
  EXPECT_TRUE(Near(got, want, tol)) << "got " << int((got).r) << "," << int((got).g) << "," << int((got).b) \
                                    << "," << int((got).a)

TEST(Paint, BackgroundsGradientsAndBorders) {
  Harness h(
      [](Context& c) {
        c.Row([&] {
          c.Key("fill").Box().Size(40, 40).Background(kRed);
          c.Key("grad").Box().Size(100, 40).Gradient(90, {{0, kRed}, {1, kBlue}});
          c.Key("sides").Box().Size(40, 40).BorderTop(4, kRed).BorderBottom(4, kBlue).BorderLeft(4, kGreen);
        }).Gap(10);
      },
      White());
  EXPECT_COLOR(h.PixelAt({20, 20}), kRed, 0);
  // Left to right: red at the start, blue at the end, half and half in the middle.
  EXPECT_COLOR(h.PixelAt({51, 20}), kRed, 8);
  EXPECT_COLOR(h.PixelAt({148, 20}), kBlue, 8);
  EXPECT_COLOR(h.PixelAt({100, 20}), Color(128, 0, 127), 6);
  EXPECT_COLOR(h.PixelAt({180, 1}), kRed, 0);
  EXPECT_COLOR(h.PixelAt({180, 38}), kBlue, 0);
  EXPECT_COLOR(h.PixelAt({161, 20}), kGreen, 0);
  EXPECT_COLOR(h.PixelAt({180, 20}), kWhite, 0);
  EXPECT_COLOR(h.PixelAt({198, 20}), kWhite, 0) << "no right border";
}

TEST(Paint, OpacityAppliesToTheWholeSubtree) {
  Harness h(
      [](Context& c) {
        c.Key("group").Box([&] {
          c.Box().Size(60, 60).Background(kRed).Top(0).Left(0);
          c.Box().Size(60, 60).Background(kBlue).Top(0).Left(30);
        }).Size(100, 60).Opacity(0.5f);
      },
      White());
  // Where the two overlap only the upper one shows, at half strength, as one flattened layer.
  EXPECT_COLOR(h.PixelAt({45, 30}), Color(128, 128, 255), 3);
  EXPECT_COLOR(h.PixelAt({10, 30}), Color(255, 128, 128), 3);
}

TEST(Paint, RoundedClippingAndRadius) {
  Harness h(
      [](Context& c) {
        c.Key("clip").Box([&] { c.Box().Size(200, 200).Background(kRed); }).Size(100, 100).Radius(30).Clip();
        c.Key("noclip").Box([&] { c.Box().Size(40, 40).Background(kBlue); }).Size(20, 20).MarginTop(10);
      },
      White());
  EXPECT_COLOR(h.PixelAt({2, 2}), kWhite, 0) << "outside the rounded corner";
  EXPECT_COLOR(h.PixelAt({50, 50}), kRed, 0);
  EXPECT_COLOR(h.PixelAt({98, 50}), kRed, 0);
  EXPECT_COLOR(h.PixelAt({150, 50}), kWhite, 0) << "clipped to the box";
  EXPECT_COLOR(h.PixelAt({35, 120}), kBlue, 0) << "without clipping children overflow";
}

TEST(Paint, ShadowsFollowTheShapeOutsideIt) {
  Harness h(
      [](Context& c) {
        c.Key("card").Box().Size(100, 60).Margin(30).Radius(12).Background(kWhite).Shadow(0, 10, 20, 0, Color(0, 0, 0, 120));
        c.Key("ring").Box().Size(40, 40).Margin(0, 30).Radius(20).Shadow(0, 0, 0, 2, kRed);
        c.Key("inset").Box().Size(40, 40).Margin(10, 30).Background(kWhite).Shadow(0, 0, 4, -8, kBlack);
      },
      White());
  Color below = h.PixelAt({80, 30 + 60 + 8});
  EXPECT_LT(below.r, 230) << "a blurred shadow below the card";
  EXPECT_COLOR(h.PixelAt({80, 60}), kWhite, 0) << "the card covers its own shadow";
  EXPECT_COLOR(h.PixelAt({80, 30 + 60 + 45}), kWhite, 2) << "the blur fades out";
  // A spread ring without blur: exactly 2 px around the round shape, nothing inside it (no background).
  auto ring = h.Find("ring").rect;
  EXPECT_COLOR(h.PixelAt({ring.Center().x, ring.y - 1}), kRed, 0);
  EXPECT_COLOR(h.PixelAt({ring.Center().x, ring.Center().y}), kWhite, 0);
  EXPECT_COLOR(h.PixelAt({ring.x - 1, ring.y - 1}), kWhite, 0) << "follows the rounded corner";
  // A negative spread bigger than the blur hides the shadow under the box.
  auto inset = h.Find("inset").rect;
  EXPECT_COLOR(h.PixelAt({inset.Center().x, inset.Bottom() + 2}), kWhite, 0);
}

// Blurred shadows are cached per shape and blur: two that differ only in colour keep their own colours.
TEST(Paint, ShadowsThatDifferOnlyInColourKeepTheirColours) {
  Harness h(
      [](Context& c) {
        c.Row([&] {
          c.Key("red").Box().Size(60, 40).Radius(8).Shadow(0, 0, 12, 0, kRed);
          c.Key("blue").Box().Size(60, 40).Radius(8).Shadow(0, 0, 12, 0, kBlue);
          c.Key("red2").Box().Size(60, 40).Radius(8).Shadow(0, 0, 12, 0, kRed);
        }).Gap(60).Margin(30);
      },
      White());
  for (const char* key : {"red", "blue", "red2"}) {
    SCOPED_TRACE(key);
    Rect r = h.Find(key).rect;
    Color below = h.PixelAt({r.Center().x, r.Bottom() + 3});
    bool red = key[0] == 'r';
    EXPECT_LT(red ? below.g : below.r, 250) << "a shadow shows below the box";
    EXPECT_COLOR(below, red ? Color(255, below.g, below.g) : Color(below.r, below.r, 255), 2);
  }
  detail::ShadowCache cache;
  QImage img(200, 200, QImage::Format_ARGB32_Premultiplied);
  img.fill(Qt::white);
  QPainter p(&img);
  cache.Paint(p, QRectF(20, 20, 60, 60), 8, 12, QColor(255, 0, 0), 1);
  cache.Paint(p, QRectF(120, 20, 60, 60), 8, 12, QColor(0, 0, 255), 1);
  cache.Paint(p, QRectF(20, 120, 60, 60), 8, 12, QColor(255, 0, 0), 1);
  EXPECT_EQ(cache.Size(), 2u) << "one picture per colour, shared by equal shadows";
}

TEST(Paint, BlurSpreadsAndKeepsTheMass) {
  std::vector<uint8_t> a(41 * 41, 0);
  for (int y = 15; y < 26; y++)
    for (int x = 15; x < 26; x++) a[size_t(y * 41 + x)] = 255;
  long before = 0, after = 0;
  for (uint8_t v : a) before += v;
  detail::BlurAlpha(a, 41, 41, 3);
  for (uint8_t v : a) after += v;
  EXPECT_NEAR(double(after), double(before), before * 0.02);
  EXPECT_GT(a[20 * 41 + 8], 0) << "spread outwards";
  EXPECT_LT(a[20 * 41 + 20], 255) << "and softened inside";
  EXPECT_EQ(a[0], 0);
}

const char kSquareSvg[] =
    "<svg xmlns='http://www.w3.org/2000/svg' viewBox='0 0 10 10'><rect width='10' height='10' fill='#123456'/></svg>";

TEST(Paint, IconsTakeTheTextColourPicturesKeepTheirOwn) {
  auto svg = Svg::Parse(kSquareSvg);
  ASSERT_TRUE(svg) << svg.error().Text();
  EXPECT_EQ(svg->NaturalSize(), (Size{10, 10}));
  Harness h(
      [&](Context& c) {
        c.Row([&] {
          c.Key("icon").Icon(*svg).Size(20, 20);
          c.Key("pic").Picture(*svg).Size(20, 20);
          c.Key("wide").Icon(*svg).Size(60, 20);  // contain: a centred square
        }).TextColor(kRed).Gap(10);
      },
      White());
  EXPECT_COLOR(h.PixelAt({10, 10}), kRed, 0);
  EXPECT_COLOR(h.PixelAt({40, 10}), Color::Hex(0x123456), 0);
  auto wide = h.Find("wide").rect;
  EXPECT_COLOR(h.PixelAt({wide.Center().x, 10}), kRed, 0);
  EXPECT_COLOR(h.PixelAt({wide.x + 5, 10}), kWhite, 0);
}

std::string Encode(const QImage& img, const char* format) {
  QByteArray bytes;
  QBuffer buf(&bytes);
  buf.open(QIODevice::WriteOnly);
  QImageWriter w(&buf, format);
  w.setQuality(100);
  EXPECT_TRUE(w.write(img)) << format << ": " << w.errorString().toStdString();
  return bytes.toStdString();
}

// Left half red, right half blue, twice as wide as high.
QImage Halves() {
  QImage img(40, 20, QImage::Format_RGB32);
  for (int y = 0; y < 20; y++)
    for (int x = 0; x < 40; x++) img.setPixel(x, y, x < 20 ? qRgb(255, 0, 0) : qRgb(0, 0, 255));
  return img;
}

TEST(Paint, BitmapsDecodeInEveryFormat) {
  Harness probe([](Context&) {});
  for (const char* format : {"png", "jpeg", "bmp", "webp"}) {
    SCOPED_TRACE(format);
    auto b = Bitmap::Decode(Encode(Halves(), format));
    ASSERT_TRUE(b) << b.error().Text();
    EXPECT_EQ(b->Width(), 40);
    EXPECT_EQ(b->Height(), 20);
    EXPECT_TRUE(Near(b->Pixel(5, 10), kRed, 40));
    EXPECT_TRUE(Near(b->Pixel(35, 10), kBlue, 40));
  }
  // A 1 × 1 GIF with one red palette entry.
  const unsigned char gif[] = {0x47, 0x49, 0x46, 0x38, 0x39, 0x61, 0x01, 0x00, 0x01, 0x00, 0x80, 0x00, 0x00, 0xFF,
                               0x00, 0x00, 0x00, 0x00, 0x00, 0x21, 0xF9, 0x04, 0x00, 0x00, 0x00, 0x00, 0x00, 0x2C,
                               0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x01, 0x00, 0x00, 0x02, 0x02, 0x44, 0x01, 0x00, 0x3B};
  auto g = Bitmap::Decode(std::string_view(reinterpret_cast<const char*>(gif), sizeof gif));
  ASSERT_TRUE(g) << g.error().Text();
  EXPECT_EQ(g->Pixel(0, 0), kRed);
  auto bad = Bitmap::Decode("not a picture");
  ASSERT_FALSE(bad);
  EXPECT_FALSE(bad.error().Text().empty());
  EXPECT_FALSE(Svg::Parse("<svg><rect></svg>"));
  EXPECT_FALSE(Svg::Parse("<html/>"));
  auto shrunk = Bitmap::Decode(Encode(Halves(), "png"))->Shrunk(10, 10);
  EXPECT_EQ(shrunk.Width(), 10);
  EXPECT_EQ(shrunk.Height(), 5);
}

// A picture of w × h in one colour, encoded; small whatever its size, since it compresses well.
std::string Plain(int w, int h, const char* format) {
  QImage img(w, h, QImage::Format_RGB32);
  img.fill(qRgb(255, 0, 0));
  return Encode(img, format);
}

uint32_t Crc32(std::string_view b) {
  uint32_t c = 0xFFFFFFFFu;
  for (char ch : b) {
    c ^= uint8_t(ch);
    for (int k = 0; k < 8; k++) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1)));
  }
  return ~c;
}

// The encoded picture with the size its header declares changed to w × h (checksum mended, so only
// the size is wrong); the pixel data stays small.
std::string Claiming(std::string bytes, uint32_t w, uint32_t h) {
  auto put16 = [&](size_t at, uint32_t v) {
    bytes[at] = char(v >> 8);
    bytes[at + 1] = char(v);
  };
  if (bytes.starts_with("\x89PNG")) {
    for (int i = 0; i < 4; i++) {
      bytes[16 + size_t(i)] = char(w >> (24 - 8 * i));
      bytes[20 + size_t(i)] = char(h >> (24 - 8 * i));
    }
    uint32_t crc = Crc32(std::string_view(bytes).substr(12, 17));
    for (int i = 0; i < 4; i++) bytes[29 + size_t(i)] = char(crc >> (24 - 8 * i));
    return bytes;
  }
  // JPEG: the first baseline frame header (FF C0) holds height then width.
  size_t sof = bytes.find("\xff\xc0");
  if (sof != std::string::npos) {
    put16(sof + 5, h);
    put16(sof + 7, w);
  }
  return bytes;
}

TEST(Paint, PicturesBeyondTheLimitsAreRefusedBeforeDecoding) {
  Harness probe([](Context&) {});
  struct tc {
    const char* name;
    std::string bytes;
    bool decodes;
  } cases[] = {
      {"widest", Plain(int(kMaxPictureSide), 1, "png"), true},
      {"tallest", Plain(1, int(kMaxPictureSide), "png"), true},
      {"one too wide", Plain(int(kMaxPictureSide) + 1, 1, "png"), false},
      {"one too tall", Plain(2, int(kMaxPictureSide) + 1, "png"), false},
      // Tiny files whose headers ask for gigabytes.
      {"png bomb", Claiming(Plain(1, 1, "png"), 100000, 100000), false},
      {"png with a negative size", Claiming(Plain(1, 1, "png"), 0x80000000u, 1), false},
      {"jpeg bomb", Claiming(Plain(8, 8, "jpeg"), 60000, 60000), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_LT(c.bytes.size(), 200000u);
    auto b = Bitmap::Decode(c.bytes);
    if (c.decodes) {
      ASSERT_TRUE(b) << b.error().Text();
      EXPECT_EQ(std::max(b->Width(), b->Height()), kMaxPictureSide);
    } else {
      ASSERT_FALSE(b);
      EXPECT_FALSE(b.error().Text().empty());
    }
  }
  // The size check speaks for the declared size; the bombs never reach the decoder.
  EXPECT_EQ(Bitmap::Decode(Claiming(Plain(1, 1, "png"), 100000, 100000)).error().Text(),
            "picture too large (100000 × 100000)");
  EXPECT_EQ(Bitmap::Decode(Claiming(Plain(8, 8, "jpeg"), 60000, 60000)).error().Text(),
            "picture too large (60000 × 60000)");
}

// 16 bits a channel decodes at 8 bytes a pixel: within the sides, such a picture is still refused by
// the bytes it would hold.
TEST(Paint, DeepPicturesAreBoundedByTheirBytes) {
  Harness probe([](Context&) {});
  auto deep = [](int w, int h) {
    QImage img(w, h, QImage::Format_RGBA64);
    img.fill(QColor(255, 0, 0));
    return Encode(img, "png");
  };
  std::string small = deep(1, 1);
  ASSERT_EQ(uint8_t(small[24]), 16);  // the file really is 16 bits a channel
  struct tc {
    const char* name;
    std::string bytes;
    const char* err;  // nullptr: decodes
  } cases[] = {
      {"half the pixels", deep(2048, 2048), nullptr},
      {"the most pixels", Claiming(small, 4096, 4096), "picture too large (4096 × 4096 at 64 bits a pixel)"},
      {"one row over", Claiming(small, 4096, 2049), "picture too large (4096 × 2049 at 64 bits a pixel)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto b = Bitmap::Decode(c.bytes);
    if (!c.err) {
      ASSERT_TRUE(b) << b.error().Text();
      EXPECT_EQ(b->Width(), 2048);
      EXPECT_EQ(b->Pixel(2047, 2047), kRed);
    } else {
      ASSERT_FALSE(b);
      EXPECT_EQ(b.error().Text(), c.err);
    }
  }
}

#ifdef __linux__
// Whether any of Qt's image-format plugins is loaded in this process.
bool ImagePluginLoaded() {
  return dl_iterate_phdr(
             [](dl_phdr_info* info, size_t, void*) {
               return info->dlpi_name && std::strstr(info->dlpi_name, "/imageformats/") ? 1 : 0;
             },
             nullptr) != 0;
}

// Decodes one red pixel in PNG: 0 when it decoded without any image plugin loaded before or after.
int DecodePngAlone() {
  static const unsigned char png[] = {
      0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A, 0x00, 0x00, 0x00, 0x0D, 0x49, 0x48, 0x44, 0x52, 0x00, 0x00,
      0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x08, 0x02, 0x00, 0x00, 0x00, 0x90, 0x77, 0x53, 0xDE, 0x00, 0x00, 0x00,
      0x0C, 0x49, 0x44, 0x41, 0x54, 0x78, 0x9C, 0x63, 0xF8, 0xCF, 0xC0, 0x00, 0x00, 0x03, 0x01, 0x01, 0x00, 0xC9,
      0xFE, 0x92, 0xEF, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4E, 0x44, 0xAE, 0x42, 0x60, 0x82};
  if (ImagePluginLoaded()) return 2;
  auto b = Bitmap::Decode(std::string_view(reinterpret_cast<const char*>(png), sizeof png));
  if (!b || b->Pixel(0, 0) != kRed) return 3;
  return ImagePluginLoaded() ? 4 : 0;
}

// Decodes a picture on a worker that lives on while the application object is made here: 0 when Qt
// still took this thread for its main one (with the worker taken for it, Qt warns and its timers and
// events break later).
int DecodeOnAWorkerBeforeTheApplication() {
  static bool warned = false;
  qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString& text) {
    if (text.contains("not created in the main() thread")) warned = true;
  });
  std::atomic<bool> decoded = false, made = false;
  std::thread worker([&] {
    (void)Bitmap::Decode(Encode(Halves(), "png"));
    decoded = true;
    while (!made) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  });
  while (!decoded) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  if (QCoreApplication::instance()) return 2;
  static int argc = 1;
  static char name[] = "paint-test";
  static char* argv[] = {name, nullptr};
  auto* app = new QGuiApplication(argc, argv);  // kept: Qt does not like a second one
  (void)app;
  made = true;
  worker.join();
  return warned ? 1 : 0;
}

TEST(Paint, DecodingOnAWorkerFirstLeavesTheMainThreadToTheApplication) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(std::exit(DecodeOnAWorkerBeforeTheApplication()), ::testing::ExitedWithCode(0), "");
}

// Qt's own decoder reads PNG; asked to guess, Qt would first load every installed image plugin (and
// their libraries) to ask each. Checked in a fresh process, since other cases load plugins on purpose.
TEST(Paint, APngIsDecodedWithoutLoadingImagePlugins) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(std::exit(DecodePngAlone()), ::testing::ExitedWithCode(0), "");
}
#endif

TEST(Paint, BitmapFitsCoverAndContain) {
  Harness probe([](Context&) {});
  Bitmap halves = *Bitmap::Decode(Encode(Halves(), "png"));
  Harness h(
      [&](Context& c) {
        c.Row([&] {
          c.Key("contain").Picture(halves).Size(40, 40).Fit(Fit::Contain);
          c.Key("cover").Picture(halves).Size(40, 40).Fit(Fit::Cover);
          c.Key("round").Picture(halves).Size(40, 40).Fit(Fit::Cover).Radius(20);
        }).Gap(10);
      },
      White());
  // Contain: a 40 × 20 band in the middle, white above and below.
  EXPECT_COLOR(h.PixelAt({5, 3}), kWhite, 0);
  EXPECT_COLOR(h.PixelAt({5, 20}), kRed, 10);
  // Cover: the middle 20 × 20 of the picture scaled up: red left, blue right, top to bottom.
  EXPECT_COLOR(h.PixelAt({55, 3}), kRed, 10);
  EXPECT_COLOR(h.PixelAt({85, 36}), kBlue, 10);
  // Rounded: the corner stays white.
  EXPECT_COLOR(h.PixelAt({101, 1}), kWhite, 0);
  EXPECT_COLOR(h.PixelAt({110, 20}), kRed, 10);
}

TEST(Paint, CanvasPathsDashesAndText) {
  Harness h(
      [](Context& c) {
        c.Key("cv").Canvas([](Painter& p) {
          Path line;
          line.MoveTo(0, 10).LineTo(200, 10);
          p.Draw(line, Stroke{4, kBlue, {10, 10}, 0});
          p.FillCircle(30, 50, 10, kRed);
          Path arc;
          arc.Arc(100, 50, 20, 0, 3.14159f);  // the lower half: clockwise from the right
          p.Draw(arc, Stroke{3, kGreen, {}, 0});
          Path shifted;
          shifted.MoveTo(0, 90).LineTo(200, 90);
          p.Draw(shifted, Stroke{4, kBlack, {10, 10}, 10});
        }).Size(200, 100);
      },
      White());
  EXPECT_COLOR(h.PixelAt({5, 10}), kBlue, 0);
  EXPECT_COLOR(h.PixelAt({15, 10}), kWhite, 0) << "a gap of the dash pattern";
  EXPECT_COLOR(h.PixelAt({25, 10}), kBlue, 0);
  EXPECT_COLOR(h.PixelAt({5, 90}), kWhite, 0) << "the offset starts in the gap";
  EXPECT_COLOR(h.PixelAt({15, 90}), kBlack, 0);
  EXPECT_COLOR(h.PixelAt({30, 50}), kRed, 0);
  EXPECT_COLOR(h.PixelAt({100, 70}), kGreen, 60);
  EXPECT_COLOR(h.PixelAt({100, 30}), kWhite, 0) << "the upper half is not drawn";
}

TEST(Paint, CachedCanvasRepaintsOnlyWhenItsVersionChanges) {
  int painted = 0;
  uint64_t version = 1;
  int other = 0;
  Harness h(
      [&](Context& c) {
        c.Key("dots").Canvas([&](Painter& p) {
          painted++;
          p.FillCircle(10, 10, 5, kRed);
        }).Size(20, 20).CacheVersion(version);
        c.Text(std::to_string(other));
      },
      White());
  (void)h.Render();
  other = 1;
  h.Frame();
  (void)h.Render();
  EXPECT_EQ(painted, 1);
  EXPECT_COLOR(h.PixelAt({10, 10}), kRed, 0);
  version = 2;
  h.Frame();
  (void)h.Render();
  EXPECT_EQ(painted, 2);
}

TEST(Paint, ZoomScalesPaintingAndHiDpiRendersSharper) {
  testing::Options opt = White();
  opt.zoom = 2;
  Harness h([](Context& c) { c.Key("b").Box().Size(20, 20).Background(kRed).MarginLeft(10); }, opt);
  EXPECT_COLOR(h.PixelAt({59, 39}), kRed, 0);
  EXPECT_COLOR(h.PixelAt({61, 10}), kWhite, 0);
  Bitmap big = h.Render(2);
  EXPECT_EQ(big.Width(), 600);
  EXPECT_EQ(big.Pixel(118, 78), kRed);
}

}  // namespace
}  // namespace ui
