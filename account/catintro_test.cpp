/*
 * Checks ParseCategoryIntro by feeding it small HTML texts and comparing the whole CategoryIntro,
 * so an unexpected extra item or note fails a case just as a missing one does. Tables cover the
 * reading rules and out-of-range character references; separate tests cover emptiness, nesting too
 * deep to parse, and deep nesting that must still be read on a small stack.
 */
#include "account/catintro.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "account/plandesc.h"
#include "account/stack_test.h"

namespace account {

// GoogleTest finds this by argument-dependent lookup when a comparison fails, so it has to sit in
// account itself and not in the unnamed namespace below.
void PrintTo(const CategoryIntro& c, std::ostream* os) {
  *os << "{title=\"" << c.Title << "\" items=[";
  for (const auto& i : c.Items) *os << "(" << i.Title << " | " << i.Desc << ")";
  *os << "] notes=[";
  // Long notes are cut for printing only; the note in LimitsFallBackToTheText is over a million
  // bytes.
  for (const auto& n : c.Notes) *os << "\"" << (n.size() > 200 ? n.substr(0, 200) + "…" : n) << "\"";
  *os << "]}";
}

namespace {

std::string repeat(std::string_view s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

TEST(ParseCategoryIntro, Rules) {
  // Two h3 headings are needed here. With a single one the html element itself would count as a
  // block with one heading, and the title and note would be swallowed into that item's
  // description.
  const std::string head = "<h1>标题</h1><p>说明</p><h3>项目一</h3><h3>项目二</h3>";
  // Serves two cases: the second appends a repeated title with more content after it, and must
  // give the same result because reading stops at the repeat.
  const CategoryIntro headWant{.Title = "标题", .Items = {{"项目一", ""}, {"项目二", ""}}, .Notes = {"说明"}};
  struct {
    const char* name;
    std::string html;
    CategoryIntro want;
  } cases[] = {
      {"blank", " \n\u3000", {}},
      {"plain text is a note", "只是说明", {.Notes = {"只是说明"}}},
      {"title, note and items", head, headWant},
      {"a later heading with the title stops the reading", head + "<h2>标题</h2><p>后文</p><h3>项目三</h3>",
       headWant},
      {"a text equal to the title stops it too", "<h1>标题</h1><p>甲</p><p>标题</p><p>乙</p>",
       {.Title = "标题", .Notes = {"甲"}}},
      {"other headings are notes, empty ones nothing", "<h1>标题</h1><h2>副标题</h2><h2> </h2>",
       {.Title = "标题", .Notes = {"副标题"}}},
      {"notes before the title stay", "<p>前言</p><h1>标题</h1>", {.Title = "标题", .Notes = {"前言"}}},
      {"a block with one heading is an item with the rest as its description",
       "<div><h3>极速</h3><p>低延迟</p><p>✓</p></div>"
       "<div><h4>稳定</h4><p>不<b>掉线</b></p><svg><text>图</text></svg><script>x()</script></div>",
       {.Items = {{"极速", "低延迟"}, {"稳定", "不 掉线"}}}},
      {"a block with two headings is walked into", "<div><h3>甲</h3><h3>乙</h3><p>说明</p></div><p>尾</p>",
       {.Items = {{"甲", ""}, {"乙", ""}}, .Notes = {"说明", "尾"}}},
      {"one heading in the whole document takes every other text", "<h1>标题</h1><h3>唯一</h3><p>说明</p>",
       {.Items = {{"唯一", "标题 说明"}}}},
      {"a heading inside a heading is not counted apart",
       "<div><h3>甲<span><h4>乙</h4></span></h3><p>说明</p></div><div><h3>丙</h3></div>",
       {.Items = {{"甲 乙", "说明"}, {"丙", ""}}}},
      {"items keep the first of a title, the empty title included", "<h3>甲</h3><h3>甲</h3><h3></h3><h3> </h3>",
       {.Items = {{"甲", ""}, {"", ""}}}},
      {"check marks, scripts, styles and the head give nothing",
       "<head><title>页</title><style>h1{}</style></head><body><p>✔</p><script>x()</script><p>说明</p></body>",
       {.Notes = {"说明"}}},
      {"headings are closed by the parser's rules", "<h1>标题<h3>甲</h1>乙",
       {.Items = {{"甲", "标题 乙"}}}},
      {"stray and unclosed tags", "</div><h1>标题<p>说明</span><h2>次</h2>", {.Title = "标题 说明", .Notes = {"次"}}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ParseCategoryIntro(c.html), c.want) << c.name << "\n  html: " << c.html;
  }
}

// The references gumbo's int wraps on (account/plandesc_test.cpp has the full table).
TEST(ParseCategoryIntro, NumericCharRefs) {
  // Values past U+10FFFF must become U+FFFD, not whatever a 32-bit wrap leaves: 2147483648 is
  // 2^31, one more than a signed 32-bit int holds. The last row tests both sides of the limit,
  // 0x10FFFF kept and 0x110000 replaced. Titles and notes are both tried.
  struct {
    const char* name;
    std::string html;
    CategoryIntro want;
  } cases[] = {
      {"a wrapped hex value gave the invalid byte 0xDD", "<p>&#x8E2DDDDD</p>", {.Notes = {"\uFFFD"}}},
      {"2^32 + 65 gave A", "<h1>&#4294967361;</h1><p>a&#2147483648;b</p>",
       {.Title = "\uFFFD", .Notes = {"a\uFFFDb"}}},
      {"in range", "<h1>&#x10FFFF;</h1><p>&#x110000;</p>", {.Title = "\U0010FFFF", .Notes = {"\uFFFD"}}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ParseCategoryIntro(c.html), c.want) << c.name << "\n  html: " << c.html;
  }
}

TEST(ParseCategoryIntro, Empty) {
  // Blank texts and lone check marks are dropped, so markup alone does not make an introduction.
  EXPECT_TRUE(ParseCategoryIntro("<p> </p><p>✓</p>").Empty());
  EXPECT_FALSE(ParseCategoryIntro("<h1>标题</h1>").Empty());
  EXPECT_FALSE(ParseCategoryIntro("<h3></h3>").Empty());  // an item without a title still counts
}

TEST(ParseCategoryIntro, LimitsFallBackToTheText) {
  // At 100000 levels the parse gives no document, and the cleaned source becomes the single note,
  // tags included. The text has no blanks, so cleaning leaves it equal to the input.
  std::string deep = repeat("<div>", 100000) + "<h1>深</h1>" + repeat("</div>", 100000);
  EXPECT_EQ(ParseCategoryIntro(deep), CategoryIntro{.Notes = {deep}});
}

TEST(ParseCategoryIntro, DeepTreeOnASmallStack) {
  // 4000 levels are still parsed, so the tree really is walked. A stack of 256 KiB leaves about 65
  // bytes a level, too little for a recursive walk; the parser's own explicit stacks keep the
  // depth on the heap.
  std::string html = repeat("<div>", 4000) + "<h1>标题</h1><p>说明</p><h3>甲</h3><h3>乙</h3>";
  CategoryIntro got;
  ASSERT_TRUE(RunOnStack(256 << 10, [&] { got = ParseCategoryIntro(html); }));
  EXPECT_EQ(got, (CategoryIntro{.Title = "标题", .Items = {{"甲", ""}, {"乙", ""}}, .Notes = {"说明"}}));
}

}  // namespace
}  // namespace account
