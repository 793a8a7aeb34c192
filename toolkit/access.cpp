/*
 * Presents the engine's element tree to assistive tools through Qt's accessibility interfaces.
 * Build flattens the current tree once per engine frame into items_, where entry 0 is the window
 * and the rest are exposed elements, and index_ finds an entry by key and occurrence. Qt gets the
 * window's interface from Factory and those of elements from Node, which caches them. A NodeIface
 * stores no element pointer but looks its element up on each call, so it can live across frames.
 * AfterFrame compares the new items with the previous ones, sends the differences as events and
 * deletes interfaces whose elements are gone.
 */
#include "toolkit/access.h"

#include <QAccessible>
#include <QGuiApplication>
#include <QVariant>
#include <QWindow>
#include <set>
#include <unordered_map>

#include "toolkit/edit.h"

namespace ui::detail {

namespace {

// The switch has no default label, so a compiler can warn when a role is missing; the last return
// covers values outside the enum.
QAccessible::Role ToQt(Role r) {
  switch (r) {
    case Role::Button: return QAccessible::Button;
    // Qt has no switch role: a switch is an on/off check box to assistive tools.
    case Role::Switch: return QAccessible::CheckBox;
    case Role::CheckBox: return QAccessible::CheckBox;
    case Role::RadioButton: return QAccessible::RadioButton;
    case Role::RadioGroup: return QAccessible::Grouping;
    case Role::Tab: return QAccessible::PageTab;
    case Role::TabList: return QAccessible::PageTabList;
    case Role::Status: return QAccessible::StatusBar;
    case Role::Text: return QAccessible::StaticText;
    case Role::EditableText: return QAccessible::EditableText;
    case Role::Link: return QAccessible::Link;
    case Role::Dialog: return QAccessible::Dialog;
    case Role::Image: return QAccessible::Graphic;
    case Role::Group:
    case Role::None: return QAccessible::Grouping;
  }
  return QAccessible::Grouping;
}

// Walks depth first and joins the texts with single blanks, so "Save" and "all" give "Save all".
// The limit of 400 bytes is tested before each child, not inside a text, so the result is never
// cut in the middle of a character but can run past 400.
void CollectText(const Element& e, std::string& out) {
  Kind k = Access::GetKind(e);
  if ((k == Kind::Text || k == Kind::Run) && !e.Text().empty()) {
    if (!out.empty()) out += ' ';
    out += e.Text();
  }
  for (const Element* c = e.FirstChild(); c && out.size() < 400; c = c->Next()) CollectText(*c, out);
}

// Turns a rectangle in window coordinates into whole screen pixels. Position and size are rounded
// separately: x 10.6 and width 20.6 become 11 and 21.
QRect Global(QWindow* w, const Rect& r) {
  QPoint at = w->mapToGlobal(QPoint(int(std::lround(r.x)), int(std::lround(r.y))));
  return QRect(at, QSize(int(std::lround(r.w)), int(std::lround(r.h))));
}

// Looks at the nearest layer at or above e. An element outside any layer ends the climb at null
// and counts as not modal.
bool InModalLayer(const Element* e) {
  while (e && Access::GetKind(*e) != Kind::Layer) e = e->Parent();
  return e && Access::Modal(*e);
}

class RootIface;

// One exposed element, found again in each frame by its key and occurrence.
class NodeIface final : public QAccessibleInterface, public QAccessibleActionInterface, public QAccessibleTextInterface {
 public:
  NodeIface(AccessBridge* b, uint64_t id, int occurrence) : b_(b), id_(id), occurrence_(occurrence) {}

  // IndexOf rebuilds the items first if the frame has changed, and gives -1 when the element is no
  // longer there. The pointer leads into items_, so use it within the call and never store it: the
  // next rebuild empties that vector.
  const AccessBridge::Item* It() const {
    int i = b_->IndexOf(id_, occurrence_);
    return i > 0 ? &b_->Items()[size_t(i)] : nullptr;
  }
  const Element* El() const {
    const AccessBridge::Item* it = It();
    return it ? it->element : nullptr;
  }
  // Null when the element is gone or the engine has no editor for it, so each text method below
  // tests the result.
  TextEdit* Edit() const {
    const Element* e = El();
    return e ? b_->GetEngine().EditOf(e) : nullptr;
  }

  bool isValid() const override { return It() != nullptr; }
  // Elements are not QObjects, so Qt cannot find this interface through an object; Node has to
  // register it.
  QObject* object() const override { return nullptr; }
  QWindow* window() const override { return b_->Window(); }

  QAccessibleInterface* childAt(int x, int y) const override {
    const AccessBridge::Item* it = It();
    if (!it) return nullptr;
    QPoint p = b_->Window()->mapFromGlobal(QPoint(x, y));
    const auto& items = b_->Items();
    // Goes from the last child to the first, so the later one wins where two overlap. The
    // rectangle is cut by the clip, so a part that is clipped away cannot be hit. Just the direct
    // children are tested; a caller goes deeper by asking the child it gets.
    for (auto c = it->children.rbegin(); c != it->children.rend(); ++c) {
      const Element* e = items[size_t(*c)].element;
      const NodeLayout& lay = e->Layout();
      if (lay.rect.Intersect(lay.clip).Contains(Point{float(p.x()), float(p.y())})) return b_->Node(*c);
    }
    return nullptr;
  }
  QAccessibleInterface* parent() const override {
    const AccessBridge::Item* it = It();
    // Node(0) is the window, which is the parent of elements without an exposed ancestor.
    return it ? b_->Node(it->parent < 0 ? 0 : it->parent) : nullptr;
  }
  QAccessibleInterface* child(int index) const override {
    const AccessBridge::Item* it = It();
    if (!it || index < 0 || index >= int(it->children.size())) return nullptr;
    return b_->Node(it->children[size_t(index)]);
  }
  int childCount() const override {
    const AccessBridge::Item* it = It();
    return it ? int(it->children.size()) : 0;
  }
  // Comparing pointers works because Node returns the same cached interface for the same key and
  // occurrence.
  int indexOfChild(const QAccessibleInterface* c) const override {
    const AccessBridge::Item* it = It();
    if (!it || !c) return -1;
    for (size_t i = 0; i < it->children.size(); i++)
      if (b_->Node(it->children[i]) == c) return int(i);
    return -1;
  }

  QString text(QAccessible::Text t) const override {
    const Element* e = El();
    if (!e) return QString();
    switch (t) {
      case QAccessible::Name: return QString::fromStdString(ExposedName(*e));
      case QAccessible::Value:
        if (TextEdit* te = Edit()) return te->AccessibleText();
        return QString();
      case QAccessible::Description:
        // The tooltip comes first, and the placeholder stands in when there is none.
        if (!e->GetTooltip().empty()) return QString::fromStdString(e->GetTooltip());
        return QString::fromStdString(e->GetPlaceholder());
      case QAccessible::UserText:
        // The input's autofill hint, by its usual token.
        return QString::fromUtf8(AutofillName(e->GetAutofill()));
      default: return QString();
    }
  }
  void setText(QAccessible::Text, const QString&) override {}
  // The full layout rectangle, without the clip; state() tells whether any of it can be seen.
  QRect rect() const override {
    const Element* e = El();
    return e ? Global(b_->Window(), e->Layout().rect) : QRect();
  }
  QAccessible::Role role() const override {
    const Element* e = El();
    return e ? ToQt(ExposedRole(*e)) : QAccessible::NoRole;
  }
  QAccessible::State state() const override {
    QAccessible::State st;
    const Element* e = El();
    if (!e) {
      st.invalid = true;
      return st;
    }
    Role r = ExposedRole(*e);
    st.disabled = e->GetDisabled();
    // An empty optional means that the element has no on/off state, which differs from false. The
    // same flag is reported as checked for switches, check boxes and radio buttons, but as
    // selected for tabs.
    std::optional<bool> checked = e->GetChecked();
    if (checked && (r == Role::Switch || r == Role::CheckBox || r == Role::RadioButton)) {
      st.checkable = true;
      st.checked = *checked;
    }
    if (checked && r == Role::Tab) {
      st.selectable = true;
      st.selected = *checked;
    }
    if (Access::GetKind(*e) == Kind::Input) {
      st.focusable = !e->GetDisabled();
      // IsFocused goes by the key alone, which repeated elements share. The pointer comparison
      // leaves just the occurrence that has the focus.
      st.focused = b_->GetEngine().IsFocused(id_) && b_->GetEngine().FocusedElement() == e;
      st.editable = true;
      st.selectableText = true;
      st.multiLine = e->GetMultiline();
      st.passwordEdit = e->GetMasked();
      st.supportsAutoCompletion = e->GetAutofill() != Autofill::None;
    }
    if (r == Role::Link) st.linked = true;
    if (r == Role::Dialog && InModalLayer(e)) st.modal = true;
    const NodeLayout& lay = e->Layout();
    // Nothing of the element is left inside its clip, for instance after scrolling it out of view.
    if (lay.rect.Intersect(lay.clip).Empty()) {
      st.invisible = true;
      st.offscreen = true;
    }
    return st;
  }

  // The casts matter: this class has several bases at different addresses, and Qt casts the void
  // pointer straight back to the interface it asked for. Without them it would call through the
  // wrong base.
  void* interface_cast(QAccessible::InterfaceType t) override {
    const Element* e = El();
    if (!e) return nullptr;
    if (t == QAccessible::ActionInterface && e->Clickable()) return static_cast<QAccessibleActionInterface*>(this);
    if (t == QAccessible::TextInterface && Access::GetKind(*e) == Kind::Input)
      return static_cast<QAccessibleTextInterface*>(this);
    return nullptr;
  }

  // Actions: a press (or a toggle for on/off elements) runs the click handler.
  QStringList actionNames() const override {
    const Element* e = El();
    if (!e || !e->Clickable()) return {};
    return {e->GetChecked() ? toggleAction() : pressAction()};
  }
  // The name is ignored because an element offers one action at most. Changed must follow the
  // activation, so that its effects are drawn and reported.
  void doAction(const QString&) override {
    if (const Element* e = El()) {
      b_->GetEngine().Activate(e);
      b_->Changed();
    }
  }
  QStringList keyBindingsForAction(const QString&) const override { return {}; }

  // Text of inputs (dots for a masked one).
  void selection(int index, int* start, int* end) const override {
    *start = *end = 0;
    TextEdit* te = Edit();
    // There is one selection at most, so other indexes give an empty range. Caret and anchor can
    // be in either order after selecting backwards, and the smaller must be the start. Positions
    // are converted because the editor's own can differ from those in the exposed text.
    if (!te || index != 0 || !te->HasSelection()) return;
    *start = te->ToAccessible(std::min(te->Caret(), te->Anchor()));
    *end = te->ToAccessible(std::max(te->Caret(), te->Anchor()));
  }
  int selectionCount() const override {
    TextEdit* te = Edit();
    return te && te->HasSelection() ? 1 : 0;
  }
  // Replaces the current selection, since an editor holds just one.
  void addSelection(int start, int end) override { setSelection(0, start, end); }
  void removeSelection(int) override {
    if (TextEdit* te = Edit()) {
      // Caret and anchor at the same place leave no selection and keep the caret where it was.
      te->SetSelection(te->Caret(), te->Caret());
      b_->Changed();
    }
  }
  void setSelection(int, int start, int end) override {
    if (TextEdit* te = Edit()) {
      te->SetSelection(te->FromAccessible(start), te->FromAccessible(end));
      b_->Changed();
    }
  }
  int cursorPosition() const override {
    TextEdit* te = Edit();
    return te ? te->ToAccessible(te->Caret()) : 0;
  }
  void setCursorPosition(int position) override {
    if (TextEdit* te = Edit()) {
      int at = te->FromAccessible(position);
      te->SetSelection(at, at);
      b_->Changed();
    }
  }
  QString text(int start, int end) const override {
    TextEdit* te = Edit();
    if (!te) return QString();
    QString t = te->AccessibleText();
    // start is clamped first, so that the bounds for end are in order, as std::clamp requires. A
    // negative end means the end of the text: with five characters, (3, -1) gives the last two,
    // (2, 99) the last three, and (4, 2) nothing.
    start = std::clamp(start, 0, int(t.size()));
    end = std::clamp(end < 0 ? int(t.size()) : end, start, int(t.size()));
    return t.mid(start, end - start);
  }
  int characterCount() const override {
    TextEdit* te = Edit();
    return te ? int(te->AccessibleText().size()) : 0;
  }
  QRect characterRect(int) const override { return QRect(); }
  // -1 says that no position is known; character geometry is not offered, as with the empty
  // rectangle above.
  int offsetAtPoint(const QPoint&) const override { return -1; }
  void scrollToSubstring(int, int) override {}
  // An empty range and an empty string report no formatting.
  QString attributes(int offset, int* start, int* end) const override {
    *start = *end = offset;
    return QString();
  }

 private:
  AccessBridge* b_;
  uint64_t id_;
  int occurrence_;
};

// The window: its exposed elements are its children.
class RootIface final : public QAccessibleInterface {
 public:
  explicit RootIface(AccessBridge* b) : b_(b) {}
  bool isValid() const override { return true; }
  QObject* object() const override { return b_->Window(); }
  QWindow* window() const override { return b_->Window(); }
  // Null when nothing has the focus or the focused element is not exposed. The occurrence tells
  // apart elements with the same key.
  QAccessibleInterface* focusChild() const override {
    const Element* f = b_->GetEngine().FocusedElement();
    if (!f) return nullptr;
    int i = b_->IndexOf(Access::Id(*f), b_->GetEngine().OccurrenceOf(f));
    return i > 0 ? b_->Node(i) : nullptr;
  }
  QAccessibleInterface* childAt(int x, int y) const override {
    QPoint p = b_->Window()->mapFromGlobal(QPoint(x, y));
    const auto& items = b_->Items();
    // Entry 0 has no element, so the window reads its children from the items directly. The
    // reference survives the calls to Node, because Build returns early while the frame is the
    // same.
    const auto& top = items[0].children;
    for (auto c = top.rbegin(); c != top.rend(); ++c) {
      const NodeLayout& lay = items[size_t(*c)].element->Layout();
      if (lay.rect.Intersect(lay.clip).Contains(Point{float(p.x()), float(p.y())})) return b_->Node(*c);
    }
    return nullptr;
  }
  QAccessibleInterface* parent() const override { return QAccessible::queryAccessibleInterface(qApp); }
  QAccessibleInterface* child(int index) const override {
    const auto& top = b_->Items()[0].children;
    return index >= 0 && index < int(top.size()) ? b_->Node(top[size_t(index)]) : nullptr;
  }
  int childCount() const override { return int(b_->Items()[0].children.size()); }
  int indexOfChild(const QAccessibleInterface* c) const override {
    const auto& top = b_->Items()[0].children;
    for (size_t i = 0; i < top.size(); i++)
      if (b_->Node(top[i]) == c) return int(i);
    return -1;
  }
  QString text(QAccessible::Text t) const override {
    return t == QAccessible::Name ? b_->Window()->title() : QString();
  }
  void setText(QAccessible::Text, const QString&) override {}
  QRect rect() const override { return QRect(b_->Window()->mapToGlobal(QPoint(0, 0)), b_->Window()->size()); }
  QAccessible::Role role() const override { return QAccessible::Window; }
  QAccessible::State state() const override {
    QAccessible::State st;
    st.active = b_->Window()->isActive();
    st.invisible = !b_->Window()->isVisible();
    return st;
  }

 private:
  AccessBridge* b_;
};

// Qt calls this for objects of every kind in the process. Null for anything but a window carrying
// the bridge's property leaves the object to other factories. Qt's cache takes over the new
// interface.
QAccessibleInterface* Factory(const QString&, QObject* obj) {
  if (!obj || !obj->isWindowType()) return nullptr;
  QVariant v = obj->property("vornAccess");
  if (!v.isValid()) return nullptr;
  auto* bridge = static_cast<AccessBridge*>(v.value<void*>());
  return bridge ? new RootIface(bridge) : nullptr;
}

}  // namespace

// An element that is not exposed does not hide its children: Build hangs them on the nearest
// exposed ancestor. Layers are refused first, so even one with a role or label stays out.
bool Exposed(const Element& e) {
  Kind k = Access::GetKind(e);
  if (k == Kind::Layer) return false;
  return e.GetRole() != Role::None || k == Kind::Input || e.IsLink() || !e.GetLabel().empty();
}

// The order decides: a role set by hand wins, and a link that can also be clicked stays a link
// because that is tested before Clickable.
Role ExposedRole(const Element& e) {
  if (e.GetRole() != Role::None) return e.GetRole();
  if (Access::GetKind(e) == Kind::Input) return Role::EditableText;
  if (e.IsLink()) return Role::Link;
  if (e.Clickable()) return Role::Button;
  return Role::Group;
}

std::string ExposedName(const Element& e) {
  // An input returns its label even when empty, so its contents are never taken for its name.
  if (!e.GetLabel().empty() || Access::GetKind(e) == Kind::Input) return e.GetLabel();
  // Controls and texts are named by what they show; containers only by their label.
  switch (ExposedRole(e)) {
    case Role::TabList:
    case Role::RadioGroup:
    case Role::Dialog:
    case Role::Group:
    case Role::Image:
      return std::string();
    default:
      break;
  }
  // A button without a label that shows "Save" is named "Save". A group is left unnamed above,
  // since its name would repeat the texts inside it.
  std::string out;
  CollectText(e, out);
  return out;
}

AccessBridge::AccessBridge(QWindow* window, Engine& engine) : window_(window), engine_(engine) {
  // A static's initializer runs once, so further windows do not install the factory again.
  static const bool installed = [] {
    QAccessible::installFactory(Factory);
    return true;
  }();
  (void)installed;
  // Factory finds the bridge through this property and casts it back to the same type. It must be
  // set before Qt first asks for the window's interface.
  window_->setProperty("vornAccess", QVariant::fromValue(static_cast<void*>(this)));
}

AccessBridge::~AccessBridge() {
  // The interfaces point back to this bridge, so they must not outlive it. Qt's cache owns them
  // after registration, and deleting them by id removes its entry too; a plain delete would leave
  // it dangling.
  for (auto& [key, iface] : nodes_) QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(iface));
}

// Called after an assistive tool has changed something: the engine is marked for a new frame, then
// the owner is told, if it set a callback.
void AccessBridge::Changed() {
  engine_.Invalidate();
  if (onChange) onChange();
}

const std::vector<AccessBridge::Item>& AccessBridge::Items() {
  Build();
  return items_;
}

// Gives -1 for an unknown pair, and never 0, because the window's entry is not put in the index.
int AccessBridge::IndexOf(uint64_t id, int occurrence) {
  Build();
  auto it = index_.find({id, occurrence});
  return it == index_.end() ? -1 : it->second;
}

void AccessBridge::Build() {
  // Makes repeated calls within a frame cheap and keeps references into items_ valid until the
  // frame count moves. The test for empty forces the first build even if the counts happen to
  // agree; afterwards the window's entry is always there.
  if (builtFrame_ == engine_.FrameCount() && !items_.empty()) return;
  builtFrame_ = engine_.FrameCount();
  items_.clear();
  index_.clear();
  items_.push_back(Item{});
  const Tree& tree = engine_.Current();
  // Occurrences of each key in build order, as the engine counts them.
  std::unordered_map<const Element*, int> occ;
  std::unordered_map<uint64_t, int> seen;
  tree.ForEach([&](const Element& e) {
    // The first exposed element with a key gets 0, the next one 1, and so on. This pass runs
    // before the walk because the walk may visit elements in another order.
    if (Exposed(e)) occ[&e] = seen[Access::Id(e)]++;
  });
  // The lambda receives itself as self, since it cannot call itself by name. An element that is
  // not exposed passes its parent's index on: in a group holding a plain box with a button, the
  // button becomes a child of the group.
  auto walk = [&](const Element* e, int parent, auto&& self) -> void {
    int me = parent;
    if (Exposed(*e)) {
      Item it;
      it.element = e;
      it.id = Access::Id(*e);
      it.occurrence = occ[e];
      it.parent = parent;
      me = int(items_.size());
      index_[{it.id, it.occurrence}] = me;
      items_.push_back(std::move(it));
      // The parent is reached by index and only after the push, which may move the vector's
      // contents and would break a reference taken earlier.
      items_[size_t(parent)].children.push_back(me);
    }
    for (const Element* c = e->FirstChild(); c; c = c->Next()) self(c, me, self);
  };
  if (tree.root) walk(tree.root, 0, walk);
  for (const Element* layer : tree.layers) {
    const ElementExtra* x = Access::Extra(*layer);
    // A tooltip is already given as the description of its element, so listing its layer would
    // present it twice. Contents of other layers become children of the window.
    if (x && x->tooltipLayer) continue;
    for (const Element* c = layer->FirstChild(); c; c = c->Next()) walk(c, 0, walk);
  }
}

// Hands out one interface for each key and occurrence and keeps it for later frames, so a tool
// sees the same object as long as the element exists. Any index up to 0 means the window.
QAccessibleInterface* AccessBridge::Node(int item) {
  if (item <= 0) return QAccessible::queryAccessibleInterface(window_);
  const Item& it = Items()[size_t(item)];
  auto key = std::make_pair(it.id, it.occurrence);
  auto found = nodes_.find(key);
  if (found != nodes_.end()) return found->second;
  auto* node = new NodeIface(this, it.id, it.occurrence);
  // Gives the interface an id and puts it into Qt's cache, which the deletions by id rely on.
  QAccessible::registerAccessibleInterface(node);
  nodes_.emplace(key, node);
  return node;
}

// Meant to run once a frame is complete, since it compares the engine's current tree with what
// seen_ kept from the last comparison.
void AccessBridge::AfterFrame() {
  bool active = QAccessible::isActive();
  // Names and texts are not gathered when nobody listens. An observer gets its lines even while no
  // assistive tool is active; Qt events need an active one.
  if (active || observer_) {
    Build();
    auto nameOf = [](const Element* e) { return ExposedName(*e); };
    // Focus.
    if (engine_.FocusSerial() != focusSerial_) {
      // Stored before the lookup, so a focus change is handled once, even if the element turns out
      // not to be exposed.
      focusSerial_ = engine_.FocusSerial();
      const Element* f = engine_.FocusedElement();
      int i = f ? IndexOf(Access::Id(*f), engine_.OccurrenceOf(f)) : -1;
      if (i > 0) {
        QAccessibleInterface* node = Node(i);
        if (active) {
          QAccessibleEvent ev(node, QAccessible::Focus);
          QAccessible::updateAccessibility(&ev);
        }
        if (observer_) observer_("focus " + nameOf(f));
      }
    }
    // States, names and texts that changed since the last frame.
    std::map<std::pair<uint64_t, int>, Seen> now;
    // The window's entry is not counted in seen_, hence the minus one. A different count reveals
    // elements that came or went; if one went and another came, the count is equal, but the
    // unknown key below sets the flag.
    bool reordered = items_.size() - 1 != seen_.size();
    for (size_t i = 1; i < items_.size(); i++) {
      const Item& it = items_[i];
      const Element* e = it.element;
      Seen s;
      s.name = nameOf(e);
      // -1 stands for no on/off state, 0 for off and 1 for on, so gaining or losing the state
      // counts as a change too.
      s.checked = e->GetChecked() ? int(*e->GetChecked()) : -1;
      s.disabled = e->GetDisabled();
      // Other elements keep an empty value and so never report a text change.
      if (Access::GetKind(*e) == Kind::Input)
        if (TextEdit* te = engine_.EditOf(e)) s.value = te->AccessibleText();
      auto key = std::make_pair(it.id, it.occurrence);
      auto old = seen_.find(key);
      if (old == seen_.end()) {
        reordered = true;
      } else {
        const Seen& o = old->second;
        if (o.checked != s.checked || o.disabled != s.disabled) {
          QAccessible::State changed;
          // These bits say which states changed, not their new values; a tool reads those through
          // state().
          changed.checked = o.checked != s.checked;
          changed.disabled = o.disabled != s.disabled;
          if (active) {
            QAccessibleStateChangeEvent ev(Node(int(i)), changed);
            QAccessible::updateAccessibility(&ev);
          }
          if (observer_) {
            if (o.checked != s.checked) observer_("state " + s.name + (s.checked == 1 ? " checked" : " unchecked"));
            if (o.disabled != s.disabled) observer_("state " + s.name + (s.disabled ? " disabled" : " enabled"));
          }
        }
        if (o.name != s.name) {
          if (active) {
            QAccessibleEvent ev(Node(int(i)), QAccessible::NameChanged);
            QAccessible::updateAccessibility(&ev);
          }
          if (observer_) observer_("name " + o.name + " -> " + s.name);
        }
        if (o.value != s.value) {
          if (active) {
            // The whole text is reported as replaced at position 0, without looking for the part
            // that differs: typing "c" after "ab" sends "ab" as removed and "abc" as inserted.
            QAccessibleTextUpdateEvent ev(Node(int(i)), 0, o.value, s.value);
            QAccessible::updateAccessibility(&ev);
          }
          if (observer_) observer_("text " + s.name + " " + s.value.toStdString());
        }
      }
      now.emplace(key, std::move(s));
    }
    // On the first run seen_ is empty and every element is new, which is no reordering. Otherwise
    // one event on the window covers all changes in the tree.
    if (reordered && !seen_.empty() && active) {
      QAccessibleEvent ev(window_, QAccessible::ObjectReorder);
      QAccessible::updateAccessibility(&ev);
    }
    // The old map is replaced as a whole, so elements that are gone drop out with it.
    seen_ = std::move(now);
  }
  // Interfaces of elements that are gone.
  if (!nodes_.empty()) {
    // Needed here as well, because the block above is skipped when nobody listens, while
    // interfaces handed out earlier still have to be cleared away.
    Build();
    for (auto it = nodes_.begin(); it != nodes_.end();) {
      if (index_.count(it->first)) {
        ++it;
        continue;
      }
      QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(it->second));
      // erase returns the next entry, so the loop goes on without using the removed one.
      it = nodes_.erase(it);
    }
  }
}

}  // namespace ui::detail
