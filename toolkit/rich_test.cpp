// Rich text: runs with their own styles wrapped as one paragraph, links (click, hover underline, hand
// cursor, opening web addresses only), selectable text with copy, and no markup read from the text.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "toolkit/testing/harness.h"

namespace ui {
namespace {

using testing::Harness;

// Runs small views through the harness and checks how a paragraph lays out, draws and answers
// input for its runs. Each test builds its view in a lambda, drives it with the pointer, keys or a
// new frame, then reads back rectangles, shown text, pixels, the cursor, opened links or the
// clipboard. Some lambdas capture locals by reference, so changing such a local has an effect only
// once the view is built again.
TEST(Rich, RunsWrapTogetherOnOneBaseline) {
  float width = 600;
  Harness h([&](Context& c) {
    c.Key("p").Paragraph([&] {
      c.Key("small").Run("small text ");
      c.Key("big").Run("BIG").FontSize(28).Weight(700);
      c.Key("tail").Run(" and a tail that goes on for a while").TextColor(Color::Hex(0xDC2626));
    }).Width(width).FontSize(14);
  });
  testing::Found p = h.Find("p");
  EXPECT_EQ(p.lines, 1);
  Rect small = h.Find("small").rect, big = h.Find("big").rect;
  // Equal heights pass as well; the check only fails if the 28-pixel run is at least half a pixel
  // shorter than the 14-pixel one.
  EXPECT_GT(big.h, small.h - 0.5f);
  EXPECT_NEAR(big.y, small.y, 0.5f) << "one line box";
  EXPECT_LT(p.rect.h, 60);
  float oneLine = p.rect.h;
  width = 160;
  h.Frame();
  EXPECT_GT(h.Find("p").rect.h, oneLine * 1.5f) << "the runs wrap together";
  EXPECT_GE(h.Find("p").lines, 2);
  Rect tail = h.Find("tail").rect;
  // A run's rectangle covers all the lines it wraps over. The comparison relies on the short first
  // run still fitting on one line at a width of 160.
  EXPECT_GT(tail.h, h.Find("small").rect.h * 1.5f) << "the tail spans lines";
}

TEST(Rich, TextIsNeverReadAsMarkup) {
  Harness h([&](Context& c) {
    c.Key("p").Paragraph([&] { c.Run("<b>bold?</b> &amp; <a href='x'>link</a>"); });
  });
  EXPECT_EQ(h.Find("p").shown, "<b>bold?</b> &amp; <a href='x'>link</a>");
}

TEST(Rich, LinksClickHoverAndOpen) {
  int clicks = 0;
  Harness h([&](Context& c) {
    c.Key("p").Paragraph([&] {
      c.Run("Read the ");
      c.Key("own").Run("notes").Link("https://example.com/notes", [&] { clicks++; });
      c.Run(" or ");
      c.Key("web").Run("site").Link("https://example.com/");
      c.Run(" or ");
      c.Key("mail").Run("mail").Link("mailto:someone@example.com");
    }).FontSize(16).TextColor(Color::Hex(0x1D1D1F));
  });
  h.Click("own");
  EXPECT_EQ(clicks, 1);
  EXPECT_TRUE(h.OpenedLinks().empty()) << "a link with a handler of its own is not opened";
  h.Click("web");
  h.Click("mail");
  // Comparing the whole list also proves that the earlier click on "own" and the mailto click left
  // no entry.
  EXPECT_EQ(h.OpenedLinks(), std::vector<std::string>{"https://example.com/"}) << "web addresses only";
  // Hand cursor and an underline while hovered.
  Rect web = h.Find("web").rect;
  // The last click left the pointer on "mail"; parking it above the line gives a picture with no
  // link hovered to compare against.
  h.MoveTo({web.x + web.w / 2, web.y - 30});
  Bitmap plain = h.Render();
  h.Hover("web");
  EXPECT_EQ(h.CurrentCursor(), Cursor::Hand);
  Bitmap hovered = h.Render();
  int changed = 0;
  for (int y = int(web.y); y < int(web.Bottom()); y++)
    for (int x = int(web.x); x < int(web.Right()); x++) changed += plain.Pixel(x, y) != hovered.Pixel(x, y);
  // A one-pixel underline changes about web.w pixels, so half the width leaves room for gaps.
  EXPECT_GT(changed, int(web.w) / 2) << "an underline appears";
  h.MoveTo(h.Find("p").rect.Center());
  Rect notes = h.Find("own").rect;
  // Twenty pixels left of "notes" is still inside the plain run "Read the ".
  h.MoveTo({notes.x - 20, notes.y + notes.h / 2});
  EXPECT_EQ(h.CurrentCursor(), Cursor::Arrow) << "plain runs are not links";
}

TEST(Rich, RunBackgroundsPaintBehindTheirText) {
  Harness h([&](Context& c) {
    c.Key("p").Paragraph([&] {
      c.Run("proxy at ");
      c.Key("addr").Run("127.0.0.1:7897").Background(Color::Hex(0x00FF00));
    }).FontSize(14).LineHeight(1.7f);
  });
  Rect addr = h.Find("addr").rect;
  Bitmap shot = h.Render();
  int green = 0;
  for (int x = int(addr.x) + 1; x < int(addr.Right()) - 1; x++) {
    Color px = shot.Pixel(x, int(addr.y + addr.h / 2));
    // Glyph pixels in this row fail the test, which is why a third of the width is enough below.
    green += px.g > 200 && px.r < 60;
  }
  EXPECT_GT(green, int(addr.w) / 3);
  // Thirty pixels to the left lies in "proxy at ", so the colour must stay within its own run.
  EXPECT_NE(shot.Pixel(int(addr.x) - 30, int(addr.y + addr.h / 2)), Color::Hex(0x00FF00));
}

TEST(Rich, SelectableTextCopies) {
  bool selectable = true;
  Harness h([&](Context& c) {
    c.Column([&] {
      c.Key("p").Paragraph([&] {
        c.Run("Hello ");
        c.Key("w").Run("world").Weight(700);
        c.Run(" again");
      }).Selectable(selectable).FontSize(16);
      c.Key("below").Box().Size(100, 40);
    });
  });
  Rect p = h.Find("p").rect;
  EXPECT_EQ(h.CurrentCursor(), Cursor::Arrow);
  h.Hover("p");
  EXPECT_EQ(h.CurrentCursor(), Cursor::Text);
  h.Drag({p.x + 1, p.y + p.h / 2}, {p.Right() - 1, p.y + p.h / 2});
  // Emptied first so that the text read back can only come from this copy.
  h.SetClipboard("");
  h.Key("Ctrl+C");
  EXPECT_EQ(h.Clipboard(), "Hello world again");
  h.DoubleClick("w");
  h.SetClipboard("");
  h.Key("Ctrl+C");
  EXPECT_EQ(h.Clipboard(), "world");
  h.Click("below");
  h.SetClipboard("kept");
  h.Key("Ctrl+C");
  EXPECT_EQ(h.Clipboard(), "kept") << "a press elsewhere clears the selection";
  selectable = false;
  h.Frame();
  // The clipboard still holds "kept", so a drag that selected anything would show up as a changed
  // value.
  h.Drag({p.x + 1, p.y + p.h / 2}, {p.Right() - 1, p.y + p.h / 2});
  h.Key("Ctrl+C");
  EXPECT_EQ(h.Clipboard(), "kept");
}

}  // namespace
}  // namespace ui
