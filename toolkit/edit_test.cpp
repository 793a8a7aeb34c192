// Text inputs: typing into the model text, keys for caret and selection, clipboard, masking, maximum
// length, Enter, focus (initial, by Tab, by mouse), input-method composition and multi-line editing,
// all through the window's own key, mouse and input-method events.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "toolkit/engine.h"
#include "toolkit/testing/harness.h"

namespace ui {
namespace {

using testing::Harness;

// One input keyed "in", focused from the start.
struct Field {
  // The build callback reads these members through this whenever it runs, so a test sets one and
  // calls Frame() to bring it into the input.
  std::string text;
  bool masked = false;
  int maxLength = 0;
  bool noBlanks = false;
  bool multiline = false;
  int submits = 0;
  float width = 300;
  // Declared last, so the members its callback reads are initialised before it and destroyed after
  // it. The captured this also ties a Field to its address.
  Harness h{[this](Context& c) {
              // Both kinds of input use the same key, so lookups by "in" work for either.
              Element& e = multiline ? c.Key("in").TextArea(text) : c.Key("in").Input(text);
              e.Width(width).Padding(6, 10).Masked(masked).MaxLength(maxLength).NoBlanks(noBlanks).AutoFocus().OnSubmit([this] {
                submits++;
              });
            }};
};

TEST(Edit, TypingWritesTheModelText) {
  Field f;
  EXPECT_EQ(f.h.FocusedKey(), "in");
  f.h.Type("hello 世界");
  EXPECT_EQ(f.text, "hello 世界");
  // Six characters of "hello " and two Chinese ones make 8; a count of UTF-8 bytes would give 12.
  EXPECT_EQ(f.h.Find("in").caret, 8);
  f.h.Key("Backspace");
  EXPECT_EQ(f.text, "hello 世");
}

TEST(Edit, AChangedModelTextIsTakenWithoutLosingTheCaret) {
  Field f;
  f.h.Type("hello world");
  // Six steps back from 11 put the caret at 5, between "hello" and the blank.
  for (int i = 0; i < 6; i++) f.h.Key("Left");
  ASSERT_EQ(f.h.Find("in").caret, 5);
  f.text = "hello there world";  // the model changes it between frames
  f.h.Frame();
  EXPECT_EQ(f.h.Find("in").value, "hello there world");
  EXPECT_EQ(f.h.Find("in").caret, 5) << "the caret stays where it was";
  // Typing shows that the kept caret is also where the next edit lands.
  f.h.Type("!");
  EXPECT_EQ(f.text, "hello! there world");
  // The caret stands at 6 after the "!", beyond the two characters of the new text.
  f.text = "hi";
  f.h.Frame();
  EXPECT_EQ(f.h.Find("in").caret, 2) << "moved back to the end of a shorter text";
  f.h.Type("?");
  EXPECT_EQ(f.text, "hi?");
  f.h.Key("Ctrl+Z");
  EXPECT_EQ(f.text, "hi") << "undo does not reach back past the model's own change";
  // A second undo finds an empty history and must leave the text alone.
  f.h.Key("Ctrl+Z");
  EXPECT_EQ(f.text, "hi");
}

struct KeyCase {
  // Becomes the suffix of the test's name, so it needs to be unique and made of letters and
  // digits.
  const char* name;
  std::string start;                // typed first (caret at its end)
  std::vector<std::string> keys;    // then these keys; "=text" types text
  std::string text;                 // the model text afterwards
  int caret;                        // characters
  std::string selected;
};

// Carries no state: each case builds its own Field, so neither text nor undo steps leak from one
// to the next.
class EditKeys : public ::testing::TestWithParam<KeyCase> {};

TEST_P(EditKeys, Apply) {
  const KeyCase& k = GetParam();
  Field f;
  f.h.Type(k.start);
  for (const std::string& key : k.keys) {
    // The mark is cut off before typing, so "=X" types "X" while "Left" goes in as a key.
    if (!key.empty() && key[0] == '=') f.h.Type(key.substr(1));
    else f.h.Key(key);
  }
  testing::Found in = f.h.Find("in");
  EXPECT_EQ(f.text, k.text);
  EXPECT_EQ(in.caret, k.caret);
  EXPECT_EQ(in.selected, k.selected);
}

// The expected carets follow from the keys. In WordJumps two jumps lead from 16 to 11 and then 6,
// and the typed "_" makes it 7. In RightCollapsesASelection "al" is selected, Right goes to its
// end at 2, and "|" gives 3. UndoStepsBackOverMoves relies on Home ending the typing run, so undo
// takes back the "x" alone; UndoAfterDelete relies on two Backspaces sharing one step.
INSTANTIATE_TEST_SUITE_P(
    Keys, EditKeys,
    ::testing::Values(
        KeyCase{"InsertInTheMiddle", "hello", {"Left", "Left", "=X"}, "helXlo", 4, ""},
        KeyCase{"HomeAndEnd", "abc", {"Home", "=<", "End", "=>"}, "<abc>", 5, ""},
        KeyCase{"WordJumps", "alpha beta gamma", {"Ctrl+Left", "Ctrl+Left", "=_"}, "alpha _beta gamma", 7, ""},
        KeyCase{"WordJumpRight", "alpha beta gamma", {"Home", "Ctrl+Right", "=_"}, "alpha _beta gamma", 7, ""},
        KeyCase{"ShiftSelectsWords", "alpha beta gamma", {"Ctrl+Shift+Left", "Ctrl+Shift+Left"}, "alpha beta gamma", 6,
                "beta gamma"},
        KeyCase{"ShiftHomeThenType", "alpha beta", {"Shift+Home", "=z"}, "z", 1, ""},
        KeyCase{"SelectAll", "alpha beta", {"Ctrl+A"}, "alpha beta", 10, "alpha beta"},
        KeyCase{"LeftCollapsesASelection", "alpha beta", {"Ctrl+A", "Left", "=^"}, "^alpha beta", 1, ""},
        KeyCase{"RightCollapsesASelection", "alpha", {"Home", "Shift+Right", "Shift+Right", "Right", "=|"}, "al|pha", 3,
                ""},
        KeyCase{"BackspaceTakesAWholeCharacter", "a👍🏽", {"Backspace"}, "a", 1, ""},
        KeyCase{"LeftStepsOverAWholeCharacter", "a👍🏽b", {"Left", "Left", "=|"}, "a|👍🏽b", 2, ""},
        KeyCase{"DeleteForward", "abc", {"Home", "Delete"}, "bc", 0, ""},
        KeyCase{"DeleteAWordBack", "alpha beta", {"Ctrl+Backspace"}, "alpha ", 6, ""},
        KeyCase{"BackspaceDeletesTheSelection", "alpha beta", {"Ctrl+Shift+Left", "Backspace"}, "alpha ", 6, ""},
        KeyCase{"UndoTakesBackTypingAtOnce", "abc", {"Ctrl+Z"}, "", 0, ""},
        KeyCase{"UndoStepsBackOverMoves", "abc", {"Home", "=x", "Ctrl+Z"}, "abc", 0, ""},
        KeyCase{"Redo", "abc", {"Ctrl+Z", "Ctrl+Shift+Z"}, "abc", 3, ""},
        KeyCase{"NewTypingDropsRedo", "abc", {"Ctrl+Z", "=d", "Ctrl+Shift+Z"}, "d", 1, ""},
        KeyCase{"UndoAfterDelete", "abc", {"Backspace", "Backspace", "Ctrl+Z"}, "abc", 3, ""}),
    [](const ::testing::TestParamInfo<KeyCase>& i) { return std::string(i.param.name); });

TEST(Edit, ClipboardCutCopyPaste) {
  Field f;
  f.h.Type("alpha beta");
  // Selects from the end back to 6, which is "beta" without the blank before it.
  f.h.Key("Ctrl+Shift+Left");
  f.h.Key("Ctrl+C");
  EXPECT_EQ(f.h.Clipboard(), "beta");
  f.h.Key("Ctrl+X");
  EXPECT_EQ(f.text, "alpha ");
  EXPECT_EQ(f.h.Clipboard(), "beta");
  // Pasting at the start tells the pasted word apart from one that was left in place.
  f.h.Key("Home");
  f.h.Key("Ctrl+V");
  EXPECT_EQ(f.text, "betaalpha ");
  // A single line takes pasted line breaks as blanks and drops control characters.
  f.h.Key("Ctrl+A");
  // The CR LF pair has to give one blank, not two, and the \x01 nothing at all.
  f.h.Paste("one\r\ntwo\nthree\x01");
  EXPECT_EQ(f.text, "one two three");
}

TEST(Edit, AMaskedFieldNeverGivesItsTextAway) {
  Field f;
  f.masked = true;
  // The flag was set after the harness was built; this frame hands it to the input before any
  // typing.
  f.h.Frame();
  f.h.Type("s3cret");
  // A known value on the clipboard shows a stray write, even one of an empty text.
  f.h.SetClipboard("before");
  f.h.Key("Ctrl+A");
  f.h.Key("Ctrl+C");
  EXPECT_EQ(f.h.Clipboard(), "before");
  f.h.Key("Ctrl+X");
  EXPECT_EQ(f.h.Clipboard(), "before");
  EXPECT_EQ(f.text, "s3cret") << "cutting is refused: nothing is removed either";
  // Typing over the selection still works.
  f.h.Type("new");
  EXPECT_EQ(f.text, "new");
  // The input method learns nothing of it.
  testing::ImeQuery q = f.h.QueryInputMethod();
  EXPECT_TRUE(q.hiddenText);
  EXPECT_EQ(q.surrounding, "");
  // Word jumps in dots go to the ends.
  f.h.Type(" more");
  // The text is now "new more". A jump by words would stop at 4, so reaching 0 shows that the
  // blank has no effect.
  f.h.Key("Ctrl+Left");
  EXPECT_EQ(f.h.Find("in").caret, 0);
}

// Blanks are left out before the limit counts, so a pasted code with a blank in front still fits.
TEST(Edit, NoBlanksDropsWhiteSpaceBeforeTheLimit) {
  Field f;
  f.maxLength = 6;
  f.noBlanks = true;
  f.h.Frame();
  // Seven characters against a limit of six: cutting first and cleaning afterwards would leave
  // "24681".
  f.h.Paste(" 246810");
  EXPECT_EQ(f.text, "246810");
  f.h.Key("Ctrl+A");
  f.h.Paste("\t13\u30005\n7 9 0 ");  // tab, ideographic space, line break, blanks
  EXPECT_EQ(f.text, "135790");
  f.h.Key("Ctrl+A");
  f.h.Key("Delete");
  // Typing and input-method commits have to pass the same filter as a paste.
  f.h.Type("1 2");
  f.h.Commit(" 3");
  EXPECT_EQ(f.text, "123");
}

TEST(Edit, MaximumLengthCountsCharacters) {
  Field f;
  f.maxLength = 6;
  f.h.Frame();
  f.h.Type("1234567");
  EXPECT_EQ(f.text, "123456");
  f.h.Key("Ctrl+A");
  // The selection is replaced, so its six characters count as free room and six of the nine pasted
  // ones fit.
  f.h.Paste("中文输入法测试再多");
  EXPECT_EQ(f.text, "中文输入法测") << "a paste is cut to the room left";
  f.h.Key("Home");
  f.h.Key("Delete");
  // Deleting the first character left five, so there is room for the "a" but not for the "b".
  f.h.Paste("ab");
  EXPECT_EQ(f.text, "a文输入法测");
  // A longer text from the model is shown as it is.
  f.text = "0123456789";
  f.h.Frame();
  EXPECT_EQ(f.h.Find("in").value, "0123456789");
  // Ten characters against a limit of six give a negative room: nothing is added, and the text is
  // not cut down either.
  f.h.Type("x");
  EXPECT_EQ(f.text, "0123456789");
}

// Characters beyond the basic plane (four bytes of UTF-8, two UTF-16 units) take one place each, and a
// cut never falls between the two halves of one.
TEST(Edit, MaximumLengthCountsCodePointsBeyondTheBasicPlane) {
  Field f;
  f.maxLength = 3;
  f.h.Frame();
  // Four emoji take eight UTF-16 units; counting units would stop after the first one and a half.
  f.h.Paste("😀😀😀😀");
  EXPECT_EQ(f.text, "😀😀😀");
  f.h.Type("x");
  EXPECT_EQ(f.text, "😀😀😀") << "full";
  f.h.Key("Backspace");
  // Two emoji are left, worth two places although they take four units, so the "a" fits and the
  // emoji after it does not.
  f.h.Paste("a😀");
  EXPECT_EQ(f.text, "😀😀a") << "two emoji leave room for one more";
  // The add function chooses the way in, so paste, commit and typing each meet the limit. For
  // example, "12" leaves one place, and a commit of two emoji adds the first.
  struct Case {
    const char* before;
    std::function<void(Harness&)> add;
    const char* after;
  } cases[] = {
      {"ab", [](Harness& h) { h.Paste("😀c"); }, "ab😀"},
      {"ab", [](Harness& h) { h.Paste("𝄞😀"); }, "ab𝄞"},
      {"", [](Harness& h) { h.Paste("a😀b😀"); }, "a😀b"},
      {"12", [](Harness& h) { h.Commit("😀😀"); }, "12😀"},
      {"😀", [](Harness& h) { h.Type("a😀b"); }, "😀a😀"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.before);
    f.text = c.before;
    f.h.Frame();
    // The caret keeps its place from the case before when the model text changes, so it has to be
    // moved to the end for the addition to land there.
    f.h.Key("End");
    c.add(f.h);
    EXPECT_EQ(f.text, c.after);
  }
}

TEST(Edit, EnterSubmitsASingleLineAndBreaksAMultiLineText) {
  Field f;
  f.h.Type("a");
  // The input does not use Enter in a single line, and the text must stay free of a line break
  // while the handler runs once.
  f.h.Key("Enter");
  EXPECT_EQ(f.submits, 1);
  EXPECT_EQ(f.text, "a");
  Field m;
  m.multiline = true;
  // Replaces the single-line input of the first build with a text area under the same key.
  m.h.Frame();
  m.h.Type("a");
  m.h.Key("Enter");
  m.h.Type("b");
  EXPECT_EQ(m.text, "a\nb");
  EXPECT_EQ(m.submits, 0);
}

TEST(Edit, InitialFocusOnlyWhenTheFieldFirstAppears) {
  std::string email, password;
  // With this off the callback builds nothing, which takes both fields out of the frame.
  bool shown = true;
  Harness h([&](Context& c) {
    if (!shown) return;
    c.Column([&] {
      c.Key("email").Input(email).Height(30);
      c.Key("password").Input(password).Height(30).AutoFocus();
    });
  });
  EXPECT_EQ(h.FocusedKey(), "password");
  h.Click("email");
  EXPECT_EQ(h.FocusedKey(), "email");
  h.Type("me@example.com");
  // Extra frames with AutoFocus still set: it must not act again while the field stays.
  h.Frame();
  h.Frame();
  EXPECT_EQ(h.FocusedKey(), "email") << "later frames leave the focus alone";
  shown = false;
  h.Frame();
  EXPECT_EQ(h.FocusedKey(), "");
  // The field was gone for a frame, so it counts as new and its AutoFocus applies once more.
  shown = true;
  h.Frame();
  EXPECT_EQ(h.FocusedKey(), "password") << "appearing again takes it again";
}

TEST(Edit, TabMovesTheFocusInBuildOrderAndStaysInAModalLayer) {
  std::string a, b, c, d;
  bool dialog = false;
  Harness h([&](Context& ctx) {
    ctx.Column([&] {
      ctx.Key("a").Input(a).Height(30);
      ctx.Key("b").Input(b).Height(30).Disabled();
      ctx.Key("c").Input(c).Height(30);
    });
    // The layer is added after the column, so the inputs beneath are still built while it is open.
    if (dialog) ctx.Modal([&] { ctx.Key("d").Input(d).Height(30).Width(100); });
  });
  EXPECT_EQ(h.FocusedKey(), "");
  h.Key("Tab");
  EXPECT_EQ(h.FocusedKey(), "a");
  h.Key("Tab");
  EXPECT_EQ(h.FocusedKey(), "c") << "disabled inputs are skipped";
  h.Key("Tab");
  EXPECT_EQ(h.FocusedKey(), "a") << "the order wraps";
  h.Key("Shift+Tab");
  EXPECT_EQ(h.FocusedKey(), "c");
  // Tabbing into a field selects its text.
  c = "hello";
  h.Frame();
  // The focus is on "c" already, so the first Tab wraps to "a" and the second comes back, entering
  // the field anew.
  h.Key("Tab");
  h.Key("Tab");
  EXPECT_EQ(h.Find("c").selected, "hello");
  dialog = true;
  h.Frame();
  EXPECT_EQ(h.FocusedKey(), "") << "a modal layer takes the focus from what lies beneath";
  // With no field focused, typed text must not reach the one that had the focus before.
  h.Type("x");
  EXPECT_EQ(c, "hello");
  h.Key("Tab");
  EXPECT_EQ(h.FocusedKey(), "d");
  h.Key("Tab");
  EXPECT_EQ(h.FocusedKey(), "d") << "nothing beneath a modal layer takes the focus";
}

TEST(Edit, InputMethodPreeditAndCommit) {
  Field f;
  f.h.Type("ab");
  f.h.Key("Left");
  Rect before = f.h.QueryInputMethod().cursor;
  // The 2 puts the cursor after "ni", which moves the reported rectangle to the right of where it
  // was.
  f.h.Preedit("ni'hao", 2);
  testing::Found in = f.h.Find("in");
  EXPECT_EQ(f.text, "ab") << "a composition is not in the text yet";
  EXPECT_EQ(in.preedit, "ni'hao");
  testing::ImeQuery q = f.h.QueryInputMethod();
  EXPECT_TRUE(q.enabled);
  EXPECT_GT(q.cursor.x, before.x) << "the cursor moves into the composition";
  EXPECT_GT(q.cursor.h, 0);
  // Takes a point at half the caret's height, so the check does not depend on the edges.
  EXPECT_TRUE(in.rect.Contains({q.cursor.x, q.cursor.y + q.cursor.h / 2}));
  f.h.Key("Enter");
  EXPECT_EQ(f.submits, 0) << "keys belong to the input method while composing";
  f.h.Commit("你好");
  EXPECT_EQ(f.text, "a你好b");
  EXPECT_EQ(f.h.Find("in").caret, 3);
  EXPECT_EQ(f.h.Find("in").preedit, "");
  // A commit may replace text before the caret (a correction).
  f.h.Commit("您", -2, 1);
  EXPECT_EQ(f.text, "a您好b");
  // A composition replaces the selection.
  f.h.Key("Ctrl+A");
  // The selected text goes as soon as the composition starts, while the "x" itself is not in the
  // text yet.
  f.h.Preedit("x");
  EXPECT_EQ(f.text, "");
  f.h.Commit("字");
  EXPECT_EQ(f.text, "字");
}

TEST(Edit, LeavingAFieldKeepsItsCompositionAsTyped) {
  std::string a, b;
  Harness h([&](Context& c) {
    c.Column([&] {
      c.Key("a").Input(a).Height(30).AutoFocus();
      c.Key("b").Input(b).Height(30);
    });
  });
  h.Preedit("中");
  // Nothing was committed by the input method; moving the focus has to turn the preedit into text
  // of the field being left.
  h.Click("b");
  EXPECT_EQ(a, "中");
  EXPECT_EQ(h.FocusedKey(), "b");
  EXPECT_FALSE(h.QueryInputMethod().hiddenText);
}

TEST(Edit, TheCompositionAResetHandsBackIsNotTypedTwice) {
  std::string a, b;
  Harness h([&](Context& c) {
    c.Column([&] {
      c.Key("a").Input(a).Height(30).AutoFocus();
      c.Key("b").Input(b).Height(30);
    });
  });
  h.Preedit("中");
  // As on Windows: the window resets the input method after the focus moved, and the platform
  // answers with the composition as a commit, while the new field has the focus.
  detail::Engine& e = h.GetWindow().EngineRef();
  // Calls the engine directly to fix the order: the focus moves, the old composition comes back as
  // a commit, and then the reset is reported done.
  e.Press(h.Find("b").rect.Center());
  e.Release(h.Find("b").rect.Center());
  e.InputMethod({"中", 0, 0, "", 0});
  // Ends the stretch in which a returned commit is held back; the commit below comes after it and
  // must be typed into "b".
  e.ImeResetDone();
  h.Frame();
  EXPECT_EQ(a, "中");
  EXPECT_EQ(b, "");
  h.Commit("文");
  EXPECT_EQ(b, "文") << "later commits are typed";
}

TEST(Edit, MouseSelection) {
  Field f;
  f.h.Type("alpha beta gamma");
  Rect r = f.h.Find("in").rect;
  // With a padding of 10 this lies 2 pixels into the text, nearer to the start than to the
  // boundary after the first letter.
  f.h.ClickAt({r.x + 12, r.y + r.h / 2});
  EXPECT_EQ(f.h.Find("in").caret, 0) << "a click left of the text puts the caret first";
  // Starts in the padding and ends near the right edge, so both ends lie outside the text and the
  // drag covers all of it.
  f.h.Drag({r.x + 11, r.y + r.h / 2}, {r.Right() - 2, r.y + r.h / 2});
  EXPECT_EQ(f.h.Find("in").selected, "alpha beta gamma");
  // A double click selects the word under the pointer.
  f.h.Key("End");
  // The caret at the end gives a position that does not depend on the font; 8 pixels to its left
  // falls in the last word.
  Rect caret = f.h.QueryInputMethod().cursor;
  f.h.DoubleClickAt({caret.x - 8, r.y + r.h / 2});
  EXPECT_EQ(f.h.Find("in").selected, "gamma");
  // A click elsewhere takes the focus away.
  f.h.ClickAt({r.x + 5, r.Bottom() + 40});
  EXPECT_EQ(f.h.FocusedKey(), "");
}

TEST(Edit, LongTextScrollsToKeepTheCaretInView) {
  Field f;
  // Narrow enough for the text typed below to overflow.
  f.width = 120;
  f.h.Frame();
  f.h.Type("a rather long line of text that does not fit");
  testing::Found in = f.h.Find("in");
  EXPECT_GT(in.scrollX, 0);
  Rect caret = f.h.QueryInputMethod().cursor;
  // The 10 is the padding on the right, and the half pixel allows for rounding.
  EXPECT_LE(caret.Right(), in.rect.Right() - 10 + 0.5f) << "the caret stays inside the content box";
  f.h.Key("Home");
  EXPECT_EQ(f.h.Find("in").scrollX, 0);
}

TEST(Edit, ACentredFieldCentresAShortTextAndScrollsALongOne) {
  std::string text = "7897";
  Harness h([&](Context& c) {
    c.Key("in").Input(text).Width(120).Padding(6, 10).AlignText(TextAlign::Center).AutoFocus();
  });
  testing::Found in = h.Find("in");
  float middle = in.rect.x + in.rect.w / 2;
  Rect end = h.QueryInputMethod().cursor;
  EXPECT_GT(end.x, middle) << "the caret after the text lies right of the middle";
  // Staying clear of the right edge of the content box rules out a text set flush right.
  EXPECT_LT(end.x, in.rect.Right() - 10 - 5);
  h.ClickAt({in.rect.x + 12, in.rect.y + in.rect.h / 2});
  EXPECT_EQ(h.Find("in").caret, 0) << "a click left of the text goes to its start";
  Rect start = h.QueryInputMethod().cursor;
  // The carets before and after the text have its centre halfway between them; the tolerance
  // covers the caret's own width and rounding.
  EXPECT_NEAR((start.x + end.x) / 2, middle, 2) << "the text sits in the middle";
  h.Key("End");
  // A text wider than the box has no room left to centre in, so it scrolls like any other.
  h.Type(" a rather long line that does not fit");
  EXPECT_GT(h.Find("in").scrollX, 0);
  EXPECT_LE(h.QueryInputMethod().cursor.Right(), in.rect.Right() - 10 + 0.5f);
}

TEST(Edit, MultiLineEditing) {
  Field f;
  f.multiline = true;
  f.h.Frame();
  f.h.Type("one");
  f.h.Key("Enter");
  f.h.Type("two");
  f.h.Key("Enter");
  f.h.Type("three");
  // Goes from the line of "three" to that of "two"; Home must then stop at the start of this line
  // and not of the text.
  f.h.Key("Up");
  f.h.Key("Home");
  f.h.Type(">");
  EXPECT_EQ(f.text, "one\n>two\nthree");
  f.h.Key("Up");
  // The caret has to stop before the line break, or the "!" would open the second line.
  f.h.Key("End");
  f.h.Type("!");
  EXPECT_EQ(f.text, "one!\n>two\nthree");
  f.h.Key("Ctrl+End");
  f.h.Type("?");
  EXPECT_EQ(f.text, "one!\n>two\nthree?");
  // Pasted line breaks are kept.
  f.h.Paste("\nfour\nfive\nsix");
  EXPECT_EQ(f.text, "one!\n>two\nthree?\nfour\nfive\nsix");
  EXPECT_TRUE(f.h.QueryInputMethod().multiLine);
  // Three lines show; the view follows the caret and the wheel scrolls it.
  testing::Found in = f.h.Find("in");
  EXPECT_GT(in.scrollY, 0);
  // Far more than the content is high, to check that the scroll stops at exactly 0.
  f.h.ScrollAt(in.rect.Center(), -400);
  EXPECT_EQ(f.h.Find("in").scrollY, 0);
  f.h.Key("Ctrl+Home");
  EXPECT_EQ(f.h.Find("in").caret, 0);
}

TEST(Edit, DuplicateKeysEditApart) {
  std::string first = "one", second = "two";
  Harness h([&](Context& c) {
    c.Column([&] {
      c.Key("dup").Input(first).Height(30);
      c.Key("dup").Input(second).Height(30);
    });
  });
  // The second argument picks among the inputs that share the key. The later one is edited first,
  // so a lookup that stops at the first match would fail here.
  h.Click("dup", 1);
  h.Key("End");
  h.Type("!");
  EXPECT_EQ(first, "one");
  EXPECT_EQ(second, "two!");
  // Going back to the first input checks that it kept a state of its own.
  h.Click("dup", 0);
  h.Key("End");
  h.Type("?");
  EXPECT_EQ(first, "one?");
  EXPECT_EQ(second, "two!");
}

TEST(Edit, KeysAfterAHandlerActOnTheFrameItLeadsTo) {
  // The model field lives only while the form is open; Enter closes the form.
  auto field = std::make_unique<std::string>();
  // The callback tests the pointer, so a build after the reset has no input and touches no freed
  // string.
  Harness h([&](Context& c) {
    if (field) c.Key("f").Input(*field).AutoFocus().OnSubmit([&] { field.reset(); });
  });
  h.Type("a");
  // Keys that arrive before the window painted again: the second one must not reach the freed text.
  detail::Engine& e = h.GetWindow().EngineRef();
  // The submit handler frees the string during this call. No Frame() follows, so the next key
  // arrives before the test has asked for a new build.
  EXPECT_TRUE(e.Key({detail::EditAction::Enter, false, {}}));
  // False means that no input took the key.
  EXPECT_FALSE(e.Key({detail::EditAction::Insert, false, "b"}));
  EXPECT_FALSE(field);
  EXPECT_EQ(h.FocusedKey(), "");
}

TEST(Edit, PlaceholderInTheMutedColourAndTheThemesSelection) {
  // Blanks can be selected but draw no glyphs, so the pixel sampled below shows the selection
  // colour alone.
  std::string empty, spaces = "        ";
  Theme theme;
  Harness h([&](Context& c) {
    c.Column([&] {
      c.Key("ph").Input(empty).Placeholder("MMMM").FontSize(24).Width(200).Height(40);
      c.Key("sel").Input(spaces).FontSize(24).Width(200).Height(40);
    });
  });
  // The darkest pixel of the placeholder is the muted colour, not the text colour.
  Bitmap shot = h.Render();
  Rect r = h.Find("ph").rect;
  Color darkest(255, 255, 255);
  for (int y = int(r.y); y < int(r.Bottom()); y++)
    for (int x = int(r.x); x < int(r.Right()); x++) {
      Color p = shot.Pixel(x, y);
      // Ranks pixels by the sum of their channels. Antialiased edges are lighter than the stroke,
      // so the minimum comes from inside a letter.
      if (p.r + p.g + p.b < darkest.r + darkest.g + darkest.b) darkest = p;
    }
  EXPECT_NEAR(darkest.r, theme.mutedText.r, 12);
  EXPECT_NEAR(darkest.b, theme.mutedText.b, 12);
  h.Click("sel");
  h.Key("Ctrl+A");
  Rect s = h.Find("sel").rect;
  Color band = h.PixelAt({s.x + 30, s.y + s.h / 2});
  Color sel = theme.textSelection;
  // Blends the selection over the background by its alpha: a channel of 0 over 255 with an alpha
  // of 51 gives 255 - 51 = 204.
  auto over = [&](uint8_t c, uint8_t bg) { return bg + (int(c) - int(bg)) * sel.a / 255; };
  EXPECT_NEAR(band.r, over(sel.r, 255), 3);
  EXPECT_NEAR(band.g, over(sel.g, 255), 3);
  EXPECT_NEAR(band.b, over(sel.b, 255), 3);
}

}  // namespace
}  // namespace ui
