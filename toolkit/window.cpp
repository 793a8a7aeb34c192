/*
 * Connects a Qt raster window to the engine that builds and paints the view, and runs the Qt
 * application around it. Qt events become engine input, after which AfterInput brings the cursor
 * and input method up to date and starts the zero-interval tick if there is something to show.
 * Tick builds the due frame and hands its damage to Qt, whose paint event then draws the requested
 * region, while Schedule arms a second timer for the next due time. With the driven option neither
 * timer is started and the caller asks for frames. The state sits in Window::Impl, to which the
 * native window and the timer callbacks hold plain pointers, so the destructor takes the parts
 * down in a fixed order.
 */
#include "toolkit/window.h"

#include <QCloseEvent>
#include <QCursor>
#include <QDesktopServices>
#include <QDropEvent>
#include <QGuiApplication>
#include <QIcon>
#include <QInputMethod>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QUrl>
#include <QPainter>
#include <QPainterPath>
#include <QPaintEvent>
#include <QPixmap>
#include <QRegion>
#include <QRasterWindow>
#include <QScreen>
#include <QTimer>
#include <QWheelEvent>
#include <chrono>
#include <vector>

#include "toolkit/access.h"
#include "toolkit/engine.h"
#include "toolkit/picture.h"
#include "toolkit/sysdark.h"
#include "toolkit/textfont.h"

namespace ui {

namespace {

// A magnifier with a plus or minus, drawn once: Qt has no zoom cursors.
QCursor ZoomCursor(bool in) {
  QPixmap pm(32, 32);
  pm.fill(Qt::transparent);
  {
    // The painter lives in its own block so that it has finished with the pixmap before the cursor
    // is made from it.
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    // The same shape is drawn twice, first in white 4 wide, then in black 2 wide. One pixel of
    // white stays visible on both sides of each black line, so the cursor can be seen on dark and
    // light content alike.
    for (int pass = 0; pass < 2; pass++) {
      QPen pen(pass == 0 ? QColor(255, 255, 255) : QColor(0, 0, 0), pass == 0 ? 4.0 : 2.0);
      pen.setCapStyle(Qt::RoundCap);
      p.setPen(pen);
      p.setBrush(pass == 0 ? QColor(255, 255, 255, 200) : Qt::NoBrush);
      p.drawEllipse(QPointF(12, 12), 8, 8);
      p.drawLine(QPointF(18, 18), QPointF(27, 27));
      p.drawLine(QPointF(8, 12), QPointF(16, 12));
      if (in) p.drawLine(QPointF(12, 8), QPointF(12, 16));
    }
  }
  // The hot spot (12, 12) is the centre of the lens, so a click lands on the point seen through it
  // and not on the pixmap's corner.
  return QCursor(pm, 12, 12);
}

QCursor ToQt(Cursor c) {
  switch (c) {
    case Cursor::Hand: return QCursor(Qt::PointingHandCursor);
    case Cursor::Busy: return QCursor(Qt::BusyCursor);
    case Cursor::Text: return QCursor(Qt::IBeamCursor);
    case Cursor::ZoomIn: {
      // Made on first use and kept. A QPixmap needs a running QGuiApplication, so this can't be a
      // global built before main.
      static const QCursor cursor = ZoomCursor(true);
      return cursor;
    }
    case Cursor::ZoomOut: {
      static const QCursor cursor = ZoomCursor(false);
      return cursor;
    }
    default: return QCursor(Qt::ArrowCursor);
  }
}

class NativeWindow;

// A key as the editing command the platform binds it to (QKeySequence's standard keys, so Ctrl+C on
// Linux and Windows, Cmd+C on macOS), or the text it types.
detail::KeyInput ToKeyInput(QKeyEvent* ev) {
  using A = detail::EditAction;
  // The select flag tells a movement that extends the selection from one that only moves the
  // caret; both share one action.
  struct Binding {
    QKeySequence::StandardKey key;
    A action;
    bool select;
  };
  // Searched from the top and the first match wins, so where a platform binds one key to two of
  // these commands, the earlier row decides.
  static const Binding bindings[] = {
      {QKeySequence::Undo, A::Undo, false},
      {QKeySequence::Redo, A::Redo, false},
      {QKeySequence::Copy, A::Copy, false},
      {QKeySequence::Cut, A::Cut, false},
      {QKeySequence::Paste, A::Paste, false},
      {QKeySequence::SelectAll, A::SelectAll, false},
      {QKeySequence::MoveToNextChar, A::Right, false},
      {QKeySequence::MoveToPreviousChar, A::Left, false},
      {QKeySequence::SelectNextChar, A::Right, true},
      {QKeySequence::SelectPreviousChar, A::Left, true},
      {QKeySequence::MoveToNextWord, A::WordRight, false},
      {QKeySequence::MoveToPreviousWord, A::WordLeft, false},
      {QKeySequence::SelectNextWord, A::WordRight, true},
      {QKeySequence::SelectPreviousWord, A::WordLeft, true},
      {QKeySequence::MoveToStartOfLine, A::LineStart, false},
      {QKeySequence::MoveToEndOfLine, A::LineEnd, false},
      {QKeySequence::SelectStartOfLine, A::LineStart, true},
      {QKeySequence::SelectEndOfLine, A::LineEnd, true},
      {QKeySequence::MoveToStartOfDocument, A::Start, false},
      {QKeySequence::MoveToEndOfDocument, A::End, false},
      {QKeySequence::SelectStartOfDocument, A::Start, true},
      {QKeySequence::SelectEndOfDocument, A::End, true},
      {QKeySequence::MoveToNextLine, A::Down, false},
      {QKeySequence::MoveToPreviousLine, A::Up, false},
      {QKeySequence::SelectNextLine, A::Down, true},
      {QKeySequence::SelectPreviousLine, A::Up, true},
      {QKeySequence::MoveToNextPage, A::PageDown, false},
      {QKeySequence::MoveToPreviousPage, A::PageUp, false},
      {QKeySequence::SelectNextPage, A::PageDown, true},
      {QKeySequence::SelectPreviousPage, A::PageUp, true},
      {QKeySequence::DeleteStartOfWord, A::DeleteWordBack, false},
      {QKeySequence::DeleteEndOfWord, A::DeleteWordForward, false},
      {QKeySequence::Delete, A::DeleteForward, false},
      {QKeySequence::Backspace, A::DeleteBack, false},
      {QKeySequence::InsertParagraphSeparator, A::Enter, false},
      {QKeySequence::InsertLineSeparator, A::Enter, false},
      {QKeySequence::Cancel, A::Escape, false},
  };
  detail::KeyInput k;
  for (const Binding& b : bindings) {
    if (ev->matches(b.key)) {
      k.action = b.action;
      k.select = b.select;
      return k;
    }
  }
  // Reached when no standard binding matched. Backspace, Escape, Return and Enter are taken here
  // by key alone, whatever modifiers are held.
  Qt::KeyboardModifiers mods = ev->modifiers();
  switch (ev->key()) {
    case Qt::Key_Tab:
      // With Control held, Tab keeps the action None, so keyPressEvent leaves the event unaccepted
      // instead of moving the focus.
      if (mods & Qt::ControlModifier) return k;
      k.action = (mods & Qt::ShiftModifier) ? A::BackTab : A::Tab;
      return k;
    case Qt::Key_Backtab:
      k.action = A::BackTab;
      return k;
    case Qt::Key_Backspace:
      k.action = A::DeleteBack;
      return k;
    case Qt::Key_Escape:
      k.action = A::Escape;
      return k;
    case Qt::Key_Return:
    case Qt::Key_Enter:
      k.action = A::Enter;
      return k;
    default:
      break;
  }
  QString text = ev->text();
  // Control characters are not typed text: a Ctrl+B that arrives as U+0002 is below 0x20 and
  // yields no action, as does Delete's 0x7f. Only the first UTF-16 unit is tested; the whole text
  // is inserted when it passes.
  if (!text.isEmpty() && !text[0].isNull() && text[0].unicode() >= 0x20 && text[0].unicode() != 0x7f) {
    k.action = A::Insert;
    k.text = text.toStdString();
  }
  return k;
}

// The paths of the local files in a drag or drop, in their order. Null data, data without URLs and
// a drag of web links alone all give an empty list, which the drag handlers treat as carrying no
// files.
std::vector<std::string> LocalFiles(const QMimeData* data) {
  std::vector<std::string> paths;
  if (!data || !data->hasUrls()) return paths;
  for (const QUrl& u : data->urls())
    if (u.isLocalFile() && !u.toLocalFile().isEmpty()) paths.push_back(u.toLocalFile().toStdString());
  return paths;
}

// The hints add up: a masked field is marked hidden and sensitive even when its autofill kind is
// None, and a kind that sets the same flag again changes nothing.
Qt::InputMethodHints Hints(const detail::ImeState& s) {
  Qt::InputMethodHints h = Qt::ImhNone;
  if (s.masked) h |= Qt::ImhHiddenText | Qt::ImhSensitiveData | Qt::ImhNoAutoUppercase | Qt::ImhNoPredictiveText;
  if (s.multiline) h |= Qt::ImhMultiLine;
  switch (s.autofill) {
    case Autofill::Email: h |= Qt::ImhEmailCharactersOnly | Qt::ImhNoAutoUppercase; break;
    case Autofill::Username: h |= Qt::ImhNoAutoUppercase | Qt::ImhNoPredictiveText; break;
    case Autofill::CurrentPassword:
    case Autofill::NewPassword: h |= Qt::ImhSensitiveData | Qt::ImhNoPredictiveText; break;
    case Autofill::OneTimeCode: h |= Qt::ImhPreferNumbers | Qt::ImhNoPredictiveText; break;
    case Autofill::None: break;
  }
  return h;
}

QRectF ToQ(Rect r) { return QRectF(r.x, r.y, r.w, r.h); }

}  // namespace

// Shared by Window and NativeWindow. Window holds the one lasting shared_ptr and posters hold weak
// ones, so a poster can tell whether the window still exists. The object stays at one address for
// its whole life, which the raw pointers in the callbacks rely on.
struct Window::Impl : std::enable_shared_from_this<Window::Impl> {
  detail::Engine engine;
  WindowOptions options;
  std::unique_ptr<NativeWindow> win;
  // Waits for the engine's next due time and then starts tick; it builds nothing itself.
  QTimer timer;
  QTimer tick;  // builds the due frame soon, coalescing every request made until then
  uint64_t paintedFrames = 0;
  double paintedPixels = 0;
  std::function<void()> onClose, onDisplay;
  std::vector<std::function<void()>> afterFirstFrame;
  // The cursor last handed to Qt, compared in AfterInput so that setCursor is called only on a
  // change.
  Cursor shownCursor = Cursor::Arrow;
  int moveRequests = 0;
  std::unique_ptr<detail::AccessBridge> access;

  // Defined below NativeWindow: the constructor destroys win when it fails, which needs the whole type.
  Impl(View view, WindowOptions opts);

  void Schedule();
  void Redraw();
  void Tick();
  bool Shown() const;
  void Flush(detail::Damage d);
  void AfterInput();
  void Metrics();
  // Kept so that WatchScreen can let go of the previous screen before it follows the next.
  QMetaObject::Connection screenDpi, screenGeometry;
  void WatchScreen();
  // The window may be on another screen by now, so the watch moves first. The metrics are
  // refreshed before the handler runs, so a handler that looks at the engine finds the new size
  // and ratio.
  void DisplayChanged() {
    WatchScreen();
    Metrics();
    if (onDisplay) onDisplay();
    Redraw();
  }
};

namespace {

// Translates Qt's events into engine calls. The input handlers end in AfterInput, without which a
// changed cursor, caret or frame would wait for some later event.
class NativeWindow final : public QRasterWindow {
 public:
  explicit NativeWindow(Window::Impl* impl) : impl_(impl) {}

 protected:
  void paintEvent(QPaintEvent* ev) override {
    // A late paint request of a window that was hidden meanwhile builds nothing.
    if (!isVisible() || (windowStates() & Qt::WindowMinimized)) return;
    // The size and ratio go in before Update, so a frame built here is laid out for the window as
    // it is now. This is also how the first frame gets its final size.
    impl_->Metrics();
    detail::Engine& e = impl_->engine;
    // In driven mode a paint shows what the engine already holds; building is left to the caller.
    if (!impl_->options.driven) e.Update();
    // Qt asks for the union of every damage handed to update(): paint only there.
    detail::Damage part;
    QRegion region = ev->region();
      double pixels = 0;
    for (const QRect& r : region) {
      part.rects.push_back(Rect{float(r.x()), float(r.y()), float(r.width()), float(r.height())});
      pixels += double(r.width()) * double(r.height());
    }
    QPainter p(this);
    e.Paint(p, 0, &part);
    p.end();
    impl_->paintedFrames++;
    if (impl_->paintedFrames == 1) {
      // Queued rather than called, so the callbacks run after this paint event has returned and
      // may change the window freely. With the window as context, they are dropped if it is
      // destroyed first.
      for (auto& f : impl_->afterFirstFrame) QTimer::singleShot(0, this, std::move(f));
      impl_->afterFirstFrame.clear();
    }
    impl_->paintedPixels += pixels;
    // What a frame built just now changed outside that region is painted next (asked for after
    // this paint: Qt drops update requests made while it paints).
    detail::Damage rest = e.TakeDamage();
    if (rest.full && region.contains(QRect(0, 0, width(), height()))) rest.Clear();
    std::erase_if(rest.rects, [&](const Rect& r) {
      Rect px = detail::DamagePixels(r);
      return region.contains(QRect(int(px.x), int(px.y), int(px.w), int(px.h)));
    });
    // TakeDamage emptied the engine's list, so what is left goes back in. Schedule below then
    // finds pending damage and starts the tick that asks Qt for another paint.
    e.AddDamage(rest);
    impl_->AfterInput();
    impl_->Schedule();
  }

  void mousePressEvent(QMouseEvent* ev) override {
    if (ev->button() != Qt::LeftButton) return;
    auto out = impl_->engine.Press(Point{float(ev->position().x()), float(ev->position().y())},
                                   ev->modifiers() & Qt::ShiftModifier);
    if (out.startWindowMove) {
      // Counted before the call and whatever its result, so the counter tells requests, not moves
      // that took place.
      impl_->moveRequests++;
      startSystemMove();
    }
    impl_->AfterInput();
  }
  void mouseReleaseEvent(QMouseEvent* ev) override {
    if (ev->button() != Qt::LeftButton) return;
    impl_->engine.Release(Point{float(ev->position().x()), float(ev->position().y())});
    impl_->AfterInput();
  }
  void mouseDoubleClickEvent(QMouseEvent* ev) override {
    if (ev->button() != Qt::LeftButton) return;
    impl_->engine.DoubleClick(Point{float(ev->position().x()), float(ev->position().y())});
    impl_->AfterInput();
  }
  void keyPressEvent(QKeyEvent* ev) override {
    detail::KeyInput k = ToKeyInput(ev);
    // A key without an action doesn't reach the engine. One that the engine doesn't use stays
    // unaccepted, so Qt treats it as unhandled.
    bool used = k.action != detail::EditAction::None && impl_->engine.Key(k);
    ev->setAccepted(used);
    impl_->AfterInput();
  }
  void focusInEvent(QFocusEvent*) override {
    impl_->engine.SetWindowActive(true);
    impl_->AfterInput();
  }
  void focusOutEvent(QFocusEvent*) override {
    impl_->engine.SetWindowActive(false);
    impl_->AfterInput();
  }
  void mouseMoveEvent(QMouseEvent* ev) override {
    impl_->engine.Move(Point{float(ev->position().x()), float(ev->position().y())});
    impl_->AfterInput();
  }
  void wheelEvent(QWheelEvent* ev) override {
    // Positive angles roll away from the user: towards the top (the left) of the content.
    float z = impl_->engine.ZoomValue();
    // Touchpads may report pixels, which are used as they are. Otherwise the angle counts, 120 to
    // a wheel notch, at 48 pixels a notch times the zoom: one notch away from the user at zoom 1.5
    // gives dy = -120 / 120 * 48 * 1.5 = -72.
    bool pixels = !ev->pixelDelta().isNull();
    float dy = pixels ? -float(ev->pixelDelta().y()) : -float(ev->angleDelta().y()) / 120.0f * 48 * z;
    float dx = pixels ? -float(ev->pixelDelta().x()) : -float(ev->angleDelta().x()) / 120.0f * 48 * z;
    impl_->engine.Wheel(Point{float(ev->position().x()), float(ev->position().y())}, dx, dy,
                        ev->modifiers().testFlag(Qt::ShiftModifier));
    impl_->AfterInput();
  }
  void closeEvent(QCloseEvent* ev) override {
    // With a handler the close is refused and the decision left to it: the window stays until the
    // handler hides or destroys it.
    if (impl_->onClose) {
      ev->ignore();
      impl_->onClose();
    } else {
      ev->accept();
    }
  }
  void exposeEvent(QExposeEvent* ev) override {
    QRasterWindow::exposeEvent(ev);
    // While the window was not exposed, Redraw only marked the engine and Schedule left both
    // timers off. Being exposed again is what sets the frames going.
    if (isExposed()) impl_->Redraw();
  }
  bool event(QEvent* ev) override {
    switch (ev->type()) {
      case QEvent::Leave:
        impl_->engine.Leave();
        impl_->AfterInput();
        break;
      case QEvent::ThemeChange:
      case QEvent::ApplicationPaletteChange:
      case QEvent::WindowActivate:
        // The preference is read again on activation too, so a change that came without a theme
        // event is picked up when the user returns to the window.
        impl_->engine.SetSystemDark(detail::SystemPrefersDark());
        impl_->Redraw();
        break;
      case QEvent::InputMethod:
        InputMethod(static_cast<QInputMethodEvent*>(ev));
        return true;
      case QEvent::InputMethodQuery:
        InputMethodQuery(static_cast<QInputMethodQueryEvent*>(ev));
        return true;
      case QEvent::DragEnter:
      case QEvent::DragMove: {
        // QDragEnterEvent derives from QDragMoveEvent, so one cast serves both types.
        auto* de = static_cast<QDragMoveEvent*>(ev);
        std::vector<std::string> files = LocalFiles(de->mimeData());
        bool over = impl_->engine.DragMove(Point{float(de->position().x()), float(de->position().y())}, !files.empty());
        // Entering is accepted for any files, so moves keep coming; a move is accepted over a zone only.
        if (over || (ev->type() == QEvent::DragEnter && !files.empty())) {
          de->setDropAction(Qt::CopyAction);
          de->accept();
        } else {
          de->ignore();
        }
        impl_->AfterInput();
        return true;
      }
      case QEvent::DragLeave:
        impl_->engine.DragLeave();
        impl_->AfterInput();
        return true;
      case QEvent::Drop: {
        auto* de = static_cast<QDropEvent*>(ev);
        bool taken =
            impl_->engine.Drop(Point{float(de->position().x()), float(de->position().y())}, LocalFiles(de->mimeData()));
        if (taken) {
          de->setDropAction(Qt::CopyAction);
          de->accept();
        } else {
          de->ignore();
        }
        impl_->AfterInput();
        return true;
      }
      default:
        break;
    }
    return QRasterWindow::event(ev);
  }

  void InputMethod(QInputMethodEvent* ev) {
    detail::ImeInput in;
    in.commit = ev->commitString().toStdString();
    in.replaceStart = ev->replacementStart();
    in.replaceLength = ev->replacementLength();
    in.preedit = ev->preeditString().toStdString();
    // Without a cursor attribute the caret stands at the end of the preedit text, and an attribute
    // of length 0 hides it (-1). Positions count UTF-16 units as Qt does, not bytes of in.preedit:
    // three Chinese characters give 3, though they take nine bytes.
    in.preeditCursor = int(ev->preeditString().size());
    for (const QInputMethodEvent::Attribute& a : ev->attributes())
      if (a.type == QInputMethodEvent::Cursor) in.preeditCursor = a.length > 0 ? a.start : -1;
    impl_->engine.InputMethod(in);
    ev->accept();
    impl_->AfterInput();
  }

  void InputMethodQuery(QInputMethodQueryEvent* q) {
    // One snapshot answers the whole query, so the text, caret and selection in the reply belong
    // together.
    detail::ImeState s = impl_->engine.InputMethodQuery();
    QString text = QString::fromStdString(s.surrounding);
    const Qt::InputMethodQuery all[] = {Qt::ImEnabled, Qt::ImCursorRectangle, Qt::ImAnchorRectangle,
                                        Qt::ImInputItemClipRectangle, Qt::ImCursorPosition, Qt::ImAnchorPosition,
                                        Qt::ImSurroundingText, Qt::ImCurrentSelection, Qt::ImMaximumTextLength,
                                        Qt::ImHints, Qt::ImAbsolutePosition, Qt::ImTextBeforeCursor,
                                        Qt::ImTextAfterCursor};
    for (Qt::InputMethodQuery query : all) {
      // The query is a set of bits and only the requested ones are answered.
      if (!(q->queries() & query)) continue;
      QVariant v;
      switch (query) {
        case Qt::ImEnabled: v = s.enabled; break;
        case Qt::ImCursorRectangle: v = ToQ(s.cursor); break;
        case Qt::ImAnchorRectangle: v = ToQ(s.anchor); break;
        case Qt::ImInputItemClipRectangle: v = ToQ(s.box); break;
        // Both positions get the same number, an index into the surrounding text.
        case Qt::ImCursorPosition:
        case Qt::ImAbsolutePosition: v = s.cursorPos; break;
        case Qt::ImAnchorPosition: v = s.anchorPos; break;
        case Qt::ImSurroundingText: v = text; break;
        case Qt::ImCurrentSelection: v = QString::fromStdString(s.selection); break;
        case Qt::ImMaximumTextLength:
          // Without a limit the value stays an invalid QVariant, which says there is none; a 0
          // would read as room for nothing.
          if (s.maxLength > 0) v = s.maxLength;
          break;
        case Qt::ImHints: v = int(Hints(s)); break;
        // The caret splits the surrounding text in two: "abcd" with cursorPos 1 gives "a" before
        // and "bcd" after. The position indexes a QString, so it has to be in UTF-16 units.
        case Qt::ImTextBeforeCursor: v = text.left(s.cursorPos); break;
        case Qt::ImTextAfterCursor: v = text.mid(s.cursorPos); break;
        default: break;
      }
      q->setValue(query, v);
    }
    q->accept();
  }

 private:
  Window::Impl* impl_;
};

}  // namespace

// The engine is declared before options and so is initialised first. It has to be: it reads
// opts.clock, which the move into options would leave empty. The native window is still null here
// and is made by Window's constructor, so nothing that uses win may run yet.
Window::Impl::Impl(View view, WindowOptions opts)
    : engine(std::move(view), opts.clock), options(std::move(opts)) {}

// Tells the engine the window's current size, pixel ratio and title-bar area. Tick and paintEvent
// call it before they build, so a resize needs no handler of its own. Needs win.
void Window::Impl::Metrics() {
  detail::WindowMetrics m;
  m.size = {float(win->width()), float(win->height())};
  m.pixelRatio = float(win->devicePixelRatio());
  m.titleBarHeight = options.titleBarHeight;
  m.titleBarRightInset = options.titleBarRightInset;
  engine.SetMetrics(m);
}

// The pixel ratio and geometry of the screen the window is on.
void Window::Impl::WatchScreen() {
  // Without this a window moved from one screen to another would still react to the first. On the
  // first call both connections are empty and disconnecting them does nothing.
  QObject::disconnect(screenDpi);
  QObject::disconnect(screenGeometry);
  QScreen* s = win->screen();
  if (!s) return;
  // The screen itself is the same here, so the watch needn't move as it does in DisplayChanged.
  auto changed = [this] {
    Metrics();
    if (onDisplay) onDisplay();
    Redraw();
  };
  // With win as context object, the connections end when the window is destroyed and the lambda's
  // pointer to this is not used after that.
  screenDpi = QObject::connect(s, &QScreen::logicalDotsPerInchChanged, win.get(), changed);
  screenGeometry = QObject::connect(s, &QScreen::geometryChanged, win.get(), changed);
}

// Until the window is exposed its first paint builds the frame (with the final size and ratio).
bool Window::Impl::Shown() const {
  // Visible alone is not enough: it is true right after show(), before the platform has put
  // anything on screen.
  return win->isVisible() && win->isExposed() && !(win->windowStates() & Qt::WindowMinimized);
}

void Window::Impl::Schedule() {
  // The due time is worked out anew on each call, so the old wait is dropped first. A window that
  // is hidden or minimized is left with no wait at all.
  timer.stop();
  if (options.driven || !Shown()) return;
  if (engine.Dirty() || !engine.PendingDamage().Empty()) {
    tick.start();
    return;
  }
  auto next = engine.NextFrameAt();
  // No due time means that nothing is animating: no timer runs, and the next input or Redraw
  // starts things again.
  if (!next) return;
  // Rounded up: a timer that fires early finds nothing due.
  auto wait = std::chrono::ceil<std::chrono::milliseconds>(*next - engine.Now()).count();
  // A time already past gives a negative wait, which becomes 0. The upper bound of a day,
  // 86,400,000 ms, fits an int; a longer wait wakes after a day, finds nothing due and is armed
  // again through Tick.
  timer.start(int(std::clamp<int64_t>(wait, 0, 24 * 3600 * 1000)));
}

void Window::Impl::Redraw() {
  engine.CheckThread("Window::Redraw");
  // Marked before the check below, so a request made while hidden isn't lost: the frame is built
  // once the window is exposed.
  engine.Invalidate();
  if (options.driven || !Shown()) return;
  if (!tick.isActive()) tick.start();
}

// Builds the frame that is due and hands Qt only what it changed on screen: a frame that draws the
// same as the last one paints and uploads nothing.
void Window::Impl::Tick() {
  // Checked again, since the window may have been hidden or minimized after the tick was started.
  if (options.driven || !Shown()) return;
  Metrics();
  engine.Update();
  // The damage has to be taken out before the next two calls. Left in the engine, it would make
  // both of them start another tick, and the loop would never come to rest.
  Flush(engine.TakeDamage());
  AfterInput();
  Schedule();
}

void Window::Impl::Flush(detail::Damage d) {
  if (d.full) {
    // These calls only queue. Qt joins the areas and delivers them to paintEvent as one region.
    win->update();
    return;
  }
  for (const Rect& r : d.rects) {
    Rect px = detail::DamagePixels(r);
    win->update(QRect(int(px.x), int(px.y), int(px.w), int(px.h)));
  }
}

void Window::Impl::AfterInput() {
  Cursor c = engine.CursorNow();
  if (c != shownCursor) {
    shownCursor = c;
    win->setCursor(ToQt(c));
  }
  // The platform's input method follows the focused input and its caret.
  detail::ImeNotice n = engine.TakeImeNotice();
  QInputMethod* im = QGuiApplication::inputMethod();
  // The reset comes before the update, so the platform asks for the new state after it has dropped
  // its old composition. ImeResetDone follows both, so input method events sent from inside
  // reset() reach the engine before it. It is called even if there is no input method, so the
  // engine isn't left waiting.
  if (im && n.reset) im->reset();
  if (im && (n.reset || n.update)) im->update(Qt::ImQueryAll);
  if (n.reset) engine.ImeResetDone();
  // Unlike Schedule, this leaves the timer for the next due time running, so it can be called
  // after any event without putting off an animation.
  if ((engine.Dirty() || !engine.PendingDamage().Empty()) && !options.driven && Shown() && !tick.isActive())
    tick.start();
}

// ---- App ----

App::App(int& argc, char** argv) {
  if (!QCoreApplication::instance()) {
    // Qt keeps a reference to argc and uses argv later, so both must outlive the application; that
    // is why the constructor takes argc by reference.
    new QGuiApplication(argc, argv);
    owned_ = true;
  }
  // The two longest steps before a first frame, done while the caller loads its resources and builds
  // its window: reading fontconfig's configuration and every installed family (Qt's font database
  // is shared by all threads behind its own lock), and connecting to the session bus that the dark
  // preference is asked on (Qt's bus connections are shared alike). The first frame then finds both
  // ready, or waits for the rest.
  fonts_ = std::thread([] { (void)detail::FontResolver().Font("", 14, 400); });
  bus_ = std::thread([] { (void)detail::SystemPrefersDark(); });
}

App::~App() {
  // The workers use Qt's fonts and bus, so they are joined before the application goes. A
  // std::thread destroyed while still joinable would also end the program.
  if (fonts_.joinable()) fonts_.join();
  if (bus_.joinable()) bus_.join();
  // An application the host made is left for the host to delete.
  if (owned_) delete QCoreApplication::instance();
}

int App::Run() { return QCoreApplication::exec(); }
void App::Quit() { QCoreApplication::quit(); }

void App::Post(std::function<void()> f) {
  QCoreApplication* app = QCoreApplication::instance();
  if (!app) return;
  // Queued even when called on the UI thread, so f doesn't run inside the caller but on a later
  // turn of the event loop. If the application is destroyed first, the call is dropped.
  QMetaObject::invokeMethod(app, [f = std::move(f)] { f(); }, Qt::QueuedConnection);
}

bool App::SystemDark() { return detail::SystemPrefersDark(); }

// ---- Window ----

Window::Window(View view, WindowOptions options) : impl_(std::make_shared<Impl>(std::move(view), std::move(options))) {
  Impl& m = *impl_;
  // The background option wins over the theme's own: a theme with another background still gets
  // this one, which is white if not set.
  if (m.options.theme.background != m.options.background) m.options.theme.background = m.options.background;
  m.engine.SetTheme(m.options.theme);
  m.engine.SetZoom(m.options.zoom);
  m.engine.SetSystemDark(detail::SystemPrefersDark());
  m.win = std::make_unique<NativeWindow>(&m);
  Qt::WindowFlags flags = Qt::Window;
  if (m.options.frameless) flags |= Qt::FramelessWindowHint;
  m.win->setFlags(flags);
  m.win->setTitle(QString::fromStdString(m.options.title));
  // Rounded to the nearest whole pixel: a width of 800.5 becomes 801, where a plain cast would
  // give 800.
  m.win->resize(int(std::lround(m.options.width)), int(std::lround(m.options.height)));
  m.win->setMouseGrabEnabled(false);
  m.timer.setSingleShot(true);
  // Qt's default coarse timers may be off by 5 percent, which on a wait of 1000 ms is 50 ms.
  m.timer.setTimerType(Qt::PreciseTimer);
  // A due time builds what it asks for: a build, or for the canvas rate only a repaint.
  QObject::connect(&m.timer, &QTimer::timeout, m.win.get(), [&m] {
    // Starting tick instead of building here lets a due time and a redraw already requested share
    // one frame.
    if (!m.options.driven && m.Shown() && !m.tick.isActive()) m.tick.start();
  });
  m.tick.setSingleShot(true);
  // An interval of 0 fires once the events now waiting are handled, so a burst of mouse moves ends
  // in one frame.
  m.tick.setInterval(0);
  QObject::connect(&m.tick, &QTimer::timeout, m.win.get(), [&m] { m.Tick(); });
  auto display = [&m] { m.DisplayChanged(); };
  QObject::connect(m.win.get(), &QWindow::screenChanged, m.win.get(), display);
  // The screen signals belong to QGuiApplication; with any other kind of application the cast
  // gives null and they are skipped.
  if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
    QObject::connect(app, &QGuiApplication::screenAdded, m.win.get(), display);
    QObject::connect(app, &QGuiApplication::screenRemoved, m.win.get(), display);
    QObject::connect(app, &QGuiApplication::primaryScreenChanged, m.win.get(), display);
  }
  m.WatchScreen();
  m.Metrics();
  m.engine.openLink = [](const std::string& address) { QDesktopServices::openUrl(QUrl(QString::fromStdString(address))); };
  // The bridge refers to the window and the engine, so it is made once both exist.
  m.access = std::make_unique<detail::AccessBridge>(m.win.get(), m.engine);
  detail::AccessBridge* bridge = m.access.get();
  // This holds a plain pointer to the bridge, so the destructor clears the callback before the
  // bridge goes.
  m.engine.afterFrame = [bridge] { bridge->AfterFrame(); };
  m.access->onChange = [&m] { m.Redraw(); };
}

Window::~Window() {
  // Timers and the frame callback are silenced first, so nothing builds or reports a frame during
  // the teardown. The explicit resets are needed for their order: left to the members, access,
  // which is declared last, would be destroyed before win.
  impl_->timer.stop();
  impl_->tick.stop();
  impl_->engine.afterFrame = nullptr;
  // The window first (Qt drops its accessible interface with it), then the bridge's own interfaces.
  impl_->win.reset();
  impl_->access.reset();
}

void Window::Show() {
  impl_->win->show();
  impl_->Redraw();
}
void Window::Hide() { impl_->win->hide(); }
void Window::Minimize() { impl_->win->showMinimized(); }
void Window::Focus() {
  QWindow* w = impl_->win.get();
  if (w->windowStates() & Qt::WindowMinimized) w->showNormal();
  else w->show();
  // Both are requests: a window manager may keep the window where it is or only mark it as wanting
  // attention.
  w->raise();
  w->requestActivate();
  impl_->Redraw();
}
bool Window::Visible() const { return impl_->win->isVisible(); }
bool Window::Minimized() const { return impl_->win->windowStates() & Qt::WindowMinimized; }

void Window::SetTitle(const std::string& title) { impl_->win->setTitle(QString::fromStdString(title)); }

void Window::SetIcon(const Bitmap& icon) {
  // A bitmap without an image leaves the current icon as it is.
  if (const QImage* img = detail::PictureAccess::Image(icon)) impl_->win->setIcon(QIcon(QPixmap::fromImage(*img)));
}

void Window::SetContentSize(float width, float height) {
  impl_->win->resize(int(std::lround(width)), int(std::lround(height)));
  // The engine learns the new size at once, so a caller that drives the frames itself can build
  // the next one without waiting for a paint event.
  impl_->Metrics();
  impl_->Redraw();
}

ui::Size Window::ContentSize() const { return {float(impl_->win->width()), float(impl_->win->height())}; }

void Window::SetZoom(float zoom) {
  impl_->engine.SetZoom(zoom);
  impl_->Redraw();
}
float Window::Zoom() const { return impl_->engine.ZoomValue(); }
float Window::PixelRatio() const { return float(impl_->win->devicePixelRatio()); }

void Window::Redraw() { impl_->Redraw(); }

void Window::Post(std::function<void()> f) { Poster()(std::move(f)); }

std::function<void(std::function<void()>)> Window::Poster() {
  // The poster must not keep the window alive, so it holds a weak pointer and can be handed to
  // threads that outlive it.
  std::weak_ptr<Impl> weak = impl_;
  return [weak](std::function<void()> f) {
    App::Post([weak, f = std::move(f)] {
      f();
      // Locked only after f has run, so f itself may destroy the window: the lock then fails and
      // no redraw is asked for.
      if (auto impl = weak.lock()) impl->Redraw();
    });
  };
}

void Window::OnCloseRequest(std::function<void()> f) { impl_->onClose = std::move(f); }
void Window::OnDisplayChange(std::function<void()> f) { impl_->onDisplay = std::move(f); }
void Window::AfterFirstFrame(std::function<void()> f) {
  if (!f) return;
  // Both ways run f from the event loop, not inside this call. The window is the context, so a
  // call still queued when it is destroyed is dropped.
  if (impl_->paintedFrames > 0) QTimer::singleShot(0, impl_->win.get(), std::move(f));
  else impl_->afterFirstFrame.push_back(std::move(f));
}
// Asking for the id makes Qt create the platform window if there is none yet, even before Show.
uintptr_t Window::NativeId() const { return uintptr_t(impl_->win->winId()); }
// Frames built by the engine. The number can differ from PaintedFrames: a frame without damage is
// not painted, and Qt may ask for a repaint without a new frame.
uint64_t Window::FrameCount() const { return impl_->engine.FrameCount(); }
uint64_t Window::PaintedFrames() const { return impl_->paintedFrames; }
double Window::PaintedPixels() const { return impl_->paintedPixels; }
detail::Engine& Window::EngineRef() { return impl_->engine; }
// Window keeps ownership; the pointer is valid until the Window is destroyed and must not be
// deleted by the caller.
void* Window::QtWindow() const { return impl_->win.get(); }
int Window::WindowMoveRequests() const { return impl_->moveRequests; }
// Replaces the opener that the constructor set, so links no longer go to the system's browser
// unless f sends them there.
void Window::SetLinkOpener(std::function<void(const std::string&)> f) { impl_->engine.openLink = std::move(f); }
void Window::ObserveAccessibility(std::function<void(const std::string&)> f) {
  impl_->access->SetObserver(std::move(f));
}

}  // namespace ui
