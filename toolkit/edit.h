#pragma once
// The editing state of one text input, kept by key between frames: the text as last seen, caret and
// selection, the input method's preedit, undo, scrolling, and the laid-out lines it paints and hit-tests
// with. Indices are UTF-16 offsets into the text, always on grapheme boundaries.
#include <QFont>
#include <QString>
#include <QTextLayout>
#include <memory>
#include <string>
#include <vector>

#include "toolkit/engine.h"
#include "toolkit/textfont.h"

namespace ui::detail {

class TextEdit {
 public:
  struct Config {
    bool multiline = false;
    bool masked = false;
    int maxLength = 0;
    bool noBlanks = false;
    bool centred = false;  // single-line: a text narrower than the box sits in its middle
    float zoom = 1;
    Rect box;        // content box, window pixels
    FontInfo font;
  };

  // The frame's model text and geometry. A text that differs from the one last seen is taken whole:
  // the caret and selection stay where they were (moved back to the end when it got shorter) and the
  // undo history is dropped.
  void Sync(const std::string& model, const Config& c);

  // Applies a key: returns whether the input used it, and sets changed when the text changed (then
  // Text() holds the new one).
  bool Apply(const KeyInput& k, bool* changed);
  // Input-method composition; returns true when the text changed.
  bool InputMethod(const ImeInput& ev);
  // Ends a composition by taking its preedit as typed; returns true when the text changed.
  bool CommitPreedit();

  // Pointer: the caret to the character boundary nearest p (extending the selection when asked),
  // a word, everything.
  void PlaceAt(Point p, bool extend);
  void SelectWordAt(Point p);
  void SelectAll();
  bool Scroll(float dy);  // multi-line: returns whether it moved

  const QString& Text() const { return text_; }
  std::string Utf8() const { return text_.toStdString(); }
  void MarkWritten();  // the model now holds Text()
  int Caret() const { return caret_; }
  int Anchor() const { return anchor_; }
  bool HasSelection() const { return caret_ != anchor_; }
  QString SelectedText() const;
  const QString& Preedit() const { return preedit_; }
  float ScrollX() const { return scrollX_; }
  // How far a centred single-line text starts right of the box's left edge.
  float Lead();
  float ScrollY() const { return scrollY_; }
  const Config& GetConfig() const { return cfg_; }

  // Geometry in window pixels.
  Rect CaretRect();
  Rect Box() const { return cfg_.box; }
  float ContentHeight();  // multi-line: all lines

  // Painting: the shown text (dots when masked, preedit inserted) laid out, its origin in window
  // pixels (scrolling applied), and the selection as shown-text offsets.
  struct View {
    const QTextLayout* layout;
    QPointF origin;
    int selStart, selEnd;  // shown-text offsets; equal when nothing is selected
    int preeditStart, preeditEnd;
    bool caretShown;
    float lineHeight;
  };
  View ForPaint();
  // Accessibility: the text as shown without the preedit (dots when masked) and offsets into it.
  QString AccessibleText();
  int ToAccessible(int index);
  int FromAccessible(int offset);
  void SetSelection(int anchor, int caret);  // indices into Text()

 private:
  enum class Op { None, Type, Delete, Other };
  struct Snapshot {
    QString text;
    int caret, anchor;
  };

  int SelStart() const { return std::min(caret_, anchor_); }
  int SelEnd() const { return std::max(caret_, anchor_); }
  bool Replace(int from, int to, QString insert, Op op);
  bool ReplaceSelection(const QString& insert, Op op);
  void Push(Op op);
  bool Undo();
  bool Redo();
  void Move(int to, bool extend);
  QString Clean(QString s) const;
  QString Fit(const QString& s, int removedChars) const;

  // Cursor positions of the real text.
  const QTextLayout& Plain();
  int NextChar(int i);
  int PrevChar(int i);
  int NextWord(int i);
  int PrevWord(int i);
  int Snap(int i);

  // The shown text.
  void Relayout();
  int Shown(int index) const;  // real index to shown offset (before the preedit)
  int Real(int shown) const;   // shown offset to real index
  int LineOf(int shown);
  float LineTop(int line) const;
  int ShownCaret() const;
  void Reveal();
  void Clamp();
  int VerticalMove(int lines);
  int LineStart();
  int LineEnd();

  Config cfg_;
  std::string known_;  // the model text last seen or written
  QString text_;
  int caret_ = 0, anchor_ = 0;
  QString preedit_;
  int preeditCursor_ = 0;
  bool preeditCursorShown_ = true;
  std::vector<Snapshot> undo_, redo_;
  // Moves the newest snapshot of from into the field, keeping the current state on to.
  bool Step(std::vector<Snapshot>& from, std::vector<Snapshot>& to);
  Op lastOp_ = Op::None;
  float scrollX_ = 0, scrollY_ = 0;
  float goalX_ = -1;
  bool reveal_ = false;
  bool fresh_ = true;

  std::unique_ptr<QTextLayout> plain_;
  bool plainDirty_ = true;
  QTextLayout shown_;
  QString shownText_;
  std::vector<int> maskMap_;  // masked: real index → dot offset
  int preStart_ = 0, preLen_ = 0;  // the preedit in the shown text
  bool dirty_ = true;
  float lineH_ = 0, top_ = 0;
};

}  // namespace ui::detail
