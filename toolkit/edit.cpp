/*
 * Edits the text of one input field and lays out what it paints. Key, input-method and preedit
 * edits end in Replace, which applies the length limit, records undo and marks the layouts stale;
 * undo and redo swap whole snapshots instead. Two layouts exist side by side: Plain() holds the
 * real text and answers cursor questions, while shown_ holds dots for a masked text and has the
 * preedit inserted at the caret. Shown and Real convert offsets between them. Sync brings in the
 * model text and settings. After an edit is copied to the model, MarkWritten has to run before the
 * next Sync, or that edit counts as the model's own change and the undo history goes.
 */
#include "toolkit/edit.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QTextBoundaryFinder>
#include <algorithm>
#include <cmath>

namespace ui::detail {

namespace {

constexpr char16_t kDot = u'\u2022';  // •
// Each snapshot holds the whole text, so Push drops the oldest one beyond this depth.
constexpr size_t kUndoDepth = 100;

// Counts code points in the units from..to-1. A surrogate pair counts once if both halves lie in
// the range, and a lone half counts as one: "a😀" has three units and gives 2.
int CodePoints(const QString& s, int from, int to) {
  int n = 0;
  for (int i = from; i < to; i++) {
    if (s[i].isHighSurrogate() && i + 1 < to && s[i + 1].isLowSurrogate()) i++;
    n++;
  }
  return n;
}

// Null when the process has no application object or one without a GUI, so callers test the result
// before use.
QClipboard* Clipboard() {
  return qobject_cast<QGuiApplication*>(QCoreApplication::instance()) ? QGuiApplication::clipboard() : nullptr;
}

}  // namespace

// ---- Model and geometry ----

void TextEdit::Sync(const std::string& model, const Config& c) {
  // Compares the settings that shape the layout. The length limit and the ban on blanks are left
  // out because they act on incoming text alone.
  if (c.box != cfg_.box || c.font.font != cfg_.font.font || c.font.lineHeight != cfg_.font.lineHeight ||
      c.multiline != cfg_.multiline || c.masked != cfg_.masked || c.zoom != cfg_.zoom || c.centred != cfg_.centred)
    dirty_ = true;
  // Stored before the caret is snapped and the text laid out, since both read the font from cfg_.
  cfg_ = c;
  // Compared with the text last exchanged, not with text_: an edit that has not reached the model
  // yet survives a Sync with the old model text.
  if (model != known_) {
    known_ = model;
    text_ = QString::fromStdString(model);
    // Must precede Snap, which asks Plain() for valid positions and would otherwise get them from
    // the old text.
    plainDirty_ = dirty_ = true;
    // A field met for the first time has its caret at the end of its text.
    caret_ = fresh_ ? int(text_.size()) : Snap(std::min<int>(caret_, int(text_.size())));
    anchor_ = fresh_ ? caret_ : Snap(std::min<int>(anchor_, int(text_.size())));
    // The snapshots describe the replaced text; stepping back to one would overwrite the model's
    // change.
    undo_.clear();
    redo_.clear();
    lastOp_ = Op::None;
    goalX_ = -1;
  }
  // Cleared even if the branch above was skipped. A field that starts with an empty model matches
  // the empty known_, keeps its caret at 0, and counts as met from then on.
  fresh_ = false;
  // Lines first, then the scroll that brings the caret into view, then the limits of the content,
  // which may have shrunk since the last frame.
  if (dirty_) Relayout();
  Reveal();
  Clamp();
}

void TextEdit::MarkWritten() { known_ = text_.toStdString(); }

QString TextEdit::SelectedText() const { return text_.mid(SelStart(), SelEnd() - SelStart()); }

// ---- Editing ----

// What may go into the text: line breaks only in a multi-line input (elsewhere they become blanks),
// no other control characters, and no white space at all where the input asks for none.
QString TextEdit::Clean(QString s) const {
  QString out;
  out.reserve(s.size());
  for (qsizetype i = 0; i < s.size(); i++) {
    char16_t c = s[i].unicode();
    // Tested before the cases below, so line breaks and tabs are dropped here too instead of
    // turning into blanks.
    if (cfg_.noBlanks && QChar::isSpace(c)) continue;
    if (c == u'\r') {
      // Skips the first half of a CR LF pair, whose LF follows in the next round. Both "a\r\nb"
      // and "a\rb" end up with one break.
      if (i + 1 < s.size() && s[i + 1] == u'\n') continue;
      c = u'\n';
    }
    // Unicode line and paragraph separators are folded into the same break, so that Relayout has
    // one character to translate.
    if (c == u'\n' || c == 0x2028 || c == 0x2029) {
      out += cfg_.multiline ? QChar(u'\n') : QChar(u' ');
      continue;
    }
    if (c == u'\t') {
      out += cfg_.multiline ? QChar(u'\t') : QChar(u' ');
      continue;
    }
    if (c < 0x20 || c == 0x7f) continue;
    out += QChar(c);
  }
  return out;
}

// The part of s that fits the maximum length once removedChars characters of the text are replaced.
QString TextEdit::Fit(const QString& s, int removedChars) const {
  // Zero or less means no limit. With a limit of 6, a text of 6 and 2 characters being replaced,
  // the room is 6 - (6 - 2) = 2, and "abcd" is cut to "ab".
  if (cfg_.maxLength <= 0) return s;
  int room = cfg_.maxLength - (CodePoints(text_, 0, int(text_.size())) - removedChars);
  // Room turns negative when the model supplied a text beyond the limit. Nothing goes in then, but
  // Replace can still delete.
  if (room <= 0) return QString();
  int i = 0, n = 0;
  while (i < s.size() && n < room) {
    i += (s[i].isHighSurrogate() && i + 1 < s.size() && s[i + 1].isLowSurrogate()) ? 2 : 1;
    n++;
  }
  return s.left(i);
}

// Records the state before a change. A run of the same Type or Delete operation shares the
// snapshot taken at its start, so typing "abc" into an empty field is undone in one step; Other
// takes a snapshot each time. Move, Step and a new model text reset lastOp_, which ends a run.
void TextEdit::Push(Op op) {
  if (op == Op::Other || op != lastOp_ || undo_.empty()) {
    undo_.push_back({text_, caret_, anchor_});
    if (undo_.size() > kUndoDepth) undo_.erase(undo_.begin());
  }
  // Also needed when no snapshot was taken: the redo states no longer follow from the text about
  // to be made.
  redo_.clear();
  lastOp_ = op;
}

// Expects ordered, in-range unit offsets and text that has been through Clean where that applies.
// The length is measured before the change, with the replaced characters counted as free room.
bool TextEdit::Replace(int from, int to, QString insert, Op op) {
  insert = Fit(insert, CodePoints(text_, from, to));
  // Leaves before Push, so an edit that changes nothing keeps the redo states. An insert cut to
  // nothing over a non-empty range goes on and deletes.
  if (insert.isEmpty() && from == to) return false;
  Push(op);
  text_.replace(from, to - from, insert);
  caret_ = anchor_ = from + int(insert.size());
  plainDirty_ = dirty_ = true;
  reveal_ = true;
  goalX_ = -1;
  return true;
}

bool TextEdit::ReplaceSelection(const QString& insert, Op op) { return Replace(SelStart(), SelEnd(), insert, op); }

// Serves undo and redo with the stacks swapped. After "abc" is undone to "", the other stack holds
// "abc" with its caret, ready for the way back.
bool TextEdit::Step(std::vector<Snapshot>& from, std::vector<Snapshot>& to) {
  if (from.empty()) return false;
  to.push_back({text_, caret_, anchor_});
  Snapshot s = std::move(from.back());
  from.pop_back();
  text_ = std::move(s.text);
  caret_ = s.caret;
  anchor_ = s.anchor;
  // The next typed character then opens a step of its own instead of joining the run before the
  // undo.
  lastOp_ = Op::None;
  plainDirty_ = dirty_ = reveal_ = true;
  return true;
}

bool TextEdit::Undo() { return Step(undo_, redo_); }

bool TextEdit::Redo() { return Step(redo_, undo_); }

// Does no snapping, so the target must already be a valid position. It leaves goalX_ alone because
// vertical moves depend on it; PlaceAt and Apply reset it where needed.
void TextEdit::Move(int to, bool extend) {
  caret_ = to;
  if (!extend) anchor_ = to;
  lastOp_ = Op::None;
  reveal_ = true;
}

// The result and changed are independent: Backspace at the start of the text is used and returns
// true, yet changes nothing.
bool TextEdit::Apply(const KeyInput& k, bool* changed) {
  *changed = false;
  // While composing, keys belong to the input method.
  if (!preedit_.isEmpty()) return false;
  EditAction a = k.action;
  // The remembered column lasts for a run of vertical moves; another key makes the next run start
  // from the caret's own x.
  if (a != EditAction::Up && a != EditAction::Down && a != EditAction::PageUp && a != EditAction::PageDown) goalX_ = -1;
  int len = int(text_.size());
  switch (a) {
    case EditAction::Insert: {
      QString s = Clean(QString::fromStdString(k.text));
      if (s.isEmpty()) return false;
      *changed = ReplaceSelection(s, Op::Type);
      return true;
    }
    case EditAction::Left:
      // Without Shift a selection collapses to its near end instead of moving one character on
      // from the caret. With "al" of "alpha" selected, Left goes to 0 and Right to 2.
      Move(!k.select && HasSelection() ? SelStart() : PrevChar(caret_), k.select);
      return true;
    case EditAction::Right:
      Move(!k.select && HasSelection() ? SelEnd() : NextChar(caret_), k.select);
      return true;
    case EditAction::WordLeft:
      Move(PrevWord(caret_), k.select);
      return true;
    case EditAction::WordRight:
      Move(NextWord(caret_), k.select);
      return true;
    case EditAction::LineStart:
      // In a multi-line input this is the start of the line as wrapped on screen, not of the
      // paragraph.
      Move(cfg_.multiline ? LineStart() : 0, k.select);
      return true;
    case EditAction::LineEnd:
      Move(cfg_.multiline ? LineEnd() : len, k.select);
      return true;
    case EditAction::Start:
      Move(0, k.select);
      return true;
    case EditAction::End:
      Move(len, k.select);
      return true;
    case EditAction::Up:
    case EditAction::Down:
    case EditAction::PageUp:
    case EditAction::PageDown: {
      if (!cfg_.multiline) return false;
      int lines = 1;
      // A page is the number of whole lines that fit: a box 100 high with lines of 30 moves 3. The
      // lower bound of 1 keeps the key working in a box lower than a line.
      if (a == EditAction::PageUp || a == EditAction::PageDown)
        lines = std::max(1, int(cfg_.box.h / std::max(1.0f, lineH_)));
      if (a == EditAction::Up || a == EditAction::PageUp) lines = -lines;
      Move(VerticalMove(lines), k.select);
      return true;
    }
    // Deletes of single characters share the Delete operation, so several in a row come back with
    // one undo.
    case EditAction::DeleteBack:
      if (HasSelection()) *changed = ReplaceSelection(QString(), Op::Delete);
      else if (caret_ > 0) *changed = Replace(PrevChar(caret_), caret_, QString(), Op::Delete);
      return true;
    case EditAction::DeleteForward:
      if (HasSelection()) *changed = ReplaceSelection(QString(), Op::Delete);
      else if (caret_ < len) *changed = Replace(caret_, NextChar(caret_), QString(), Op::Delete);
      return true;
    case EditAction::DeleteWordBack:
      // Word deletes use Other and are undone one at a time.
      if (HasSelection()) *changed = ReplaceSelection(QString(), Op::Other);
      else if (caret_ > 0) *changed = Replace(PrevWord(caret_), caret_, QString(), Op::Other);
      return true;
    case EditAction::DeleteWordForward:
      if (HasSelection()) *changed = ReplaceSelection(QString(), Op::Other);
      else if (caret_ < len) *changed = Replace(caret_, NextWord(caret_), QString(), Op::Other);
      return true;
    case EditAction::SelectAll:
      SelectAll();
      return true;
    case EditAction::Copy:
      // A masked field never gives its text away.
      if (!cfg_.masked && HasSelection())
        if (QClipboard* cb = Clipboard()) cb->setText(SelectedText());
      return true;
    case EditAction::Cut:
      // The key still counts as used, though neither the clipboard nor the text changes.
      if (cfg_.masked || !HasSelection()) return true;
      if (QClipboard* cb = Clipboard()) cb->setText(SelectedText());
      *changed = ReplaceSelection(QString(), Op::Other);
      return true;
    case EditAction::Paste: {
      QClipboard* cb = Clipboard();
      if (!cb) return true;
      QString s = Clean(cb->text());
      if (!s.isEmpty() || HasSelection()) *changed = ReplaceSelection(s, Op::Other);
      return true;
    }
    case EditAction::Undo:
      *changed = Undo();
      return true;
    case EditAction::Redo:
      *changed = Redo();
      return true;
    case EditAction::Enter:
      // Reported as unused, which leaves the meaning of Enter in a single line to the caller.
      if (!cfg_.multiline) return false;
      *changed = ReplaceSelection(QStringLiteral("\n"), Op::Other);
      return true;
    default:
      return false;
  }
}

// Works in three steps: the selection goes, the commit is applied at the resulting caret, and the
// new preedit replaces the old. The preedit stays outside text_, so by itself it does not count as
// a change.
bool TextEdit::InputMethod(const ImeInput& ev) {
  QString commit = QString::fromStdString(ev.commit);
  QString pre = QString::fromStdString(ev.preedit);
  bool changed = false;
  // A composition replaces the selection, as typing does.
  if (HasSelection() && (!commit.isEmpty() || !pre.isEmpty() || ev.replaceLength > 0))
    changed |= ReplaceSelection(QString(), Op::Other);
  if (!commit.isEmpty() || ev.replaceLength > 0) {
    int len = int(text_.size());
    // The start is relative to the caret. With "a你好b", the caret at 3, start -2 and length 1, the
    // range is 1 to 2 and covers 你. Clamping keeps requests beyond the text inside it.
    int from = Snap(std::clamp(caret_ + ev.replaceStart, 0, len));
    int to = Snap(std::clamp(from + std::max(0, ev.replaceLength), from, len));
    changed |= Replace(from, to, Clean(commit), Op::Type);
  }
  preedit_ = cfg_.multiline ? pre : Clean(pre);
  preeditCursorShown_ = ev.preeditCursor >= 0;
  // Limited to the stored preedit, which Clean may have made shorter than the one sent. A negative
  // cursor becomes 0 here and hides the caret through the flag above.
  preeditCursor_ = std::clamp(ev.preeditCursor, 0, int(preedit_.size()));
  dirty_ = true;
  reveal_ = true;
  return changed;
}

bool TextEdit::CommitPreedit() {
  if (preedit_.isEmpty()) return false;
  QString p = preedit_;
  preedit_.clear();
  // Set here as well as in Replace, which returns early when the length limit leaves no room; the
  // preedit has to vanish from the shown text even then.
  dirty_ = true;
  return Replace(caret_, caret_, Clean(p), Op::Type);
}

// ---- Pointer ----

void TextEdit::PlaceAt(Point p, bool extend) {
  if (dirty_) Relayout();
  // Undoes the origin that ForPaint hands out: with the box at 10, no lead and a scroll of 40, a
  // point at 25 lies at 55 in the layout.
  float lx = p.x - cfg_.box.x - Lead() + scrollX_;
  float ly = p.y - cfg_.box.y - top_ + scrollY_;
  int n = shown_.lineCount();
  int shown = 0;
  if (n > 0) {
    // A point above the first line or below the last one takes that line.
    int li = std::clamp(int(std::floor(ly / std::max(1.0f, lineH_))), 0, n - 1);
    shown = shown_.lineAt(li).xToCursor(lx, QTextLine::CursorBetweenCharacters);
  }
  Move(Real(shown), extend);
  goalX_ = -1;
}

void TextEdit::SelectWordAt(Point p) {
  PlaceAt(p, false);
  // The dots stand for one unit; word bounds would tell where the blanks are.
  if (cfg_.masked) {
    SelectAll();
    return;
  }
  int len = int(text_.size());
  QTextBoundaryFinder f(QTextBoundaryFinder::Word, text_);
  int at = caret_;
  f.setPosition(at);
  int start = at, end = at;
  // The end is the boundary after the hit, the start the hit itself or the boundary before it. In
  // "alpha beta" a hit at 7 selects 6 to 10, and one on the blank at 5 selects 5 to 6. At the very
  // end of the text the last segment is taken.
  if (at < len) {
    end = int(f.toNextBoundary());
    f.setPosition(at);
    if (!f.isAtBoundary()) start = int(f.toPreviousBoundary());
  } else if (len > 0) {
    start = int(f.toPreviousBoundary());
  }
  // The finder answers -1 when it runs out of boundaries.
  if (start < 0) start = 0;
  if (end < 0) end = len;
  anchor_ = start;
  caret_ = end;
  reveal_ = true;
}

void TextEdit::SelectAll() {
  anchor_ = 0;
  caret_ = int(text_.size());
  lastOp_ = Op::None;
  reveal_ = true;
}

void TextEdit::SetSelection(int anchor, int caret) {
  int len = int(text_.size());
  // An offset inside a character moves back to its start, so an outside caller cannot split one.
  anchor_ = Snap(std::clamp(anchor, 0, len));
  caret_ = Snap(std::clamp(caret, 0, len));
  lastOp_ = Op::None;
  reveal_ = true;
}

bool TextEdit::Scroll(float dy) {
  if (!cfg_.multiline) return false;
  if (dirty_) Relayout();
  float old = scrollY_;
  // Content of 90 in a box of 60 scrolls from 0 to 30. At a limit the value stays and the result
  // is false. reveal_ is not set, so the view stays put until the caret moves.
  scrollY_ = std::clamp(scrollY_ + dy, 0.0f, std::max(0.0f, ContentHeight() - cfg_.box.h));
  return scrollY_ != old;
}

// ---- Cursor positions ----

const QTextLayout& TextEdit::Plain() {
  // Kept apart from shown_, whose dots and preedit would give wrong positions. No lines are
  // created, as cursor positions need none. The reference holds until the text changes and the
  // layout is rebuilt.
  if (plainDirty_ || !plain_) {
    plain_ = std::make_unique<QTextLayout>(text_, cfg_.font.font);
    plain_->beginLayout();
    plain_->endLayout();
    plainDirty_ = false;
  }
  return *plain_;
}

int TextEdit::NextChar(int i) { return Plain().nextCursorPosition(i, QTextLayout::SkipCharacters); }
int TextEdit::PrevChar(int i) { return Plain().previousCursorPosition(i, QTextLayout::SkipCharacters); }
int TextEdit::NextWord(int i) {
  // A masked text shows no words: a jump goes to the end.
  return cfg_.masked ? int(text_.size()) : Plain().nextCursorPosition(i, QTextLayout::SkipWords);
}
int TextEdit::PrevWord(int i) { return cfg_.masked ? 0 : Plain().previousCursorPosition(i, QTextLayout::SkipWords); }

// Moves back, not to the nearest boundary: in "a👍🏽" offset 3 lies inside the emoji and becomes 1.
// The two ends are valid without asking the layout.
int TextEdit::Snap(int i) {
  i = std::clamp(i, 0, int(text_.size()));
  if (i == 0 || i == int(text_.size())) return i;
  const QTextLayout& l = Plain();
  while (i > 0 && !l.isValidCursorPosition(i)) i--;
  return i;
}

// ---- The shown text ----

void TextEdit::Relayout() {
  int len = int(text_.size());
  QString real;
  if (cfg_.masked) {
    // One entry more than the text has units, so the caret position after the last character has a
    // dot offset too.
    maskMap_.assign(size_t(len) + 1, 0);
    const QTextLayout& l = Plain();
    int dots = 0;
    for (int i = 0; i < len;) {
      int next = std::max(i + 1, l.nextCursorPosition(i, QTextLayout::SkipCharacters));
      // All units of a character share its dot: "a👍🏽b" gives 0, 1, 1, 1, 1, 2, and a final 3 for
      // the end.
      for (int j = i; j < next && j <= len; j++) maskMap_[size_t(j)] = dots;
      dots++;
      i = next;
    }
    maskMap_[size_t(len)] = dots;
    real = QString(dots, QChar(kDot));
  } else {
    maskMap_.clear();
    real = text_;
    // Swaps one unit for one unit, which keeps offsets in the shown text equal to those in text_.
    // QTextLayout breaks lines at the line separator.
    for (QChar& c : real)
      if (c == u'\n') c = cfg_.multiline ? QChar(QChar::LineSeparator) : QChar(u' ');
  }
  // One dot per code point, matching the way ShownCaret converts the cursor inside a masked
  // preedit.
  QString pre = cfg_.masked ? QString(CodePoints(preedit_, 0, int(preedit_.size())), QChar(kDot)) : preedit_;
  int at = cfg_.masked ? maskMap_[size_t(std::clamp(caret_, 0, len))] : caret_;
  preStart_ = at;
  preLen_ = int(pre.size());
  shownText_ = real.left(at) + pre + real.mid(at);
  shown_.clearLayout();
  shown_.setText(shownText_);
  shown_.setFont(cfg_.font.font);
  QList<QTextLayout::FormatRange> formats;
  auto range = [&](int start, int length, bool underline) {
    if (length <= 0 || (!underline && !cfg_.masked)) return;
    QTextLayout::FormatRange r;
    r.start = start;
    r.length = length;
    if (underline) r.format.setFontUnderline(true);
    if (cfg_.masked) {
      // Dots from a Latin face: CJK faces draw them full width.
      QFont dots = cfg_.font.font;
      QStringList families = {QStringLiteral("Segoe UI"), QStringLiteral("DejaVu Sans"), QStringLiteral("Noto Sans"),
                              QStringLiteral("Liberation Sans"), QStringLiteral("Arial")};
      families << cfg_.font.font.families();
      dots.setFamilies(families);
      // A little larger than the text, as password fields show them.
      if (int px = cfg_.font.font.pixelSize(); px > 0) dots.setPixelSize(std::max(1, int(std::lround(px * 1.3))));
      r.format.setFont(dots, QTextCharFormat::FontPropertiesAll);
      if (underline) r.format.setFontUnderline(true);
    }
    formats.push_back(r);
  };
  range(0, preStart_, false);
  range(preStart_, preLen_, true);
  range(preStart_ + preLen_, int(shownText_.size()) - preStart_ - preLen_, false);
  shown_.setFormats(formats);
  QTextOption opt;
  opt.setWrapMode(cfg_.multiline ? QTextOption::WrapAtWordBoundaryOrAnywhere : QTextOption::NoWrap);
  opt.setUseDesignMetrics(true);
  shown_.setTextOption(opt);
  lineH_ = cfg_.font.lineHeight > 0 ? cfg_.font.lineHeight : cfg_.font.ascent + cfg_.font.descent;
  // Keeps room for the caret after a full line; without it the caret would stand outside the box.
  float caretW = std::max(1.0f, cfg_.zoom);
  float width = cfg_.multiline ? std::max(1.0f, cfg_.box.w - caretW) : 1e7f;
  shown_.beginLayout();
  float y = 0;
  while (true) {
    QTextLine line = shown_.createLine();
    if (!line.isValid()) break;
    line.setLineWidth(width);
    float content = float(line.ascent() + line.descent());
    // Lines sit at exact multiples of lineH_, as LineTop and PlaceAt assume, with the glyphs
    // centred in them: content of 16 in a line of 20 starts 2 lower.
    line.setPosition(QPointF(0, y + (lineH_ - content) / 2));
    y += lineH_;
  }
  shown_.endLayout();
  top_ = cfg_.multiline ? 0 : (cfg_.box.h - lineH_) / 2;
  dirty_ = false;
}

// Ignores the preedit and reads maskMap_, so the layout must be current.
int TextEdit::Shown(int index) const {
  index = std::clamp(index, 0, int(text_.size()));
  return cfg_.masked && !maskMap_.empty() ? maskMap_[size_t(index)] : index;
}

int TextEdit::Real(int shown) const {
  // Takes the preedit out of the offset. With a preedit of 3 at 2, offset 6 becomes 3, while 4,
  // inside the preedit, gives the caret.
  if (preLen_ > 0) {
    if (shown >= preStart_ + preLen_) shown -= preLen_;
    else if (shown > preStart_) return caret_;
  }
  if (cfg_.masked && !maskMap_.empty()) {
    // Finds the first unit of the character behind a dot; the map rises steadily, so a binary
    // search works.
    auto it = std::lower_bound(maskMap_.begin(), maskMap_.end(), shown);
    return int(it - maskMap_.begin());
  }
  return std::clamp(shown, 0, int(text_.size()));
}

int TextEdit::ShownCaret() const {
  int d = Shown(caret_);
  if (preLen_ > 0) {
    int c = cfg_.masked ? CodePoints(preedit_, 0, preeditCursor_) : preeditCursor_;
    d = preStart_ + std::clamp(c, 0, preLen_);
  }
  return d;
}

int TextEdit::LineOf(int shown) {
  int n = shown_.lineCount();
  if (n == 0) return 0;
  QTextLine line = shown_.lineForTextPosition(shown);
  return line.isValid() ? line.lineNumber() : n - 1;
}

float TextEdit::LineTop(int line) const { return float(line) * lineH_; }

Rect TextEdit::CaretRect() {
  if (dirty_) Relayout();
  int d = ShownCaret();
  // The caret is as high as the font and is centred in a line that may be higher.
  float x = 0, top = 0, h = cfg_.font.ascent + cfg_.font.descent;
  if (shown_.lineCount() > 0) {
    QTextLine line = shown_.lineAt(LineOf(d));
    x = float(line.cursorToX(d));
    top = LineTop(line.lineNumber());
  }
  float w = std::max(1.0f, cfg_.zoom);
  return Rect{cfg_.box.x + Lead() + x - scrollX_, cfg_.box.y + top_ + top + (lineH_ - h) / 2 - scrollY_, w, h};
}

float TextEdit::ContentHeight() {
  if (dirty_) Relayout();
  // An empty text still counts as one line.
  return float(std::max(1, shown_.lineCount())) * lineH_;
}

void TextEdit::Reveal() {
  // A request is served once, so scrolling by hand is not pulled back to the caret each frame.
  if (!reveal_) return;
  reveal_ = false;
  if (dirty_) Relayout();
  if (shown_.lineCount() == 0) return;
  int d = ShownCaret();
  QTextLine line = shown_.lineAt(LineOf(d));
  float caretW = std::max(1.0f, cfg_.zoom);
  if (!cfg_.multiline) {
    float cx = float(line.cursorToX(d));
    // A box of 100 with a caret 1 wide at x 150 scrolls to 51. The left edge is checked second and
    // wins when the box is narrower than the caret.
    if (cx - scrollX_ > cfg_.box.w - caretW) scrollX_ = cx - cfg_.box.w + caretW;
    if (cx < scrollX_) scrollX_ = cx;
  } else {
    float top = LineTop(line.lineNumber()), bottom = top + lineH_;
    if (bottom - scrollY_ > cfg_.box.h) scrollY_ = bottom - cfg_.box.h;
    if (top < scrollY_) scrollY_ = top;
  }
}

float TextEdit::Lead() {
  if (!cfg_.centred || cfg_.multiline) return 0;
  if (dirty_) Relayout();
  float natural = shown_.lineCount() > 0 ? float(shown_.lineAt(0).naturalTextWidth()) : 0;
  // A text of 39 and a caret of 1 in a box of 100 start at 30. A text too wide for the box gets 0,
  // and scrollX_ takes over.
  return std::max(0.0f, (cfg_.box.w - natural - std::max(1.0f, cfg_.zoom)) / 2);
}

void TextEdit::Clamp() {
  if (dirty_) Relayout();
  float caretW = std::max(1.0f, cfg_.zoom);
  if (!cfg_.multiline) {
    float natural = shown_.lineCount() > 0 ? float(shown_.lineAt(0).naturalTextWidth()) : 0;
    // The caret's width is part of the range, so the scroll Reveal picks for a caret at the end is
    // not cut off again.
    scrollX_ = std::clamp(scrollX_, 0.0f, std::max(0.0f, natural + caretW - cfg_.box.w));
    scrollY_ = 0;
  } else {
    scrollX_ = 0;
    scrollY_ = std::clamp(scrollY_, 0.0f, std::max(0.0f, ContentHeight() - cfg_.box.h));
  }
}

int TextEdit::VerticalMove(int lines) {
  if (dirty_) Relayout();
  int n = shown_.lineCount();
  if (n == 0) return caret_;
  int d = ShownCaret();
  QTextLine line = shown_.lineAt(LineOf(d));
  // The x of the first move in a run is kept, so crossing a short line does not lose the column.
  float x = goalX_ >= 0 ? goalX_ : float(line.cursorToX(d));
  goalX_ = x;
  int target = line.lineNumber() + lines;
  // Beyond the first or last line the caret goes to that end of the text, also when a page
  // overshoots.
  if (target < 0) return 0;
  if (target >= n) return int(text_.size());
  return Real(shown_.lineAt(target).xToCursor(x, QTextLine::CursorBetweenCharacters));
}

int TextEdit::LineStart() {
  if (dirty_) Relayout();
  if (shown_.lineCount() == 0) return 0;
  return Real(shown_.lineAt(LineOf(ShownCaret())).textStart());
}

int TextEdit::LineEnd() {
  if (dirty_) Relayout();
  if (shown_.lineCount() == 0) return int(text_.size());
  QTextLine line = shown_.lineAt(LineOf(ShownCaret()));
  // In "one\ntwo" the first line spans 0 to 4, break included, and the result is 3; offset 4 would
  // already belong to the next line. The last line keeps its trailing blanks.
  int start = line.textStart(), end = start + line.textLength();
  // Before a line break or the blank a wrapped line ends with, not after it.
  if (end > start && end <= shownText_.size() && line.lineNumber() + 1 < shown_.lineCount()) {
    QChar last = shownText_[end - 1];
    if (last == QChar(QChar::LineSeparator) || last.isSpace()) end--;
  }
  return Real(end);
}

TextEdit::View TextEdit::ForPaint() {
  if (dirty_) Relayout();
  View v;
  // Borrowed from this object: the view is good until the next relayout or the end of the field.
  v.layout = &shown_;
  v.origin = QPointF(cfg_.box.x + Lead() - scrollX_, cfg_.box.y + top_ - scrollY_);
  v.selStart = Shown(SelStart());
  v.selEnd = Shown(SelEnd());
  v.preeditStart = preStart_;
  v.preeditEnd = preStart_ + preLen_;
  v.caretShown = preedit_.isEmpty() || preeditCursorShown_;
  v.lineHeight = lineH_;
  return v;
}

QString TextEdit::AccessibleText() {
  if (dirty_) Relayout();
  // The last map entry is the number of dots. An unmasked text keeps its real line breaks.
  return cfg_.masked ? QString(maskMap_.empty() ? 0 : maskMap_.back(), QChar(kDot)) : text_;
}

int TextEdit::ToAccessible(int index) {
  if (dirty_) Relayout();
  return Shown(index);
}

// Reverses ToAccessible: a dot leads to the first unit of its character, and an unmasked offset is
// clamped and snapped.
int TextEdit::FromAccessible(int offset) {
  if (dirty_) Relayout();
  if (cfg_.masked && !maskMap_.empty()) {
    auto it = std::lower_bound(maskMap_.begin(), maskMap_.end(), offset);
    return int(it - maskMap_.begin());
  }
  return Snap(offset);
}

}  // namespace ui::detail
