/*
 * Checks how richBlocks turns HTML into blocks and how noticeLine joins their text. Most tests are
 * tables of Case values which runCases compares with blocks built by the short helpers R, P, H, LI
 * and Img. PrintTo makes a mismatch readable in the test log. The nesting test calls richBlocks on
 * a thread with a small stack, so neither the parse nor the walk may recurse once per element.
 */
#include "account/richtext.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "account/stack_test.h"

namespace account {

// GoogleTest finds this overload by argument-dependent lookup, so it has to stay in the namespace
// of richBlock and outside the unnamed one below. A heading with one bold run "a" prints as h["a"b
// ].
void PrintTo(const richBlock& b, std::ostream* os) {
  // A picture block has no runs and no marks, so its address is all there is to print.
  if (!b.image.empty()) {
    *os << "img(" << b.image << ")";
    return;
  }
  *os << (b.heading ? "h" : "") << (b.item ? "li" : "") << "[";
  for (const auto& r : b.runs) {
    *os << "\"" << r.text << "\"" << (r.bold ? "b" : "") << (r.href.empty() ? "" : "→" + r.href) << " ";
  }
  *os << "]";
}

namespace {

using Blocks = std::vector<richBlock>;

richRun R(std::string text, bool bold = false, std::string href = "") { return {std::move(text), bold, std::move(href)}; }
// These helpers fill richBlock by position: runs, heading, item, image. Swapping the two flags in
// the struct would still compile and would exchange the meaning of H and LI.
richBlock P(std::vector<richRun> runs) { return {std::move(runs), false, false, {}}; }
richBlock H(std::vector<richRun> runs) { return {std::move(runs), true, false, {}}; }
richBlock LI(std::vector<richRun> runs) { return {std::move(runs), false, true, {}}; }
richBlock Img(std::string src) { return {{}, false, false, std::move(src)}; }

std::string repeat(std::string_view s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

struct Case {
  const char* name;
  std::string html;
  Blocks want;
};

void runCases(const std::vector<Case>& cases) {
  for (const auto& c : cases) {
    // The defaulted operator== compares the order of blocks and runs, every text, flag and
    // address. EXPECT lets the remaining cases run after a mismatch.
    EXPECT_EQ(richBlocks(c.html), c.want) << c.name << ": " << c.html;
  }
}

// Entering a block element flushes the text before it and sets new marks, and leaving it flushes
// again, which clears them. In <li>x<p>y</p>z</li> only x is therefore a list item: the p resets
// the mark, and z follows the flush at its end. A br flushes too but restores the marks, so both
// halves of a split item stay items. An hr has no text, so its own flush adds no block.
TEST(RichBlocks, BlocksAndMarks) {
  runCases({
      {"paragraphs", "<p>Hello <b>world</b></p><p>Second</p>", {P({R("Hello "), R("world", true)}), P({R("Second")})}},
      {"heading", "<h2>标题</h2>正文", {H({R("标题")}), P({R("正文")})}},
      {"list items", "<ul><li>one</li><li>two</li></ul>", {LI({R("one")}), LI({R("two")})}},
      {"br keeps the marks", "<li>First<br>Second</li>", {LI({R("First")}), LI({R("Second")})}},
      {"br in a heading", "<h1>a<br>b</h1>c", {H({R("a")}), H({R("b")}), P({R("c")})}},
      {"marks end with their block", "<li>x<p>y</p>z</li>", {LI({R("x")}), P({R("y")}), P({R("z")})}},
      {"hr only ends a block", "a<hr>b", {P({R("a")}), P({R("b")})}},
      {"pre collapses", "<pre>line one\n   line two\n</pre>", {P({R("line one line two")})}},
      {"every block tag", "<div>1</div><blockquote>2</blockquote><table><tr><td>3</td></tr></table><ol><li>4</li></ol>"
                          "<figure>5</figure><header>6</header><footer>7</footer><article>8</article><section>9</section>",
       {P({R("1")}), P({R("2")}), P({R("3")}), LI({R("4")}), P({R("5")}), P({R("6")}), P({R("7")}), P({R("8")}),
        P({R("9")})}},
      {"inline elements pass through", "<p><span>a</span><em>b</em><i>c</i><u>d</u><font>e</font></p>",
       {P({R("a"), R("b"), R("c"), R("d"), R("e")})}},
      {"bold is not inherited by siblings", "<p><strong>a<span>b</span></strong>c</p>",
       {P({R("a", true), R("b", true), R("c")})}},
  });
}

TEST(RichBlocks, LinksAndPictures) {
  runCases({
      {"link", "<p>see <a href=\"https://a.example/x?y=1&amp;z\">here</a></p>",
       {P({R("see "), R("here", false, "https://a.example/x?y=1&z")})}},
      {"bold link", "<b><a href=\" http://a.example \">x</a></b>", {P({R("x", true, "http://a.example")})}},
      {"link inside bold keeps both", "<a href=\"https://o.example\"><b>x</b>y</a>",
       {P({R("x", true, "https://o.example"), R("y", false, "https://o.example")})}},
      {"mail link is plain", "<a href=\"mailto:a@b.c\">mail</a>", {P({R("mail")})}},
      {"javascript link is plain", "<a href=\"javascript:alert(1)\">x</a>", {P({R("x")})}},
      {"capital scheme is plain", "<a href=\"HTTPS://a.example\">x</a>", {P({R("x")})}},
      {"bad link inside a good one keeps it", "<a href=\"https://o.example\"><span href=\"x\">x</span></a>",
       {P({R("x", false, "https://o.example")})}},
      {"first href wins", "<a href=\"https://one.example\" href=\"https://two.example\">x</a>",
       {P({R("x", false, "https://one.example")})}},
      {"picture ends the text block", "<p>a<img src=\"  https://p.example/1.png\u00a0\">b</p>",
       {P({R("a")}), Img("https://p.example/1.png"), P({R("b")})}},
      {"picture schemes", "<img src=\"file:///x.png\"><img src=\"HTTP://p.example/a.png\"><img src=\"data:image/png;base64,AA\">"
                          "<img><img src=\"//p.example/a.png\">",
       {}},
      {"picture keeps no content", "<img src=\"http://p.example/a.png\">", {Img("http://p.example/a.png")}},
  });
}

// A skipped element is dropped with all its children but does not end the block, so a and b remain
// two runs of one paragraph. Character references are decoded after the tags are recognised, so an
// escaped tag can only become text. A reference above U+10FFFF gives U+FFFD.
TEST(RichBlocks, SkippedAndLiteral) {
  runCases({
      {"empty", "", {}},
      {"only skipped", "<script>x</script><style>p{}</style>", {}},
      {"skipped elements", "<title>T</title>a<script>s</script><style>c</style><svg><text>v</text></svg>"
                           "<form><label>f</label></form><noscript>n</noscript><template>t</template><iframe>i</iframe>"
                           "<object>o</object><embed>b",
       {P({R("a"), R("b")})}},
      {"escaped tag stays text", "<p>&lt;a href=\"file:///etc/passwd\"&gt;x&lt;/a&gt;</p>",
       {P({R("<a href=\"file:///etc/passwd\">x</a>")})}},
      {"escaped img stays text", "&lt;img src=\"http://p.example/a.png\"&gt;", {P({R("<img src=\"http://p.example/a.png\">")})}},
      {"comments and doctype", "<!doctype html><!-- hidden --><p>a</p>", {P({R("a")})}},
      {"out-of-range reference", "<p>&#x110000;</p>", {P({R("\ufffd")})}},
  });
}

// Each run is collapsed alone, then the block loses the blanks at its two ends. A run of only
// blanks has no body but gets one blank for its start and one for its end, hence the two between a
// and b. At the end of a block such a run is trimmed to "" and still stays in the list. Only a
// blank or a line feed at the edge of a run leaves a blank, so a tab there joins the words.
TEST(RichBlocks, WhiteSpace) {
  runCases({
      {"collapse", "<p>a  \n  b</p>", {P({R("a b")})}},
      {"blanks between bold words", "<p><b>a</b>   <b>b</b></p>", {P({R("a", true), R("  "), R("b", true)})}},
      {"leading white space dropped", "<p>   <b>a</b></p>", {P({R("a", true)})}},
      {"edge blanks of the block removed", "<p> a <b> b </b> </p>", {P({R("a "), R(" b ", true), R("")})}},
      // A raw CR is read as a line feed; only a reference gives one.
      {"tab and CR add nothing", "<p><b>a</b>\tb&#13;<b>c</b></p>", {P({R("a", true), R("b"), R("c", true)})}},
      {"raw CR is a line feed", "<p><b>a</b>b\r<b>c</b></p>", {P({R("a", true), R("b "), R("c", true)})}},
      {"unicode white space", "<p>\u00a0a\u3000\u2003b\u2028\u202f\u205f\u1680c\u00a0</p>",
       {P({R("a b c")})}},
      {"zero-width space and BOM are text", "<p>\u200bx\ufeff</p>", {P({R("\u200bx\ufeff")})}},
      {"only zero-width space", "<p>\u200b</p>", {P({R("\u200b")})}},
      {"only white space", "<p> \u3000 </p><div>\t</div>", {}},
  });
}

// 256 << 10 is 262144 bytes, less than 3 for each of the 100000 levels, so a recursive walk could
// not fit. The input is about 1.3 million bytes; beyond the limits set in richtext.cpp richBlocks
// returns no blocks, so look at those before raising kDepth.
TEST(RichBlocks, DeepNestingParsesWithoutRecursion) {
  constexpr int kDepth = 100000;
  std::string html = repeat("<span>", kDepth) + "<b>深</b>处" + repeat("</span>", kDepth);
  Blocks got;
  // The lambda writes to got by reference, which is sound because RunOnStack joins the thread
  // before it returns. False means the thread could not be run; an overflow would end the process
  // instead.
  ASSERT_TRUE(RunOnStack(256 << 10, [&] { got = richBlocks(html); }));
  EXPECT_EQ(got, (Blocks{P({R("深", true), R("处")})}));

  // Block elements also put an end step on the walk's own stack, which the spans above do not. The
  // 2000 flushes on the way out find no runs, so just one block results.
  std::string blocks = repeat("<div>", 2000) + "x" + repeat("</div>", 2000);
  ASSERT_TRUE(RunOnStack(256 << 10, [&] { got = richBlocks(blocks); }));
  EXPECT_EQ(got, (Blocks{P({R("x")})}));
}

// Runs that are empty after trimming are passed over, so the blank run between a and b does not
// add a second blank. A picture has no runs and gives no text.
TEST(NoticeLine, Summary) {
  struct {
    std::string content, want;
  } cases[] = {
      {"<p> Line  one </p><p>Line two</p>", "Line one Line two"},
      {"<h1>标题</h1><ul><li>一</li><li> </li><li>二</li></ul>", "标题 一 二"},
      {"<p><b>a</b>   <b>b</b></p>", "a b"},
      {"<img src=\"https://p.example/a.png\">", ""},
      {"", ""},
  };
  for (const auto& c : cases) {
    // Only Content is read; a title showing up in the line would fail the comparison.
    EXPECT_EQ(noticeLine(Announcement{.ID = 1, .Title = "title", .Content = c.content, .CreatedAt = ""}), c.want) << c.content;
  }
}

}  // namespace
}  // namespace account
