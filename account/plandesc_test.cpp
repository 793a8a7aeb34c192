/*
 * Checks ParsePlanDesc, replaceOutOfRangeCharRefs and clean against tables of input and expected
 * output. Most tests hand a list of cases to check, which parses each text and compares the whole
 * PlanDesc, so a field that a case leaves out must come back empty. The remaining tests build
 * large or deeply nested inputs to reach the parser's limits, its fallback to cleaned text and its
 * stack use. The tests share no state and can run in any order.
 */
#include "account/plandesc.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "account/stack_test.h"

namespace account {

// googletest finds this by argument-dependent lookup when an EXPECT_EQ on a PlanDesc fails, which
// is why it stands in namespace account beside the type. Without it the failure message would show
// the object's raw bytes.
void PrintTo(const PlanDesc& d, std::ostream* os) {
  *os << "{guarantee=\"" << d.Guarantee << "\" stats=[";
  for (const auto& s : d.Stats) *os << "(" << s.Value << " | " << s.Label << ")";
  *os << "] groups=[";
  // The weight is printed with each group because two groups with the same features still differ
  // when Strong differs.
  for (const auto& g : d.Groups) {
    *os << (g.Strong ? "strong(" : "plain(");
    for (const auto& f : g.Features) *os << "\"" << f << "\"";
    *os << ")";
  }
  *os << "] couponTitle=\"" << d.CouponTitle << "\" coupons=[";
  for (const auto& c : d.Coupons) *os << "(" << c.Label << " | " << c.Code << ")";
  *os << "] notes=[";
  // The fallback tests produce notes of several megabytes, so a note is cut after 200 bytes. This
  // affects the message only; the comparison uses the full text.
  for (const auto& n : d.Notes) *os << "\"" << (n.size() > 200 ? n.substr(0, 200) + "…" : n) << "\"";
  *os << "]}";
}

namespace {

// Gives n copies of s joined together. n must not be negative: the cast in reserve would turn it
// into a huge size. The count is in copies, not bytes, so repeat("保", 40) is 40 characters but 120
// bytes.
std::string repeat(std::string_view s, int n) {
  std::string out;
  out.reserve(s.size() * static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

// One row of a table. html is a std::string, so it can be built from pieces and can hold a NUL
// byte. want is written with designated initializers, and the fields not named keep their empty
// defaults.
struct Case {
  const char* name;
  std::string html;
  PlanDesc want;
};

void check(const std::vector<Case>& cases) {
  for (const auto& c : cases) {
    // EXPECT rather than ASSERT lets the remaining cases run after a mismatch. The case name tells
    // which row failed, since all rows report this same source line.
    EXPECT_EQ(ParsePlanDesc(c.html), c.want) << c.name << "\n  html: " << c.html.substr(0, 300);
  }
}

// ParsePlanDesc wraps the text in a div before parsing, so plain text becomes a leaf element and
// gives one note. In "尾</div>外" the text's own end tag closes that wrapper: 外 lands directly in
// the body, where walk takes it as a note because the body also has an element child.
TEST(ParsePlanDesc, TextAndNotes) {
  check({
      {"plain text is one note", "只是一段说明", {.Notes = {"只是一段说明"}}},
      {"blank gives nothing", " \t\n\u00a0\u3000", {}},
      {"leaf elements give notes", "<p>甲</p><div>乙</div>", {.Notes = {"甲", "乙"}}},
      {"text beside elements is a note, comments are not", "<div>前言<p>正文</p><!-- 注释 -->后记</div>",
       {.Notes = {"前言", "正文", "后记"}}},
      {"text after the description's own end", "尾</div>外", {.Notes = {"尾", "外"}}},
      {"script and style give nothing", "<p>甲</p><script>var a = \"乙\";</script><style>p{color:red}</style>",
       {.Notes = {"甲"}}},
      {"white space runs become one blank, a no-break space stays",
       "<p>甲\t\n\n乙</p><p>丙&nbsp;丁</p><p>&nbsp; 戊 &nbsp;</p>", {.Notes = {"甲 乙", "丙\u00a0丁", "戊"}}},
      {"character references are decoded", "<p>A &amp; B &lt;C&gt; &#x4E2D;&#25991;</p>",
       {.Notes = {"A & B <C> 中文"}}},
  });
}

// walk looks for coupon lines among an element's children before it descends to them. The bold
// texts here hold Chinese characters, which isCouponCode rejects; a bold ASCII word of 2 to 32
// letters after the mark would be taken as a code by the parent, and the line would never reach
// feature.
TEST(ParsePlanDesc, Features) {
  check({
      {"a plain line and a bold line make two groups",
       "<p><span>✓</span><span>不限流量</span></p><p><span>✓</span><b>专线加速</b></p>",
       {.Groups = {{false, {"不限流量"}}, {true, {"专线加速"}}}}},
      {"consecutive lines of one weight share a group",
       "<p><span>✓</span><span>不限流量</span></p><p><span>✔</span><span>多设备</span></p>",
       {.Groups = {{false, {"不限流量", "多设备"}}}}},
      {"the parts are joined, empty parts left out, a strong inside makes it strong",
       "<li><i>√</i><span>高速</span><span> </span><em>稳定 <strong>专线</strong></em></li>",
       {.Groups = {{true, {"高速 稳定 专线"}}}}},
      {"a bold style in any letter case", "<p><span>✅</span><span style=\"Font-Weight: Bold\">全天客服</span></p>",
       {.Groups = {{true, {"全天客服"}}}}},
      {"800 counts only without a blank",
       "<p><span>✓</span><span style=\"font-weight: 800\">普通</span></p>"
       "<p><span>✓</span><span style=\"color:red;font-weight:800\">加粗</span></p>",
       {.Groups = {{false, {"普通"}}, {true, {"加粗"}}}}},
      {"lower case as Unicode has it: U+0130 lowers to i",
       "<p><span>✓</span><span style=\"FONT-WE\u0130GHT:BOLD\">加粗</span></p>", {.Groups = {{true, {"加粗"}}}}},
      {"only the first style attribute counts",
       "<p><span>✓</span><span style=\"color:red\" style=\"font-weight:bold\">普通</span></p>",
       {.Groups = {{false, {"普通"}}}}},
      {"script and style inside a line are skipped",
       "<p><span>✓</span><span>不限<script>x</script><style>y</style>流量</span></p>",
       {.Groups = {{false, {"不限 流量"}}}}},
      {"the mark must be the whole first text", "<p><span>✓ 是</span><span>文字</span></p>",
       {.Notes = {"✓ 是", "文字"}}},
      {"a mark without text is no line", "<p><span>✓</span><span> </span></p>", {.Notes = {"✓"}}},
  });
}

// A figure needs exactly two element children, the first bold and the second not. With the order
// reversed the pair has the shape of a coupon line, but the dot and the percent sign in "99.9%"
// are not allowed in a code, so both texts end up as notes.
TEST(ParsePlanDesc, Stats) {
  check({
      {"a bold value and a plain label", "<div><b>99.9%</b><span>在线率</span></div>",
       {.Stats = {{"99.9%", "在线率"}}}},
      {"both bold is no stat", "<div><b>99.9%</b><b>在线率</b></div>", {.Notes = {"99.9%", "在线率"}}},
      {"only the second bold is no stat", "<div><span>在线率</span><b>99.9%</b></div>",
       {.Notes = {"在线率", "99.9%"}}},
      {"bold by style; the label is judged by its own tag and style only",
       "<p><span style=\"font-weight:600\">5</span><span><strong>台</strong>设备</span></p>",
       {.Stats = {{"5", "台 设备"}}}},
      {"three children is no stat", "<div><b>1</b><span>甲</span><span>乙</span></div>",
       {.Notes = {"1", "甲", "乙"}}},
  });
}

// The check runs on outer elements first, the wrapping div included. With 甲 and 乙 alone the
// wrapper itself qualifies and takes both texts. In the last case the strong element around 其他
// disqualifies the wrapper, so walk descends and the first inner div gives the guarantee; without
// it the wrapper would take all three texts.
TEST(ParsePlanDesc, Guarantee) {
  // The icon sits inside a span, so it is found only by searching below the direct children.
  // Together with the text span it makes the two element children a guarantee needs, and it adds
  // no text because textOf skips svg.
  const std::string svg = "<span><svg viewBox=\"0 0 1 1\"><path d=\"M0 0\"/></svg></span>";
  check({
      {"an icon and a short text", "<div>" + svg + "<span>7 天无理由退款</span></div>",
       {.Guarantee = "7 天无理由退款"}},
      {"40 characters still count", "<div>" + svg + "<span>" + repeat("保", 40) + "</span></div>",
       {.Guarantee = repeat("保", 40)}},
      {"41 characters are read as a note", "<div>" + svg + "<span>" + repeat("保", 41) + "</span></div>",
       {.Notes = {repeat("保", 41)}}},
      {"not with a strong element", "<div><svg></svg><strong>保障</strong></div>", {.Notes = {"保障"}}},
      {"a b element does not stop it", "<div><svg></svg><b>保障</b></div>", {.Guarantee = "保障"}},
      {"the whole description can be the line", "<div><svg></svg><span>甲</span></div><div><span>乙</span></div>",
       {.Guarantee = "甲 乙"}},
      {"the first one wins, a later one is read on",
       "<div><svg></svg><span>甲</span></div><p><strong>其他</strong></p><div><svg></svg><span>乙</span></div>",
       {.Guarantee = "甲", .Notes = {"其他", "乙"}}},
  });
}

// Coupon lines are recognised from their parent, which also supplies the title: the first child
// with text that is not a coupon line. When the wrapper's children are all coupon lines, the
// default title is used. Once a title is set, a later one such as 第二组 is dropped and does not turn
// into a note.
TEST(ParsePlanDesc, Coupons) {
  check({
      {"a coupon line with a title line beside it",
       "<div><p>限时优惠</p><p><span>新用户立减</span><strong>NEW2024</strong></p></div>",
       {.CouponTitle = "限时优惠", .Coupons = {{"新用户立减", "NEW2024"}}}},
      {"without a title line", "<p><span>新用户立减</span><strong>NEW2024</strong></p>",
       {.CouponTitle = "优惠码", .Coupons = {{"新用户立减", "NEW2024"}}}},
      {"codes of one character, with a blank or a dot are not codes",
       "<p><span>立减</span><b>A</b></p><p><span>立减</span><b>NEW 2024</b></p><p><span>立减</span><b>NEW.24</b></p>",
       {.Notes = {"立减", "A", "立减", "NEW 2024", "立减", "NEW.24"}}},
      {"underscores and hyphens, up to 32 characters",
       "<p><span>甲</span><b>a_B-9</b></p><p><span>乙</span><b>" + repeat("Z", 32) + "</b></p>",
       {.CouponTitle = "优惠码", .Coupons = {{"甲", "a_B-9"}, {"乙", repeat("Z", 32)}}}},
      {"33 characters are too long", "<p><span>乙</span><b>" + repeat("Z", 33) + "</b></p>",
       {.Notes = {"乙", repeat("Z", 33)}}},
      {"the first title stays",
       "<div><p>第一组</p><p><span>甲</span><b>AAA</b></p></div><div><p>第二组</p><p><span>乙</span><b>BBB</b></p></div>",
       {.CouponTitle = "第一组", .Coupons = {{"甲", "AAA"}, {"乙", "BBB"}}}},
  });
}

// In the feature case walk delivers three groups: plain 甲, strong 甲, plain 丙. The second 甲 was
// already seen, whatever its weight, so its group empties and disappears, and 丙 then joins the
// plain group before it. Coupons are compared in lower case, but the first spelling and label are
// kept.
TEST(ParsePlanDesc, Dedupe) {
  check({
      {"a code in another letter case stays once",
       "<p><span>甲</span><b>SAVE10</b></p><p><span>乙</span><b>save10</b></p>",
       {.CouponTitle = "优惠码", .Coupons = {{"甲", "SAVE10"}}}},
      {"a feature seen before is dropped, an emptied group goes, neighbours of one weight merge",
       "<p><span>✓</span><span>甲</span></p><p><span>✓</span><b>甲</b></p><p><span>✓</span><span>丙</span></p>",
       {.Groups = {{false, {"甲", "丙"}}}}},
      {"the first figure of a label wins", "<p><b>100G</b><span>流量</span></p><p><b>200G</b><span>流量</span></p>",
       {.Stats = {{"100G", "流量"}}}},
      {"notes are not de-duplicated", "<p>甲</p><p>甲</p>", {.Notes = {"甲", "甲"}}},
  });
}

// The expected values follow HTML5 tree repair, not the source order of the tags. The misnested
// case becomes a b element holding 甲 and 乙 followed by an i element holding 丙, which is the shape
// of a figure. An unfinished tag or comment also swallows the closing div that ParsePlanDesc
// appends.
TEST(ParsePlanDesc, MalformedHtml) {
  check({
      {"unclosed elements", "<p>一<p>二<div>三", {.Notes = {"一", "二", "三"}}},
      {"stray end tags", "</p></span></div><b>粗", {.Notes = {"粗"}}},
      {"misnested formatting is repaired first", "<p><b>甲<i>乙</b>丙</i></p>", {.Stats = {{"甲 乙", "丙"}}}},
      {"lone angle brackets are text", "<<>>< p>&&x<", {.Notes = {"<<>>< p>&&x<"}}},
      {"an attribute running to the end drops the tag", "<p title=\"未结束>正文</p>", {}},
      {"an open comment runs to the end", "<p>甲</p><!-- 乙", {.Notes = {"甲"}}},
      {"text inside a table moves before it", "<table><tr><td>格</td></tr>外</table>", {.Notes = {"外", "格"}}},
      {"NUL is dropped and bad UTF-8 replaced", std::string("<p>甲\0乙\xff</p>", 14), {.Notes = {"甲乙\uFFFD"}}},
  });
}

// Gumbo adds numeric references up in an int: from 2^31 on the value wraps and its low byte (even a
// NUL, which ends the text) goes in raw. HTML5 reads a value beyond U+10FFFF as U+FFFD, and so do we.
TEST(ParsePlanDesc, NumericCharRefs) {
  // Six nines are still in range, but the seventh gives 9,999,999, above the limit of 1,114,111.
  // From there the remaining digits are only skipped.
  const std::string nines = repeat("9", 100000);
  // These cases run through both the replacement and gumbo. In the attribute case the replaced
  // reference leaves "font-weight:", U+FFFD and "old", which matches no bold weight, so the pair
  // is two notes; with &#x62; the value reads "bold" and the same markup is a figure.
  check({
      {"a wrapped hex value gave its low byte 0xDD", "<p>&#x8E2DDDDD</p>", {.Notes = {"\uFFFD"}}},
      {"2^32 + 65 gave A", "<p>a&#4294967361;b</p>", {.Notes = {"a\uFFFDb"}}},
      {"2^32 + 65 in hex", "<p>a&#x100000041;b</p>", {.Notes = {"a\uFFFDb"}}},
      {"the last code point", "<p>&#x10FFFF;</p>", {.Notes = {"\U0010FFFF"}}},
      {"the last code point in decimal", "<p>&#1114111;</p>", {.Notes = {"\U0010FFFF"}}},
      {"one beyond it", "<p>&#x110000;</p>", {.Notes = {"\uFFFD"}}},
      {"one beyond it in decimal", "<p>&#1114112;</p>", {.Notes = {"\uFFFD"}}},
      {"2^31 - 1", "<p>a&#2147483647;b</p>", {.Notes = {"a\uFFFDb"}}},
      {"2^31 wrapped to NUL and lost the rest", "<p>a&#2147483648;b</p>", {.Notes = {"a\uFFFDb"}}},
      {"2^32 - 1 wrapped to -1", "<p>a&#xFFFFFFFF;b</p>", {.Notes = {"a\uFFFDb"}}},
      {"a very long digit run", "<p>a&#" + nines + ";b</p>", {.Notes = {"a\uFFFDb"}}},
      {"leading zeros do not make a value large", "<p>&#x" + repeat("0", 100000) + "41;</p>", {.Notes = {"A"}}},
      {"without the semicolon the digits end the reference", "<p>&#x8E2DDDDDg&#4294967361z</p>",
       {.Notes = {"\uFFFDg\uFFFDz"}}},
      {"a surrogate", "<p>&#xD800;&#xdfff;&#57343;</p>", {.Notes = {"\uFFFD\uFFFD\uFFFD"}}},
      {"zero", "<p>&#0;&#x0;&#x00000000</p>", {.Notes = {"\uFFFD\uFFFD\uFFFD"}}},
      {"a lone &# and &#x; stay text", "<p>&# &#x; &#; &#xg</p>", {.Notes = {"&# &#x; &#; &#xg"}}},
      {"a named reference before the digits is no numeric one", "<p>&amp;#4294967361;</p>",
       {.Notes = {"&#4294967361;"}}},
      // 0x80000062 wrapped to 'b', which made the weight bold.
      {"inside an attribute value",
       "<p><span style=\"font-weight:&#x80000062;old\">100G</span><span>流量</span></p>",
       {.Notes = {"100G", "流量"}}},
      {"an attribute reference in range is read", "<p><span style=\"font-weight:&#x62;old\">100G</span><span>流量</span></p>",
       {.Stats = {{"100G", "流量"}}}},
  });
}

// Tests the replacement without the parser, so the exact output text shows, including an added
// semicolon and references left in their original spelling.
TEST(ReplaceOutOfRangeCharRefs, Table) {
  const std::string nines = repeat("9", 100000);
  // The value stays 0 through all the zeros and ends at 0x41, so the range is judged by value and
  // not by the number of digits.
  const std::string zeros = "&#x" + repeat("0", 100000) + "41;";
  // A "&#" with no digits is left alone and the search goes on right behind it, so "&#&#x110000;"
  // still has its second reference replaced.
  struct {
    std::string in, want;
  } cases[] = {
      {"&#x8E2DDDDD", "&#xFFFD;"},
      {"&#4294967361;", "&#xFFFD;"},
      {"&#x10FFFF;&#1114111;", "&#x10FFFF;&#1114111;"},
      {"&#x110000;&#1114112;", "&#xFFFD;&#xFFFD;"},
      {"&#X110000;", "&#xFFFD;"},
      {"&#2147483647;&#x7FFFFFFF;", "&#xFFFD;&#xFFFD;"},
      {"&#2147483648;&#x80000000;", "&#xFFFD;&#xFFFD;"},
      {"a&#" + nines + ";b", "a&#xFFFD;b"},
      {"a&#" + nines + "b", "a&#xFFFD;b"},  // the semicolon is added, so "b" stays apart
      {"1&#99999999999a", "1&#xFFFD;a"},    // a decimal reference ends at a hex letter
      {zeros, zeros},
      {"<a title=\"&#x110000=\" href=&#4294967361>x</a>", "<a title=\"&#xFFFD;=\" href=&#xFFFD;>x</a>"},
      {"&#", "&#"},
      {"&#x;", "&#x;"},
      {"&#x", "&#x"},
      {"&#;&#xg&#-1;", "&#;&#xg&#-1;"},
      {"&&#x110000;", "&&#xFFFD;"},
      {"&#&#x110000;&#x&#4294967361;", "&#&#xFFFD;&#x&#xFFFD;"},
      {"&#xD800;&#0;", "&#xD800;&#0;"},  // gumbo reads these as U+FFFD itself
      {"&amp;#x110000;", "&amp;#x110000;"},
      {"\xff&#x110000;\xfe", "\xff&#xFFFD;\xfe"},  // broken UTF-8 in the text stays
      {"甲&#65;乙&#x4E00;", "甲&#65;乙&#x4E00;"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(replaceOutOfRangeCharRefs(c.in), c.want) << c.in.substr(0, 80);
}

// Beyond the parser's limits the description is read as its cleaned text.
TEST(ParsePlanDesc, LimitsFallBackToTheText) {
  // About 1.1 MB, well under the byte limit, but with the wrapper it has 200,002 tags against the
  // 4,096 allowed. No tree is built, and the note holds the markup itself.
  std::string deep = repeat("<div>", 100000) + "深" + repeat("</div>", 100000);
  EXPECT_EQ(ParsePlanDesc(deep), PlanDesc{.Notes = {deep}});

  // The tag limit counts tags whatever their nesting: 5,002 flat ones are refused just like deep
  // ones.
  std::string manyTags = repeat("<br>", 5000);
  EXPECT_EQ(ParsePlanDesc(manyTags), PlanDesc{.Notes = {manyTags}});

  // Misnested formatting elements cloned over and over: stopped by the heap limit.
  std::string clones;
  // About 3,000 tags and 21 KB pass the checks made before parsing, so the heap limit has to stop
  // this one. The differing ids matter: HTML5 keeps at most three identical formatting elements
  // for reopening, and equal tags would hold the cloning down.
  for (int i = 0; i < 1500; ++i) clones += "<b id=" + std::to_string(i) + "><p>x";
  EXPECT_EQ(ParsePlanDesc(clones), PlanDesc{.Notes = {clones}});

  std::string words = repeat("流量说明 ", 200000);  // 3 MB of text in one element is read normally
  EXPECT_EQ(ParsePlanDesc("<p>" + words + "</p>"), PlanDesc{.Notes = {clean(words)}});
  // 350,000 copies of 13 bytes make 4,550,000 bytes, above 4,194,304. The expected note therefore
  // keeps the p tags, while the 2.6 million bytes above are parsed and lose them.
  std::string huge = "<p>" + repeat("流量说明 ", 350000) + "</p>";  // over 4 MiB
  EXPECT_EQ(ParsePlanDesc(huge), PlanDesc{.Notes = {clean(huge)}});
}

// The wrapper included, the text has 4,008 tags, just under the limit of 4,096. More levels would
// send it to the text fallback, and the deep tree would no longer be exercised.
TEST(ParsePlanDesc, DeepTreeOnASmallStack) {
  // About 4,000 levels: a walk that recursed would overflow this stack.
  std::string html = repeat("<span>", 4000) + "<p><span>✓</span><span>深处</span></p>";
  PlanDesc got;
  // 256 KiB leaves about 65 bytes of stack for each level. The document is also released inside
  // this call, so its release must not recurse either.
  ASSERT_TRUE(RunOnStack(256 << 10, [&] { got = ParsePlanDesc(html); }));
  EXPECT_EQ(got, (PlanDesc{.Groups = {{false, {"深处"}}}}));
}

// Two steps show here: ASCII blanks are first joined into one, then Unicode white space is trimmed
// at the ends only. That is why a no-break space or a vertical tab survives between letters but
// not at an end.
TEST(Clean, WhiteSpace) {
  struct {
    std::string in, want;
  } cases[] = {
      {"  a \t\n b  ", "a b"},
      {"\u00a0a\u00a0b\u00a0", "a\u00a0b"},
      {"\u3000标题\u2028\u0085", "标题"},
      {"a\vb", "a\vb"},  // a vertical tab is not among the blanks that are joined
      {"\va\v", "a"},
      {"\xff a \xff", "\xff a \xff"},  // broken UTF-8 is not white space
      {"\u200b a", "\u200b a"},         // nor is a zero-width space
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(clean(c.in), c.want) << c.in;

  // Long hostile runs take linear time.
  std::string runs = "a" + repeat(" \t\n\f\r", 400000) + "b" + repeat("\u00a0", 400000);
  // Two million ASCII blanks shrink to one, and the 400,000 no-break spaces at the end are
  // trimmed.
  EXPECT_EQ(clean(runs), "a b");
  std::string code = "<p><span>码</span><b>" + repeat("A", 1 << 20) + "</b></p>";
  // The text is 1 MiB, small enough to be parsed, and the pair has the shape of a coupon line. The
  // code is turned down by its length, which is checked before its characters.
  EXPECT_TRUE(ParsePlanDesc(code).Coupons.empty());
}

}  // namespace
}  // namespace account
