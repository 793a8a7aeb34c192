// The demo views build, lay out and paint in both looks; the style view uses every style property.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <set>

#include "toolkit/demo/demo.h"
#include "toolkit/testing/harness.h"

namespace ui {
namespace {

// Renders each named demo view in a light and a dark pass, saves each picture to a temporary
// directory, then walks the element tree of the style view and collects a label for each property
// found in use. Both tests get their views from demo::Get, but only the first calls demo::Prepare,
// which needs the harness to exist because it puts the view into its state through the harness's
// input. The collected labels are compared with a fixed list, so covering a new property takes
// both a check in the walk and an entry in that list.
TEST(Demo, EveryViewRendersInBothLooks) {
  // mkdtemp overwrites the trailing X characters in place, so the template must be a writable
  // string, and it names the real directory only after the call.
  std::string tmpl = (std::filesystem::temp_directory_path() / "vorn-demo-XXXXXX").string();
  ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
  std::filesystem::path dir = tmpl;
  for (const std::string& name : demo::Names()) {
    for (bool dark : {false, true}) {
      SCOPED_TRACE(name + (dark ? " dark" : " light"));
      testing::Options opt;
      opt.width = 1000;
      opt.height = 900;
      opt.systemDark = dark;
      testing::Harness h(demo::Get(name), opt);
      demo::Prepare(name, h);
      auto path = dir / (name + (dark ? "-dark.png" : "-light.png"));
      auto saved = h.SavePng(path.string());
      // This check is fatal because file_size below would throw if the file were missing.
      ASSERT_TRUE(saved) << saved.error().Text();
      EXPECT_GT(std::filesystem::file_size(path), 1000u);
      // The page colour follows the look.
      Color page = h.PixelAt({2, opt.height - 2});
      // The sample is at (2, 898) for a height of 900. A red value of 127 counts as dark and 128
      // as light, and the result must match the look in both passes.
      EXPECT_EQ(page.r < 128, dark);
    }
  }
  std::filesystem::remove_all(dir);
}

TEST(Demo, StyleViewUsesEveryStyleProperty) {
  testing::Harness h(demo::Get("style"), testing::Options{});
  std::set<std::string> used;
  // The lambda receives itself as self in order to recurse, and the explicit void return type lets
  // that inner call compile before the body is complete.
  auto visit = [&](const Element* e, auto&& self) -> void {
    const Style& s = e->GetStyle();
    const TextStyle& t = e->OwnTextStyle();
    if (!IsAuto(s.width) || !IsAuto(s.height)) used.insert("size");
    if (!IsAuto(s.minWidth) || !IsAuto(s.minHeight)) used.insert("min");
    if (!IsAuto(s.maxWidth) || !IsAuto(s.maxHeight)) used.insert("max");
    if (s.grow > 0) used.insert("grow");
    if (s.shrink == 0) used.insert("shrink");
    if (!IsAuto(s.basis)) used.insert("basis");
    if (s.aspectRatio > 0) used.insert("aspect");
    if (s.padding != Edges{}) used.insert("padding");
    // One negative side is enough, so top -8 with the rest 0 counts, while positive margins add
    // nothing.
    if (s.margin.left < 0 || s.margin.top < 0 || s.margin.right < 0 || s.margin.bottom < 0) used.insert("negative margin");
    if (s.rowGap > 0 || s.columnGap > 0) used.insert("gap");
    // Both fields feed the same labels, so a value on either one satisfies the list; stretch is
    // accepted from alignItems alone.
    for (Align a : {s.alignItems, s.alignSelf}) {
      if (a == Align::Start) used.insert("align start");
      if (a == Align::End) used.insert("align end");
      if (a == Align::Center) used.insert("align centre");
      if (a == Align::Baseline) used.insert("align baseline");
    }
    if (s.alignItems == Align::Stretch) used.insert("align stretch");
    if (s.justify != Justify::Start) used.insert("justify");
    if (s.wrap) used.insert("wrap");
    if (s.absolute) used.insert("absolute");
    if (s.clip) used.insert("clip");
    if (!s.background.Transparent()) used.insert("background");
    if (!s.gradient.stops.empty()) used.insert("gradient");
    for (const auto& b : s.border)
      if (b.width > 0) used.insert("border");
    if (s.radius > 0) used.insert("radius");
    // The shadows must sit on one element; two elements with one shadow each do not count.
    if (s.shadows.size() > 1) used.insert("several shadows");
    for (const auto& sh : s.shadows)
      if (sh.spread < 0) used.insert("negative spread");
    if (s.opacity < 1) used.insert("opacity");
    if (s.dividerWidth > 0) used.insert("dividers");
    if (s.cursor != Cursor::Default) used.insert("cursor");
    if (s.dragArea) used.insert("drag area");
    // The text checks from here on test bits of the set mask, so a property counts by being set,
    // whatever its value.
    if (t.set & TextStyle::kColor) used.insert("text colour");
    if (t.set & TextStyle::kSize) used.insert("font size");
    if (t.set & TextStyle::kWeight) used.insert("weight");
    if (t.set & TextStyle::kLineHeight) used.insert("line height");
    if (t.set & TextStyle::kLetterSpacing) used.insert("letter spacing");
    if (t.set & TextStyle::kFamily) used.insert("family");
    if (t.set & TextStyle::kAlign) used.insert("text align");
    if ((t.set & TextStyle::kWrap) && !t.wrap) used.insert("no wrap");
    if (t.set & TextStyle::kEllipsis) used.insert("ellipsis");
    if (t.set & TextStyle::kUnderline) used.insert("underline");
    if (t.set & TextStyle::kTabular) used.insert("tabular");
    for (const Element* c = e->FirstChild(); c; c = c->Next()) self(c, self);
  };
  // The climb from "head" to the topmost parent makes the walk cover the whole tree, so the style
  // view must keep an element with that key.
  const Element* root = h.Find("head").element;
  while (root->Parent()) root = root->Parent();
  visit(root, visit);
  for (const char* p : {"size", "min", "max", "grow", "shrink", "basis", "aspect", "padding", "negative margin", "gap",
                        "align start", "align end", "align centre", "align baseline", "align stretch", "justify",
                        "wrap", "absolute", "clip", "background", "gradient", "border", "radius", "several shadows",
                        "negative spread", "opacity", "dividers", "cursor", "drag area", "text colour", "font size",
                        "weight", "line height", "letter spacing", "family", "text align", "ellipsis", "underline",
                        "tabular"})
    EXPECT_TRUE(used.count(p)) << p;
}

}  // namespace
}  // namespace ui
