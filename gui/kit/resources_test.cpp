/*
 * Checks the resource loader, the tables and the SVG parser against the files built into the
 * program. The loader tests share a fixture that loads the built-in files before and after each
 * test, since the loaded state, the ring cache and the look are global. Where a missing or broken
 * file is needed, a test passes loadResources the source made by Files, which answers from its
 * overrides first and counts the reads.
 */
#include "gui/kit/resources.h"

#include <gtest/gtest.h>

#include <map>
#include <set>

#include "gui/kit/palette.h"
#include "gui/kit/tables.h"

namespace gui {
namespace {

// The built-in files with some replaced or removed, counting reads per path.
class Files {
 public:
  // A string replaces the file's content; nullopt makes the file missing. Paths not listed here
  // come from the built-in files.
  std::map<std::string, std::optional<std::string>> overrides;
  std::map<std::string, int> reads;

  // The source holds this object's address and returns views into overrides, so the object must
  // outlive any use of what was loaded through it.
  FileSource source() {
    return [this](std::string_view path) -> std::optional<std::string_view> {
      std::string p(path);
      // Counted before the lookup, so asking for a removed file counts as a read too.
      reads[p]++;
      if (auto it = overrides.find(p); it != overrides.end()) {
        if (!it->second) return std::nullopt;
        return std::string_view(*it->second);
      }
      return embeddedFile(path);
    };
  }
};

// SetUp gives each test an empty flag cache, which the exact cache sizes below depend on. TearDown
// replaces a source or pictures that point into a test's own Files, which is gone by then.
class ResourcesTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(loadResources()); }
  void TearDown() override { ASSERT_TRUE(loadResources()); }
};

std::string_view file(std::string_view path) {
  auto f = embeddedFile(path);
  // EXPECT rather than ASSERT, because ASSERT returns without a value and this function has to
  // return one.
  EXPECT_TRUE(f) << path;
  return f.value_or("");
}

TEST_F(ResourcesTest, EmbeddedFolders) {
  size_t icons = 0, flags = 0;
  for (const auto& e : embeddedFiles()) {
    if (e.path.starts_with("assets/icons/")) icons++;
    if (e.path.starts_with("assets/flags/")) flags++;
  }
  // One more than the 58 names loaded at start-up: banner.svg is embedded but not in that list.
  EXPECT_EQ(icons, 59u);
  EXPECT_EQ(flags, 268u);
  for (const char* code : {"ac", "cp", "dg", "ea", "ic", "ta", "es-ct", "es-ga", "es-pv", "gb-eng", "gb-nir",
                           "gb-sct", "gb-wls", "eu", "un", "cefta", "xk", "xx", "unknow", "cn", "zw"})
    EXPECT_TRUE(embeddedFile(std::string("assets/flags/") + code + ".svg")) << code;
  EXPECT_EQ(file("assets/flags/ea.svg"), file("assets/flags/es.svg"));  // Ceuta and Melilla fly Spain's flag
  // Embedded paths are case-sensitive, which is why flag lowers the code before it builds the
  // path.
  EXPECT_FALSE(embeddedFile("assets/flags/ZZ.svg"));
  EXPECT_FALSE(embeddedFile("assets/icons"));
}

TEST_F(ResourcesTest, EveryIconResolves) {
  auto names = iconNames();
  ASSERT_EQ(names.size(), 58u);
  EXPECT_EQ(names.front(), "power");
  EXPECT_EQ(names.back(), "trayapp");
  // A duplicate name would go unnoticed in the loader, where emplace skips a key that is already
  // there.
  EXPECT_EQ(std::set<std::string_view>(names.begin(), names.end()).size(), 58u);
  for (std::string_view name : names) {
    const SvgPicture& pic = icon(name);
    ASSERT_FALSE(pic.empty()) << name;
    EXPECT_EQ(pic.width, 24) << name;
    EXPECT_EQ(pic.height, 24) << name;
    // Line icons must be strokes in the current colour with no fill, so that the ink is chosen
    // where they are drawn.
    EXPECT_NE(pic.data.find(R"(stroke="currentColor")"), std::string_view::npos) << name;
    EXPECT_NE(pic.data.find(R"(fill="none")"), std::string_view::npos) << name;
  }
  EXPECT_TRUE(icon("banner").empty());  // embedded, not loaded
  EXPECT_TRUE(icon("nosuch").empty());
}

// Some names have files of their own with the same drawing. The pairs are compared by content;
// logout and logoutall must stay different.
TEST_F(ResourcesTest, SharedPictures) {
  EXPECT_EQ(icon("notice").data, file("assets/icons/banner.svg"));
  EXPECT_EQ(icon("rate").data, icon("mail").data);
  EXPECT_EQ(icon("sysproxy").data, icon("home").data);
  EXPECT_EQ(icon("users").data, icon("login").data);
  EXPECT_NE(icon("logout").data, icon("logoutall").data);
}

TEST_F(ResourcesTest, AppIconAndGlyphs) {
  const ui::Bitmap& bmp = appPicture();
  ASSERT_EQ(bmp.Width(), 256);
  ASSERT_EQ(bmp.Height(), 256);
  EXPECT_EQ(bmp.Pixel(0, 0).a, 0);      // a rounded corner is transparent
  EXPECT_EQ(bmp.Pixel(40, 128).a, 255);  // the square is opaque

  for (const SvgPicture* g : {&minimizeGlyph(), &maximizeGlyph(), &closeGlyph()}) {
    EXPECT_EQ(g->width, 10);
    EXPECT_EQ(g->height, 10);
    EXPECT_NE(g->data.find(R"(stroke="currentColor")"), std::string_view::npos);
  }
  EXPECT_NE(minimizeGlyph().data.find("M0 5.5H10"), std::string_view::npos);
  EXPECT_NE(maximizeGlyph().data.find(R"(rx="1")"), std::string_view::npos);
  EXPECT_NE(closeGlyph().data.find("M0.5 0.5L9.5 9.5M9.5 0.5L0.5 9.5"), std::string_view::npos);

  // loadResources does not touch the tray pictures, so they are decoded here straight from the
  // embedded bytes.
  for (const char* tray : {"assets/tray/connected.png", "assets/tray/idle.png"}) {
    auto png = ui::Bitmap::Decode(file(tray));
    ASSERT_TRUE(png) << tray;
    EXPECT_EQ(png->Width(), 36);
    EXPECT_EQ(png->Height(), 36);
  }
}

TEST_F(ResourcesTest, FlagsFallBackAndCache) {
  const SvgPicture* unknow = flag("unknow");
  ASSERT_NE(unknow, nullptr);
  EXPECT_EQ(unknow->width, 90);
  EXPECT_EQ(unknow->height, 60);
  // Equal pointers prove that an empty or blank code shares the cache entry of "unknow" instead of
  // making a new one.
  EXPECT_EQ(flag(""), unknow);
  EXPECT_EQ(flag(" \t "), unknow);

  const SvgPicture* us = flag("US ");
  ASSERT_NE(us, nullptr);
  EXPECT_EQ(flag("us"), us);
  EXPECT_EQ(us->width, 512);
  EXPECT_EQ(us->data, file("assets/flags/us.svg"));

  const SvgPicture* zz = flag("zz");
  ASSERT_NE(zz, nullptr);
  EXPECT_NE(zz, unknow);  // cached under its own code
  EXPECT_EQ(zz->data, unknow->data);
  EXPECT_EQ(flag("ZZ"), zz);
  EXPECT_TRUE(flagCache().count("zz"));
  // Counted before the next lookup adds a fourth entry. "US " and "us" count once, as do "zz" and
  // "ZZ".
  EXPECT_EQ(flagCache().size(), 3u);  // unknow, us, zz

  EXPECT_EQ(flag("ES-ct")->data, file("assets/flags/es-ct.svg"));
}

TEST_F(ResourcesTest, FlagThatDoesNotParseIsTriedOnce) {
  Files files;
  // The g element is left open, so the file is found but does not parse. The "unknow" flag is
  // available here and still must not stand in for it.
  files.overrides["assets/flags/qq.svg"] = "<svg viewBox=\"0 0 1 1\"><g></svg>";
  ASSERT_TRUE(loadResources(files.source()));
  EXPECT_EQ(flag("qq"), nullptr);
  EXPECT_EQ(flag(" QQ"), nullptr);
  // The second call, " QQ", is normalised to the same key and finds the stored failure without
  // reading the file again.
  EXPECT_EQ(files.reads["assets/flags/qq.svg"], 1);
  ASSERT_TRUE(flagCache().count("qq"));
  EXPECT_FALSE(flagCache().at("qq").has_value());

  files.overrides["assets/flags/unknow.svg"] = std::nullopt;
  // The load succeeds without the fallback flag, since flags are not read until they are asked
  // for.
  ASSERT_TRUE(loadResources(files.source()));
  EXPECT_EQ(flag("zz"), nullptr);  // no fallback picture either
}

TEST_F(ResourcesTest, StartUpStopsOnTheFirstBadResource) {
  struct Case {
    const char* what;
    std::map<std::string, std::optional<std::string>> overrides;
    std::string text;
  };
  // Taken from the decoder itself, so the expected texts below do not depend on its wording.
  const std::string pngError = ui::Bitmap::Decode("not a png").error().Text();
  const Case cases[] = {
      {"missing icon", {{"assets/icons/swap.svg", std::nullopt}}, "gui: missing icon swap"},
      {"first missing icon wins",
       {{"assets/icons/edit.svg", std::nullopt}, {"assets/icons/power.svg", std::nullopt}},
       "gui: missing icon power"},
      {"bad app icon", {{"assets/appicon.png", "not a png"}}, "gui: bad app icon: " + pngError},
      {"app icon before icons",
       {{"assets/appicon.png", "not a png"}, {"assets/icons/power.svg", std::nullopt}},
       "gui: bad app icon: " + pngError},
      {"missing app icon", {{"assets/appicon.png", std::nullopt}}, "gui: bad app icon: missing"},
  };
  // Each case runs on top of the good load from SetUp, and the failed loads in between must not
  // disturb it.
  for (const Case& c : cases) {
    Files files;
    files.overrides = c.overrides;
    auto r = loadResources(files.source());
    ASSERT_FALSE(r) << c.what;
    EXPECT_EQ(r.error().Text(), c.text) << c.what;
  }
  EXPECT_FALSE(pngError.empty());

  Files broken;
  // An unclosed path makes the icon unparsable. Just the start of the message is compared, because
  // the rest is the parser's wording.
  broken.overrides["assets/icons/eye.svg"] = "<svg viewBox=\"0 0 24 24\"><path></svg>";
  auto r = loadResources(broken.source());
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().Text().starts_with("gui: bad icon eye: ")) << r.error().Text();

  // A failed start-up leaves what was loaded before.
  EXPECT_FALSE(icon("swap").empty());
  EXPECT_EQ(appPicture().Width(), 256);
}

TEST_F(ResourcesTest, StartUpResetsCachesAndLook) {
  flag("us");
  // Each thing the load resets is first moved off its default, so the checks below cannot pass by
  // accident.
  ringCache["ring-50"] = *parseSvg(R"(<svg viewBox="0 0 4 4"/>)");
  applyLook(true);
  ASSERT_TRUE(loadResources());
  EXPECT_TRUE(flagCache().empty());
  EXPECT_TRUE(ringCache.empty());
  EXPECT_FALSE(darkLook);
  EXPECT_EQ(pageBg, Color::Hex(0xFFFFFF));
}

TEST(Tables, ProbeVerdictsAndZone) {
  const std::map<std::string, std::string, std::less<>> want{
      {"g", "可用"}, {"r", "有失败"}, {"u", "没有结论"}, {"-", "没有记录"}};
  EXPECT_EQ(probeVerdicts(), want);
  EXPECT_EQ(boardZone.name, "UTC+8");
  // 8 hours × 3600 seconds = 28800.
  EXPECT_EQ(boardZone.offsetSeconds, 28800);
}

// The size is the third and fourth viewBox numbers, separated by blanks or commas, so "-1,-1 ,2 3"
// gives 2 × 3; without a viewBox, width and height are used, with or without px. A zero width,
// three numbers, words, no size, another root element, an unclosed or second root, empty text and
// invalid UTF-8 are refused.
TEST(Svg, Parse) {
  struct Case {
    std::string text;
    bool ok;
    float w, h;
  };
  const Case cases[] = {
      {R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 24 24"><path d="M0 0"/></svg>)", true, 24, 24},
      {R"(<?xml version="1.0"?><svg viewBox="-1,-1 ,2 3"/>)", true, 2, 3},
      {R"(<svg width="90px" height="60"/>)", true, 90, 60},
      {R"(<svg:svg xmlns:svg="http://www.w3.org/2000/svg" viewBox="0 0 5 5"/>)", true, 5, 5},
      {R"(<svg viewBox="0 0 0 24"/>)", false, 0, 0},
      {R"(<svg viewBox="0 0 24"/>)", false, 0, 0},
      {R"(<svg viewBox="a b c d"/>)", false, 0, 0},
      {R"(<svg/>)", false, 0, 0},
      {R"(<html viewBox="0 0 1 1"/>)", false, 0, 0},
      {R"(<svg viewBox="0 0 1 1">)", false, 0, 0},
      {R"(<svg viewBox="0 0 1 1"/><svg/>)", false, 0, 0},
      {"", false, 0, 0},
      {"\xff\xfe<svg/>", false, 0, 0},
  };
  for (const Case& c : cases) {
    auto pic = parseSvg(c.text);
    // On a mismatch the message carries the parser's error as well as the text.
    ASSERT_EQ(bool(pic), c.ok) << c.text << (pic ? "" : " " + pic.error().Text());
    if (!pic) {
      EXPECT_FALSE(pic.error().Text().empty());
      continue;
    }
    EXPECT_EQ(pic->width, c.w) << c.text;
    EXPECT_EQ(pic->height, c.h) << c.text;
  }
  std::string text = R"(<svg viewBox="0 0 8 8"/>)";
  auto owned = parseOwnedSvg(text);
  // Overwrites the text in place at the same length, so a picture that merely viewed the buffer
  // would now read as a row of x.
  text.assign(text.size(), 'x');
  ASSERT_TRUE(owned);
  EXPECT_EQ(owned->data, R"(<svg viewBox="0 0 8 8"/>)");
  EXPECT_FALSE(parseOwnedSvg("<svg").has_value());
}

}  // namespace
}  // namespace gui
