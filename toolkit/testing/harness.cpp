/*
 * Drives a toolkit window from tests by sending it Qt events directly and by moving a clock that
 * stands still otherwise. The constructor makes sure an application exists, shows the window and
 * builds a first frame. Input methods find their target in the engine's current element tree, send
 * events through Impl, and then call Settle so that the engine has caught up before the test looks
 * again. Lookups return a Found filled in by Describe, while Accessible copies the accessibility
 * tree into AccessNodes. Time passes through Advance, which stops at each frame the engine has
 * due.
 */
#include "toolkit/testing/harness.h"

#include <QAccessible>
#include <QClipboard>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QImage>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QKeySequence>
#include <QMimeData>
#include <QMouseEvent>
#include <QUrl>
#include <QPainter>
#include <QWheelEvent>
#include <QWindow>
#include <cmath>
#include <cstdio>
#include <filesystem>

#include "internal/format.h"
#include "toolkit/edit.h"
#include "toolkit/engine.h"
#include "toolkit/picture.h"

// Leak reports from system libraries that tests with a real window cannot avoid (not our memory):
// fontconfig keeps pattern caches it never frees. Read by LeakSanitizer in sanitizer builds.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

namespace ui::testing {

// Can be called repeatedly: the thread checks are switched on each time, but an application that
// already exists is kept.
void EnsureApplication() {
#ifdef VORN_CHECK_THREADS
  detail::EnableThreadChecks(true);
#endif
  if (QCoreApplication::instance()) return;
  // Has to be set before the application object is created, since Qt picks its platform then. A
  // platform chosen by the caller wins.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  // QGuiApplication keeps referring to argc and argv after construction, so they must be static.
  static int argc = 1;
  static char name[] = "vorn-harness";
  static char* argv[] = {name, nullptr};
  // Lives for the whole process: Qt does not like a second application object.
  new QGuiApplication(argc, argv);
}

namespace {

// Counts characters in the first upTo UTF-16 units, taking a surrogate pair as one. For a letter,
// an emoji and a letter, upTo 3 gives 2; an upTo that falls inside a pair counts the whole pair.
int Chars(const QString& s, int upTo) {
  int n = 0;
  for (int i = 0; i < upTo && i < s.size(); i++) {
    if (s[i].isHighSurrogate() && i + 1 < s.size() && s[i + 1].isLowSurrogate()) i++;
    n++;
  }
  return n;
}

// UTF-16 length of the first n characters.
int Units(const QString& s, int n) {
  // Reverses Chars: for a letter, an emoji and a letter, n = 2 gives 1 + 2 = 3 units. An n past
  // the end gives the full length, and a negative n gives 0.
  int i = 0;
  while (i < s.size() && n-- > 0) i += (s[i].isHighSurrogate() && i + 1 < s.size()) ? 2 : 1;
  return i;
}

// Roles without a case share the name "other", so a search for that name can meet different kinds
// of element.
const char* RoleName(QAccessible::Role r) {
  switch (r) {
    case QAccessible::Window: return "window";
    case QAccessible::Button: return "button";
    case QAccessible::CheckBox: return "check box";
    case QAccessible::RadioButton: return "radio button";
    case QAccessible::Grouping: return "grouping";
    case QAccessible::PageTab: return "page tab";
    case QAccessible::PageTabList: return "page tab list";
    case QAccessible::StatusBar: return "status bar";
    case QAccessible::StaticText: return "static text";
    case QAccessible::EditableText: return "editable text";
    case QAccessible::Link: return "link";
    case QAccessible::Dialog: return "dialog";
    case QAccessible::Graphic: return "graphic";
    default: return "other";
  }
}

}  // namespace

// Searches depth first, testing this node before its children; an empty n accepts any name. The
// pointer returned points into this tree and dies with it.
const AccessNode* AccessNode::Find(std::string_view r, std::string_view n) const {
  if (role == r && (n.empty() || name == n)) return this;
  for (const AccessNode& c : children)
    if (const AccessNode* hit = c.Find(r, n)) return hit;
  return nullptr;
}

// Counts descendants without the node itself: two children, one of which has a child of its own,
// give 2 + 1 = 3.
size_t AccessNode::Count() const {
  size_t n = children.size();
  for (const AccessNode& c : children) n += c.Count();
  return n;
}

struct Harness::Impl {
  Options options;
  Time now;
  std::unique_ptr<Window> window;
  // Buttons held down now, kept between events so that moves and wheel turns during a drag report
  // them.
  Qt::MouseButtons buttons = Qt::NoButton;
  std::vector<std::string> opened;
  std::vector<std::string> events;

  detail::Engine& Engine() { return window->EngineRef(); }
  QWindow* Q() { return static_cast<QWindow*>(window->QtWindow()); }

  QImage RenderImage(float dpr) {
    detail::Engine& e = Engine();
    const detail::WindowMetrics& m = e.Metrics();
    // At least one pixel each way, because an image without size cannot be painted on.
    QImage img(std::max(1, int(std::lround(m.size.w * dpr))), std::max(1, int(std::lround(m.size.h * dpr))),
               QImage::Format_ARGB32_Premultiplied);
    img.setDevicePixelRatio(dpr);
    // A new QImage holds undefined pixels, so it is cleared first; what the engine leaves
    // unpainted stays transparent.
    img.fill(Qt::transparent);
    {
      // The inner block ends the painter before the image is handed out.
      QPainter p(&img);
      e.Paint(p, dpr);
    }
    return img;
  }

  // "scope/…/key" of a keyed element (the key alone outside scopes).
  std::string PathOf(const Element& e) {
    if (e.Key().empty()) return {};
    std::string path = e.Key();
    const detail::Tree& t = Engine().Current();
    // Climbs from the innermost scope outwards, putting each name in front. A scope the tree has
    // no name for ends the path there.
    for (uint64_t s = detail::Access::Scope(e); s;) {
      const detail::Tree::ScopeName* n = t.ScopeOf(s);
      if (!n) break;
      path = n->name + "/" + path;
      s = n->parent;
    }
    return path;
  }

  // The elements a test names by key: a key given outside any scope, else a scoped path from the
  // outermost scope ("card/connect"), else every element whose key and innermost scopes end the path
  // ("connect" finds "card/connect" in each card). For each element in turn, in build order.
  template <typename F>
  void Named(std::string_view key, F&& f) {
    // The three lookups run in turn and stop at the first that finds something, so an unscoped key
    // hides scoped elements with the same key.
    const detail::Tree& t = Engine().Current();
    bool any = false;
    auto each = [&](const Element& e) {
      any = true;
      f(e);
    };
    t.ForEachOf(detail::KeyId(key), each);
    if (any) return;
    if (key.find('/') != std::string_view::npos) {
      t.ForEachOf(detail::PathId(key), each);
      if (any) return;
    }
    // Last resort: "list/card/connect" is split into three parts. The element's key must be
    // "connect", its innermost scope "card" and the next one out "list". Scopes further out are
    // not compared, so deeper elements match too.
    std::vector<std::string_view> parts;
    for (std::string_view rest = key;;) {
      size_t slash = rest.find('/');
      parts.push_back(rest.substr(0, slash));
      if (slash == std::string_view::npos) break;
      rest.remove_prefix(slash + 1);
    }
    t.ForEach([&](const Element& e) {
      // Elements outside scopes were already covered by the first lookup.
      if (!detail::Access::Scope(e) || e.Key() != parts.back()) return;
      uint64_t s = detail::Access::Scope(e);
      // Starts at the part before the key and moves outwards through the scopes in step; running
      // out of scopes before parts is a mismatch.
      for (size_t i = parts.size() - 1; i-- > 0;) {
        const detail::Tree::ScopeName* n = s ? t.ScopeOf(s) : nullptr;
        if (!n || n->name != parts[i]) return;
        s = n->parent;
      }
      f(e);
    });
  }

  // occurrence counts from 0 in the order Named visits; null when there are fewer matches.
  const Element* Nth(std::string_view key, int occurrence) {
    const Element* hit = nullptr;
    int n = 0;
    Named(key, [&](const Element& e) {
      if (!hit && n++ == occurrence) hit = &e;
    });
    return hit;
  }

  void Wheel(Point p, float dx, float dy, Qt::KeyboardModifiers mods) {
    QWindow* w = Q();
    QPointF local(p.x, p.y);
    // Qt's wheel deltas point the opposite way, hence the signs, and distances are scaled by the
    // zoom: dy 50 at zoom 1.5 becomes -75 pixels. The position p is passed on unscaled.
    QPoint px(int(std::lround(-dx * options.zoom)), int(std::lround(-dy * options.zoom)));
    QWheelEvent ev(local, w->mapToGlobal(local), px, QPoint(0, 0), buttons, mods, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(w, &ev);
  }

  // Copies what tests ask about into a Found. Fields that do not apply keep their defaults, and a
  // null element gives an empty Found.
  Found Describe(const Element* e) {
    Found f;
    if (!e) return f;
    f.element = e;
    f.key = e->Key();
    f.path = PathOf(*e);
    const detail::NodeLayout& lay = e->Layout();
    f.rect = lay.rect;
    const Style& s = e->GetStyle();
    f.background = s.background;
    if (lay.text) {
      f.textColor = lay.text->color;
      f.fontSize = lay.text->size;
      f.weight = lay.text->weight;
    }
    // Multiplies the element's opacity with its ancestors', so 0.5 inside 0.8 contributes 0.4. A
    // layer is the last one counted: its own opacity applies, its parent's does not.
    for (const Element* a = e; a; a = detail::Access::GetKind(*a) == detail::Kind::Layer ? nullptr : a->Parent())
      f.opacity *= a->GetStyle().opacity;
    f.cursor = s.cursor;
    f.role = e->GetRole();
    f.label = e->GetLabel();
    f.text = e->Text();
    if (lay.block) {
      f.shown = lay.block->shown;
      f.lines = lay.block->lines;
    }
    f.checked = e->GetChecked();
    f.disabled = e->GetDisabled();
    f.clickable = e->Clickable();
    // Visible means that some part of the box lies inside its clip; opacity plays no part.
    f.visible = !lay.rect.Intersect(lay.clip).Empty();
    f.tooltip = e->GetTooltip();
    f.dragHover = Engine().IsDragHover(detail::Access::Id(*e));
    // The rest applies to elements bound to a string. Caret, selection and scroll are filled in
    // only when the engine also has an editor for the element.
    if (const std::string* bound = e->Bound()) {
      f.value = *bound;
      f.placeholder = e->GetPlaceholder();
      f.masked = e->GetMasked();
      f.multiline = e->GetMultiline();
      f.maxLength = e->GetMaxLength();
      f.autofill = AutofillName(e->GetAutofill());
      f.focused = Engine().FocusedElement() == e;
      if (detail::TextEdit* te = Engine().EditOf(e)) {
        // The editor counts in UTF-16 units; tests get characters.
        f.caret = Chars(te->Text(), te->Caret());
        f.anchor = Chars(te->Text(), te->Anchor());
        f.selected = te->SelectedText().toStdString();
        f.preedit = te->Preedit().toStdString();
        f.scrollX = te->ScrollX();
        f.scrollY = te->ScrollY();
      }
    }
    return f;
  }

  // sendEvent delivers at once and straight to the window, so both events have been handled on
  // return and platform focus is not involved.
  void SendKey(int key, Qt::KeyboardModifiers mods, const QString& text) {
    QWindow* w = Q();
    QKeyEvent press(QEvent::KeyPress, key, mods, text);
    QCoreApplication::sendEvent(w, &press);
    QKeyEvent release(QEvent::KeyRelease, key, mods, text);
    QCoreApplication::sendEvent(w, &release);
  }

  void Drag(QEvent::Type type, Point p, const std::vector<std::string>& paths) {
    // Can live on the stack although the events hold only a pointer to it, because sendEvent
    // returns after the event has been handled.
    QMimeData data;
    QList<QUrl> urls;
    for (const std::string& path : paths) urls.push_back(QUrl::fromLocalFile(QString::fromStdString(path)));
    data.setUrls(urls);
    QWindow* w = Q();
    if (type == QEvent::Drop) {
      QDropEvent ev(QPointF(p.x, p.y), Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
      QCoreApplication::sendEvent(w, &ev);
    } else if (type == QEvent::DragEnter) {
      // Enter and move events are given whole pixels, so 12.7 becomes 12, while a drop keeps the
      // fraction.
      QDragEnterEvent ev(QPoint(int(p.x), int(p.y)), Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
      QCoreApplication::sendEvent(w, &ev);
    } else {
      QDragMoveEvent ev(QPoint(int(p.x), int(p.y)), Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
      QCoreApplication::sendEvent(w, &ev);
    }
  }

  AccessNode Walk(QAccessibleInterface* iface, int depth) {
    AccessNode n;
    // The depth limit stops a tree that loops back on itself. An interface refused here still
    // yields an empty node, which its parent adds to its children.
    if (!iface || !iface->isValid() || depth > 64) return n;
    n.role = RoleName(iface->role());
    n.name = iface->text(QAccessible::Name).toStdString();
    n.value = iface->text(QAccessible::Value).toStdString();
    n.description = iface->text(QAccessible::Description).toStdString();
    n.userText = iface->text(QAccessible::UserText).toStdString();
    QAccessible::State st = iface->state();
    n.checkable = st.checkable;
    n.checked = st.checked;
    n.selected = st.selected;
    n.disabled = st.disabled;
    n.focusable = st.focusable;
    n.focused = st.focused;
    n.editable = st.editable;
    n.multiLine = st.multiLine;
    n.protectedText = st.passwordEdit;
    n.invisible = st.invisible;
    n.modal = st.modal;
    QRect r = iface->rect();
    // Accessible rectangles are in screen coordinates; the harness works in window coordinates.
    QPoint at = Q()->mapFromGlobal(r.topLeft());
    n.rect = Rect{float(at.x()), float(at.y()), float(r.width()), float(r.height())};
    // Actions and text are optional interfaces; a node without a text interface keeps its default
    // cursor.
    if (QAccessibleActionInterface* a = iface->actionInterface())
      for (const QString& name : a->actionNames()) n.actions.push_back(name.toStdString());
    if (QAccessibleTextInterface* t = iface->textInterface()) n.cursor = t->cursorPosition();
    for (int i = 0; i < iface->childCount(); i++) n.children.push_back(Walk(iface->child(i), depth + 1));
    return n;
  }

  template <typename P>
  const Element* First(P&& pred, int occurrence = 0) {
    const Element* hit = nullptr;
    int n = 0;
    Engine().Current().ForEach([&](const Element& e) {
      // The walk cannot be broken off, so after a hit the remaining elements are passed over.
      if (hit || !pred(e)) return;
      if (n++ == occurrence) hit = &e;
    });
    return hit;
  }

  void Mouse(QEvent::Type type, Point p, Qt::MouseButton button) {
    QWindow* w = Q();
    QPointF local(p.x, p.y);
    // Updated before the event is made, as Qt expects: a press reports its own button as held, a
    // release no longer does.
    if (type == QEvent::MouseButtonPress) buttons |= button;
    if (type == QEvent::MouseButtonRelease) buttons &= ~Qt::MouseButtons(button);
    QMouseEvent ev(type, local, w->mapToGlobal(local), button, buttons, modifiers);
    QCoreApplication::sendEvent(w, &ev);
  }
  Qt::KeyboardModifiers modifiers = Qt::NoModifier;
};

Harness::Harness(View view, Options options) : impl_(std::make_unique<Impl>()) {
  EnsureApplication();
  Impl& m = *impl_;
  m.options = std::move(options);
  m.now = m.options.start;
  WindowOptions wo;
  wo.title = "harness";
  wo.width = m.options.width;
  wo.height = m.options.height;
  wo.zoom = m.options.zoom;
  wo.theme = m.options.theme;
  wo.background = m.options.theme.background;
  wo.driven = true;
  // The callbacks keep the address of Impl rather than of the Harness, since Impl stays in place
  // on the heap.
  Impl* raw = &m;
  // The window reads its time from here, so it stands still until Advance changes it.
  wo.clock = [raw] { return raw->now; };
  m.window = std::make_unique<Window>(std::move(view), std::move(wo));
  m.window->SetLinkOpener([raw](const std::string& a) { raw->opened.push_back(a); });
  m.window->ObserveAccessibility([raw](const std::string& e) { raw->events.push_back(e); });
  m.Engine().SetSystemDark(m.options.systemDark);
  m.window->Show();
  QCoreApplication::processEvents();
  // Set again once the events of showing the window have run, so that the first frame below uses
  // the option whatever they did.
  m.Engine().SetSystemDark(m.options.systemDark);
  // Tests act as if the window had the keyboard (the offscreen platform may not activate it).
  m.Engine().SetWindowActive(true);
  Frame();
}

Harness::~Harness() = default;

// Takes the window's present size into the metrics before building, then forces a frame even if
// the engine has nothing due.
void Harness::Frame() {
  detail::Engine& e = impl_->Engine();
  detail::WindowMetrics m = e.Metrics();
  QWindow* w = impl_->Q();
  m.size = {float(w->width()), float(w->height())};
  e.SetMetrics(m);
  e.Frame();
  Settle();
}

void Harness::Settle() {
  detail::Engine& e = impl_->Engine();
  // Stops as soon as Update reports nothing to do. The limit keeps an interface that always asks
  // for another update from hanging the test; the clock does not move here.
  for (int i = 0; i < 16; i++) {
    if (!e.Update()) break;
  }
}

void Harness::Resize(float width, float height) {
  impl_->window->SetContentSize(width, height);
  // Lets the resize reach the Qt window first, because Frame reads the size from there.
  QCoreApplication::processEvents();
  Frame();
}

uint64_t Harness::Frames() const { return impl_->Engine().FrameCount(); }

Found Harness::Find(std::string_view key, int occurrence) const {
  return impl_->Describe(impl_->Nth(key, occurrence));
}

Found Harness::FindByLabel(std::string_view label) const {
  return impl_->Describe(impl_->First([&](const Element& e) { return e.GetLabel() == label; }));
}

// An empty label accepts any element with the role.
Found Harness::FindByRole(Role role, std::string_view label) const {
  return impl_->Describe(
      impl_->First([&](const Element& e) { return e.GetRole() == role && (label.empty() || e.GetLabel() == label); }));
}

Found Harness::FindByText(std::string_view text) const {
  return impl_->Describe(impl_->First([&](const Element& e) {
    // Matches the full text or the text the layout actually shows, and only on text elements.
    return detail::Access::GetKind(e) == detail::Kind::Text && (e.Text() == text || (e.Layout().block && e.Layout().block->shown == text));
  }));
}

int Harness::Count(std::string_view key) const {
  int n = 0;
  impl_->Named(key, [&](const Element&) { n++; });
  return n;
}

// For a missing key, prints a message and returns a point far outside the window, so that a click
// meant for it does not land on some other element.
Point Harness::CenterOf(std::string_view key, int occurrence) const {
  Found f = Find(key, occurrence);
  if (!f) {
    std::fprintf(stderr, "harness: no element keyed %.*s\n", int(key.size()), key.data());
    return Point{-1000, -1000};
  }
  return f.rect.Center();
}

void Harness::MoveTo(Point p) {
  impl_->Mouse(QEvent::MouseMove, p, Qt::NoButton);
  Settle();
}

void Harness::Hover(std::string_view key, int occurrence) { MoveTo(CenterOf(key, occurrence)); }

void Harness::Leave() {
  QEvent ev(QEvent::Leave);
  QCoreApplication::sendEvent(impl_->Q(), &ev);
  Settle();
}

// Moves there first, as a real pointer would, so that hover is up to date when the button goes
// down.
void Harness::Press(Point p) {
  impl_->Mouse(QEvent::MouseMove, p, Qt::NoButton);
  impl_->Mouse(QEvent::MouseButtonPress, p, Qt::LeftButton);
  Settle();
}

// The move is sent while the button is still held, so releasing away from the press point looks
// like a drag.
void Harness::Release(Point p) {
  impl_->Mouse(QEvent::MouseMove, p, Qt::NoButton);
  impl_->Mouse(QEvent::MouseButtonRelease, p, Qt::LeftButton);
  Settle();
}

// Each half settles, so the release meets the interface as the press left it.
void Harness::ClickAt(Point p) {
  Press(p);
  Release(p);
}

void Harness::Click(std::string_view key, int occurrence) { ClickAt(CenterOf(key, occurrence)); }

void Harness::ScrollAt(Point p, float dy) {
  impl_->Wheel(p, 0, dy, Qt::NoModifier);
  Settle();
}

void Harness::Scroll(std::string_view key, float dy) { ScrollAt(CenterOf(key, 0), dy); }

void Harness::ScrollXAt(Point p, float dx) {
  impl_->Wheel(p, dx, 0, Qt::NoModifier);
  Settle();
}

void Harness::ScrollX(std::string_view key, float dx) { ScrollXAt(CenterOf(key, 0), dx); }

void Harness::ShiftScrollAt(Point p, float dy) {
  impl_->Wheel(p, 0, dy, Qt::ShiftModifier);
  Settle();
}

// Four settled moves in equal steps: from x 0 to 100 they land on 25, 50, 75 and 100. The last is
// already at the end point, so the release needs no move of its own.
void Harness::Drag(Point from, Point to) {
  Press(from);
  const int steps = 4;
  for (int i = 1; i <= steps; i++) {
    float t = float(i) / steps;
    impl_->Mouse(QEvent::MouseMove, Point{from.x + (to.x - from.x) * t, from.y + (to.y - from.y) * t}, Qt::NoButton);
    Settle();
  }
  impl_->Mouse(QEvent::MouseButtonRelease, to, Qt::LeftButton);
  Settle();
}

void Harness::DoubleClickAt(Point p) {
  ClickAt(p);
  // Qt sends a window the second press and then the double-click event; both go out before the
  // engine settles.
  impl_->Mouse(QEvent::MouseButtonPress, p, Qt::LeftButton);
  impl_->Mouse(QEvent::MouseButtonDblClick, p, Qt::LeftButton);
  Settle();
  impl_->Mouse(QEvent::MouseButtonRelease, p, Qt::LeftButton);
  Settle();
}

void Harness::DoubleClick(std::string_view key, int occurrence) { DoubleClickAt(CenterOf(key, occurrence)); }

Cursor Harness::CurrentCursor() const { return impl_->Engine().CursorNow(); }
int Harness::WindowMoves() const { return impl_->window->WindowMoveRequests(); }

// ---- Keyboard and input method ----

void Harness::Type(std::string_view text) {
  // Sends one key press and release per character and settles after each, so the interface can
  // react between characters.
  QString q = QString::fromUtf8(text.data(), qsizetype(text.size()));
  for (qsizetype i = 0; i < q.size(); i++) {
    // A surrogate pair goes out as one text, and i is moved past its second half.
    QString ch = q.mid(i, q[i].isHighSurrogate() && i + 1 < q.size() ? 2 : 1);
    i += ch.size() - 1;
    // Characters other than ASCII letters, digits and space carry just their text. "H" is sent as
    // Key_H with Shift, "h" as Key_H without it.
    int key = Qt::Key_unknown;
    char16_t c = ch[0].unicode();
    if (c >= u'a' && c <= u'z') key = Qt::Key_A + (c - u'a');
    else if (c >= u'A' && c <= u'Z') key = Qt::Key_A + (c - u'A');
    else if (c >= u'0' && c <= u'9') key = Qt::Key_0 + (c - u'0');
    else if (c == u' ') key = Qt::Key_Space;
    bool upper = c >= u'A' && c <= u'Z';
    impl_->SendKey(key, upper ? Qt::ShiftModifier : Qt::NoModifier, ch);
    Settle();
  }
}

// Takes Qt's portable names, such as "Ctrl+V". Only the first combination of a sequence is sent.
void Harness::Key(std::string_view combo) {
  QKeySequence seq(QString::fromUtf8(combo.data(), qsizetype(combo.size())), QKeySequence::PortableText);
  if (seq.isEmpty()) {
    std::fprintf(stderr, "harness: no key %.*s\n", int(combo.size()), combo.data());
    return;
  }
  QKeyCombination kc = seq[0];
  int key = kc.key();
  Qt::KeyboardModifiers mods = kc.keyboardModifiers();
  // The platform reports Shift+Tab as Backtab.
  if (key == Qt::Key_Tab && (mods & Qt::ShiftModifier)) key = Qt::Key_Backtab;
  // A real key event also carries the text the key types, so it is worked out here; shortcuts with
  // Ctrl, Alt or Meta get none.
  QString text;
  switch (key) {
    case Qt::Key_Return:
    case Qt::Key_Enter: text = QStringLiteral("\r"); break;
    case Qt::Key_Tab: text = QStringLiteral("\t"); break;
    case Qt::Key_Backspace: text = QStringLiteral("\b"); break;
    case Qt::Key_Escape: text = QString(QChar(0x1b)); break;
    default:
      // In this range Qt's key codes equal ASCII, with letters in upper case: "A" types "a" and
      // "Shift+A" types "A".
      if (!(mods & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) && key >= 0x20 && key < 0x7f)
        text = (mods & Qt::ShiftModifier) ? QString(QChar(key)) : QString(QChar(key)).toLower();
      break;
  }
  impl_->SendKey(key, mods, text);
  Settle();
}

// Gives the scoped path; empty when nothing has focus or the focused element has no key.
std::string Harness::FocusedKey() const {
  const Element* e = impl_->Engine().FocusedElement();
  return e ? impl_->PathOf(*e) : std::string();
}

void Harness::Preedit(std::string_view text, int cursor) {
  QString q = QString::fromUtf8(text.data(), qsizetype(text.size()));
  QList<QInputMethodEvent::Attribute> attrs;
  // cursor counts characters while Qt wants UTF-16 units; a negative cursor means the end of the
  // text.
  int at = cursor < 0 ? int(q.size()) : Units(q, cursor);
  // The length 1 makes the cursor visible; 0 would hide it.
  attrs.push_back(QInputMethodEvent::Attribute(QInputMethodEvent::Cursor, at, 1));
  QTextCharFormat underline;
  underline.setFontUnderline(true);
  attrs.push_back(QInputMethodEvent::Attribute(QInputMethodEvent::TextFormat, 0, int(q.size()), underline));
  QInputMethodEvent ev(q, attrs);
  QCoreApplication::sendEvent(impl_->Q(), &ev);
  Settle();
}

// replaceFrom is relative to the cursor and, like replaceLength, counts UTF-16 units: -3 and 3
// replace the three units before it. The event has no preedit text, so it also ends a composition
// in progress.
void Harness::Commit(std::string_view text, int replaceFrom, int replaceLength) {
  QInputMethodEvent ev;
  ev.setCommitString(QString::fromUtf8(text.data(), qsizetype(text.size())), replaceFrom, replaceLength);
  QCoreApplication::sendEvent(impl_->Q(), &ev);
  Settle();
}

ImeQuery Harness::QueryInputMethod() const {
  // Asks the window the way a platform input method does. A query that gets no answer converts to
  // false, 0 or an empty string.
  QInputMethodQueryEvent q(Qt::ImQueryAll | Qt::ImEnabled | Qt::ImHints | Qt::ImMaximumTextLength);
  QCoreApplication::sendEvent(impl_->Q(), &q);
  ImeQuery r;
  r.enabled = q.value(Qt::ImEnabled).toBool();
  QRectF c = q.value(Qt::ImCursorRectangle).toRectF();
  r.cursor = Rect{float(c.x()), float(c.y()), float(c.width()), float(c.height())};
  r.surrounding = q.value(Qt::ImSurroundingText).toString().toStdString();
  r.cursorPos = q.value(Qt::ImCursorPosition).toInt();
  int hints = q.value(Qt::ImHints).toInt();
  r.hiddenText = hints & Qt::ImhHiddenText;
  r.multiLine = hints & Qt::ImhMultiLine;
  r.maxLength = q.value(Qt::ImMaximumTextLength).toInt();
  return r;
}

void Harness::SetClipboard(std::string_view text) {
  QGuiApplication::clipboard()->setText(QString::fromUtf8(text.data(), qsizetype(text.size())));
}

std::string Harness::Clipboard() const { return QGuiApplication::clipboard()->text().toStdString(); }

// Uses the application's clipboard, so its earlier contents are replaced.
void Harness::Paste(std::string_view text) {
  SetClipboard(text);
  Key("Ctrl+V");
}

// ---- File drags ----

void Harness::DragFiles(Point p, const std::vector<std::string>& paths) {
  // A drag enters before it moves. Nothing is dropped, so the hover state can be examined until
  // LeaveDrag or a drop.
  impl_->Drag(QEvent::DragEnter, p, paths);
  impl_->Drag(QEvent::DragMove, p, paths);
  Settle();
}

void Harness::LeaveDrag() {
  QDragLeaveEvent ev;
  QCoreApplication::sendEvent(impl_->Q(), &ev);
  Settle();
}

void Harness::DropFiles(Point p, const std::vector<std::string>& paths) {
  // Enters and settles first, so the drop meets an interface that already knows of the drag.
  DragFiles(p, paths);
  impl_->Drag(QEvent::Drop, p, paths);
  Settle();
}

void Harness::DropFilesOn(std::string_view key, const std::vector<std::string>& paths) {
  DropFiles(CenterOf(key, 0), paths);
}

// ---- Accessibility and links ----

AccessNode Harness::Accessible() const { return impl_->Walk(QAccessible::queryAccessibleInterface(impl_->Q()), 0); }
std::vector<std::string> Harness::AccessibilityEvents() const { return impl_->events; }
void Harness::ClearAccessibilityEvents() { impl_->events.clear(); }
std::vector<std::string> Harness::OpenedLinks() const { return impl_->opened; }

Time Harness::Now() const { return impl_->now; }

// Stops at each due frame, so animations see the steps in between. With frames due every 16 ms,
// advancing 100 ms updates at 16, 32 and so on up to 96, and the clock then ends at 100.
void Harness::Advance(std::chrono::nanoseconds d) {
  Time target = impl_->now + std::chrono::duration_cast<Time::duration>(d);
  detail::Engine& e = impl_->Engine();
  for (int i = 0; i < 100000; i++) {
    auto next = e.NextFrameAt();
    if (!next || *next > target) break;
    // A frame that is overdue runs at the present time; the clock is not turned back for it.
    if (*next > impl_->now) impl_->now = *next;
    e.Update();
  }
  impl_->now = target;
  Settle();
}

// Handles what waits in Qt's event queue, then lets the engine respond to it.
void Harness::RunPosted() {
  QCoreApplication::processEvents();
  QCoreApplication::sendPostedEvents();
  Settle();
}

Bitmap Harness::Render(float pixelRatio) const {
  QImage img = impl_->RenderImage(pixelRatio);
  // The result is measured in plain pixels, so the ratio used for painting is taken off again.
  img.setDevicePixelRatio(1);
  return detail::PictureAccess::Make(std::move(img));
}

Color Harness::PixelAt(Point p) const {
  // Paints the whole window at ratio 1, so p is directly a pixel position. pixelColor undoes the
  // premultiplied alpha.
  QImage img = impl_->RenderImage(1);
  QColor c = img.pixelColor(int(p.x), int(p.y));
  return Color(uint8_t(c.red()), uint8_t(c.green()), uint8_t(c.blue()), uint8_t(c.alpha()));
}

internal::Result<void> Harness::SavePng(const std::string& path, float pixelRatio, Rect crop) const {
  QImage img = impl_->RenderImage(pixelRatio);
  img.setDevicePixelRatio(1);
  // crop is in window units: x 10 and width 20 at ratio 2 cut from pixel 20, 40 wide. An empty
  // crop keeps the whole image.
  if (!crop.Empty())
    img = img.copy(QRectF(crop.x * pixelRatio, crop.y * pixelRatio, crop.w * pixelRatio, crop.h * pixelRatio).toRect());
  // Written beside the target and then renamed, so path does not hold a half-written picture. The
  // format is named in save because the suffix no longer tells it.
  std::string tmp = path + ".tmp";
  if (!img.save(QString::fromStdString(tmp), "PNG")) return internal::Fail(internal::Errorf("cannot write %s", tmp));
  std::error_code ec;
  std::filesystem::rename(tmp, path, ec);
  if (ec) {
    std::filesystem::remove(tmp, ec);
    return internal::Fail(internal::Errorf("cannot write %s: %s", path, ec.message()));
  }
  return {};
}

Window& Harness::GetWindow() { return *impl_->window; }

namespace {
// Goes depth first and leaves out e's own text; "|" is put in only between texts, giving for
// example "Name|Size".
void collectTexts(const Element* e, std::string& out) {
  for (const Element* c = e->FirstChild(); c; c = c->Next()) {
    if (!c->Text().empty()) out += (out.empty() ? "" : "|") + c->Text();
    collectTexts(c, out);
  }
}
}  // namespace

std::string TextsOf(const Found& f) {
  std::string out;
  if (f) collectTexts(f.element, out);
  return out;
}

}  // namespace ui::testing
