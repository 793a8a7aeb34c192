#include "toolkit/testing/harness.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>
#include <QWindow>
#include <cmath>
#include <cstdio>
#include <filesystem>

#include "internal/format.h"
#include "toolkit/engine.h"
#include "toolkit/picture.h"

// Leak reports from system libraries that tests with a real window cannot avoid (not our memory):
// fontconfig keeps pattern caches it never frees. Read by LeakSanitizer in sanitizer builds.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

namespace ui::testing {

void EnsureApplication() {
  if (QCoreApplication::instance()) return;
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  static int argc = 1;
  static char name[] = "vorn-harness";
  static char* argv[] = {name, nullptr};
  // Lives for the whole process: Qt does not like a second application object.
  new QGuiApplication(argc, argv);
}

struct Harness::Impl {
  Options options;
  Time now;
  std::unique_ptr<Window> window;
  Qt::MouseButtons buttons = Qt::NoButton;

  detail::Engine& Engine() { return window->EngineRef(); }
  QWindow* Q() { return static_cast<QWindow*>(window->QtWindow()); }

  QImage RenderImage(float dpr) {
    detail::Engine& e = Engine();
    const detail::WindowMetrics& m = e.Metrics();
    QImage img(std::max(1, int(std::lround(m.size.w * dpr))), std::max(1, int(std::lround(m.size.h * dpr))),
               QImage::Format_ARGB32_Premultiplied);
    img.setDevicePixelRatio(dpr);
    img.fill(Qt::transparent);
    {
      QPainter p(&img);
      e.Paint(p, dpr);
    }
    return img;
  }

  Found Describe(const Element* e) {
    Found f;
    if (!e) return f;
    f.element = e;
    f.key = e->Key();
    const detail::NodeLayout& lay = e->Layout();
    f.rect = lay.rect;
    const Style& s = e->GetStyle();
    f.background = s.background;
    if (lay.text) {
      f.textColor = lay.text->color;
      f.fontSize = lay.text->size;
      f.weight = lay.text->weight;
    }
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
    f.visible = !lay.rect.Intersect(lay.clip).Empty();
    return f;
  }

  template <typename P>
  const Element* First(P&& pred, int occurrence = 0) {
    const Element* hit = nullptr;
    int n = 0;
    Engine().Current().ForEach([&](const Element& e) {
      if (hit || !pred(e)) return;
      if (n++ == occurrence) hit = &e;
    });
    return hit;
  }

  void Mouse(QEvent::Type type, Point p, Qt::MouseButton button) {
    QWindow* w = Q();
    QPointF local(p.x, p.y);
    if (type == QEvent::MouseButtonPress) buttons |= button;
    if (type == QEvent::MouseButtonRelease) buttons &= ~Qt::MouseButtons(button);
    QMouseEvent ev(type, local, w->mapToGlobal(local), button, buttons, Qt::NoModifier);
    QCoreApplication::sendEvent(w, &ev);
  }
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
  Impl* raw = &m;
  wo.clock = [raw] { return raw->now; };
  m.window = std::make_unique<Window>(std::move(view), std::move(wo));
  m.Engine().SetSystemDark(m.options.systemDark);
  m.window->Show();
  QCoreApplication::processEvents();
  m.Engine().SetSystemDark(m.options.systemDark);
  Frame();
}

Harness::~Harness() = default;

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
  for (int i = 0; i < 16; i++) {
    auto next = e.NextFrameAt();
    bool due = next && *next <= impl_->now;
    if (!e.Dirty() && !due) break;
    e.Frame();
  }
}

void Harness::Resize(float width, float height) {
  impl_->window->SetContentSize(width, height);
  QCoreApplication::processEvents();
  Frame();
}

uint64_t Harness::Frames() const { return impl_->Engine().FrameCount(); }

Found Harness::Find(std::string_view key, int occurrence) const {
  return impl_->Describe(impl_->First([&](const Element& e) { return e.Key() == key; }, occurrence));
}

Found Harness::FindByLabel(std::string_view label) const {
  return impl_->Describe(impl_->First([&](const Element& e) { return e.GetLabel() == label; }));
}

Found Harness::FindByRole(Role role, std::string_view label) const {
  return impl_->Describe(
      impl_->First([&](const Element& e) { return e.GetRole() == role && (label.empty() || e.GetLabel() == label); }));
}

Found Harness::FindByText(std::string_view text) const {
  return impl_->Describe(impl_->First([&](const Element& e) {
    return detail::Access::GetKind(e) == detail::Kind::Text && (e.Text() == text || (e.Layout().block && e.Layout().block->shown == text));
  }));
}

int Harness::Count(std::string_view key) const {
  int n = 0;
  impl_->Engine().Current().ForEach([&](const Element& e) { n += e.Key() == key; });
  return n;
}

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

void Harness::Press(Point p) {
  impl_->Mouse(QEvent::MouseMove, p, Qt::NoButton);
  impl_->Mouse(QEvent::MouseButtonPress, p, Qt::LeftButton);
  Settle();
}

void Harness::Release(Point p) {
  impl_->Mouse(QEvent::MouseMove, p, Qt::NoButton);
  impl_->Mouse(QEvent::MouseButtonRelease, p, Qt::LeftButton);
  Settle();
}

void Harness::ClickAt(Point p) {
  Press(p);
  Release(p);
}

void Harness::Click(std::string_view key, int occurrence) { ClickAt(CenterOf(key, occurrence)); }

void Harness::ScrollAt(Point p, float dy) {
  QWindow* w = impl_->Q();
  QPointF local(p.x, p.y);
  int px = int(std::lround(-dy * impl_->options.zoom));
  QWheelEvent ev(local, w->mapToGlobal(local), QPoint(0, px), QPoint(0, 0), impl_->buttons, Qt::NoModifier,
                 Qt::NoScrollPhase, false);
  QCoreApplication::sendEvent(w, &ev);
  Settle();
}

void Harness::Scroll(std::string_view key, float dy) { ScrollAt(CenterOf(key, 0), dy); }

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

Cursor Harness::CurrentCursor() const { return impl_->Engine().CursorNow(); }
int Harness::WindowMoves() const { return impl_->window->WindowMoveRequests(); }

Time Harness::Now() const { return impl_->now; }

void Harness::Advance(std::chrono::nanoseconds d) {
  Time target = impl_->now + std::chrono::duration_cast<Time::duration>(d);
  detail::Engine& e = impl_->Engine();
  for (int i = 0; i < 100000; i++) {
    auto next = e.NextFrameAt();
    if (!next || *next > target) break;
    if (*next > impl_->now) impl_->now = *next;
    e.Frame();
  }
  impl_->now = target;
  Settle();
}

void Harness::RunPosted() {
  QCoreApplication::processEvents();
  QCoreApplication::sendPostedEvents();
  Settle();
}

Bitmap Harness::Render(float pixelRatio) const {
  QImage img = impl_->RenderImage(pixelRatio);
  img.setDevicePixelRatio(1);
  return detail::PictureAccess::Make(std::move(img));
}

Color Harness::PixelAt(Point p) const {
  QImage img = impl_->RenderImage(1);
  QColor c = img.pixelColor(int(p.x), int(p.y));
  return Color(uint8_t(c.red()), uint8_t(c.green()), uint8_t(c.blue()), uint8_t(c.alpha()));
}

internal::Result<void> Harness::SavePng(const std::string& path, float pixelRatio, Rect crop) const {
  QImage img = impl_->RenderImage(pixelRatio);
  img.setDevicePixelRatio(1);
  if (!crop.Empty())
    img = img.copy(QRectF(crop.x * pixelRatio, crop.y * pixelRatio, crop.w * pixelRatio, crop.h * pixelRatio).toRect());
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

}  // namespace ui::testing
