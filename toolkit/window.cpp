#include "toolkit/window.h"

#include <QCloseEvent>
#include <QCursor>
#include <QGuiApplication>
#include <QIcon>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QRasterWindow>
#include <QScreen>
#include <QTimer>
#include <QWheelEvent>
#include <chrono>

#include "toolkit/engine.h"
#include "toolkit/picture.h"
#include "toolkit/sysdark.h"

namespace ui {

namespace {

// A magnifier with a plus or minus, drawn once: Qt has no zoom cursors.
QCursor ZoomCursor(bool in) {
  QPixmap pm(32, 32);
  pm.fill(Qt::transparent);
  {
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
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
  return QCursor(pm, 12, 12);
}

QCursor ToQt(Cursor c) {
  switch (c) {
    case Cursor::Hand: return QCursor(Qt::PointingHandCursor);
    case Cursor::Busy: return QCursor(Qt::BusyCursor);
    case Cursor::Text: return QCursor(Qt::IBeamCursor);
    case Cursor::ZoomIn: {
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

}  // namespace

struct Window::Impl : std::enable_shared_from_this<Window::Impl> {
  detail::Engine engine;
  WindowOptions options;
  std::unique_ptr<NativeWindow> win;
  QTimer timer;
  std::function<void()> onClose, onDisplay;
  Cursor shownCursor = Cursor::Arrow;
  int moveRequests = 0;

  Impl(View view, WindowOptions opts) : engine(std::move(view), opts.clock), options(std::move(opts)) {}

  void Schedule();
  void Redraw();
  void AfterInput();
  void Metrics();
  QMetaObject::Connection screenDpi, screenGeometry;
  void WatchScreen();
  void DisplayChanged() {
    WatchScreen();
    Metrics();
    if (onDisplay) onDisplay();
    Redraw();
  }
};

namespace {

class NativeWindow final : public QRasterWindow {
 public:
  explicit NativeWindow(Window::Impl* impl) : impl_(impl) {}

 protected:
  void paintEvent(QPaintEvent*) override {
    // A late paint request of a window that was hidden meanwhile builds nothing.
    if (!isVisible() || (windowStates() & Qt::WindowMinimized)) return;
    impl_->Metrics();
    detail::Engine& e = impl_->engine;
    bool due = false;
    if (auto next = e.NextFrameAt()) due = *next <= e.Now();
    if (!impl_->options.driven && (e.FrameCount() == 0 || e.Dirty() || due)) e.Frame();
    QPainter p(this);
    e.Paint(p);
    p.end();
    impl_->AfterInput();
    impl_->Schedule();
  }

  void mousePressEvent(QMouseEvent* ev) override {
    if (ev->button() != Qt::LeftButton) return;
    auto out = impl_->engine.Press(Point{float(ev->position().x()), float(ev->position().y())});
    if (out.startWindowMove) {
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
  void mouseMoveEvent(QMouseEvent* ev) override {
    impl_->engine.Move(Point{float(ev->position().x()), float(ev->position().y())});
    impl_->AfterInput();
  }
  void wheelEvent(QWheelEvent* ev) override {
    // Positive angles roll away from the user: towards the top of the content.
    float z = impl_->engine.ZoomValue();
    float dy = !ev->pixelDelta().isNull() ? -float(ev->pixelDelta().y()) : -float(ev->angleDelta().y()) / 120.0f * 48 * z;
    impl_->engine.Wheel(Point{float(ev->position().x()), float(ev->position().y())}, dy);
    impl_->AfterInput();
  }
  void closeEvent(QCloseEvent* ev) override {
    if (impl_->onClose) {
      ev->ignore();
      impl_->onClose();
    } else {
      ev->accept();
    }
  }
  void exposeEvent(QExposeEvent* ev) override {
    QRasterWindow::exposeEvent(ev);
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
        impl_->engine.SetSystemDark(detail::SystemPrefersDark());
        impl_->Redraw();
        break;
      default:
        break;
    }
    return QRasterWindow::event(ev);
  }

 private:
  Window::Impl* impl_;
};

}  // namespace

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
  QObject::disconnect(screenDpi);
  QObject::disconnect(screenGeometry);
  QScreen* s = win->screen();
  if (!s) return;
  auto changed = [this] {
    Metrics();
    if (onDisplay) onDisplay();
    Redraw();
  };
  screenDpi = QObject::connect(s, &QScreen::logicalDotsPerInchChanged, win.get(), changed);
  screenGeometry = QObject::connect(s, &QScreen::geometryChanged, win.get(), changed);
}

void Window::Impl::Schedule() {
  timer.stop();
  if (options.driven || !win->isVisible() || (win->windowStates() & Qt::WindowMinimized)) return;
  if (engine.Dirty()) {
    win->update();
    return;
  }
  auto next = engine.NextFrameAt();
  if (!next) return;
  auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(*next - engine.Now()).count();
  timer.start(int(std::clamp<int64_t>(wait, 0, 24 * 3600 * 1000)));
}

void Window::Impl::Redraw() {
  engine.Invalidate();
  if (options.driven || !win->isVisible() || (win->windowStates() & Qt::WindowMinimized)) return;
  win->update();
}

void Window::Impl::AfterInput() {
  Cursor c = engine.CursorNow();
  if (c != shownCursor) {
    shownCursor = c;
    win->setCursor(ToQt(c));
  }
  if (engine.Dirty()) Redraw();
}

// ---- App ----

App::App(int& argc, char** argv) {
  if (!QCoreApplication::instance()) {
    new QGuiApplication(argc, argv);
    owned_ = true;
  }
}

App::~App() {
  if (owned_) delete QCoreApplication::instance();
}

int App::Run() { return QCoreApplication::exec(); }
void App::Quit() { QCoreApplication::quit(); }

void App::Post(std::function<void()> f) {
  QCoreApplication* app = QCoreApplication::instance();
  if (!app) return;
  QMetaObject::invokeMethod(app, [f = std::move(f)] { f(); }, Qt::QueuedConnection);
}

bool App::SystemDark() { return detail::SystemPrefersDark(); }

// ---- Window ----

Window::Window(View view, WindowOptions options) : impl_(std::make_shared<Impl>(std::move(view), std::move(options))) {
  Impl& m = *impl_;
  if (m.options.theme.background != m.options.background) m.options.theme.background = m.options.background;
  m.engine.SetTheme(m.options.theme);
  m.engine.SetZoom(m.options.zoom);
  m.engine.SetSystemDark(detail::SystemPrefersDark());
  m.win = std::make_unique<NativeWindow>(&m);
  Qt::WindowFlags flags = Qt::Window;
  if (m.options.frameless) flags |= Qt::FramelessWindowHint;
  m.win->setFlags(flags);
  m.win->setTitle(QString::fromStdString(m.options.title));
  m.win->resize(int(std::lround(m.options.width)), int(std::lround(m.options.height)));
  m.win->setMouseGrabEnabled(false);
  m.timer.setSingleShot(true);
  m.timer.setTimerType(Qt::PreciseTimer);
  QObject::connect(&m.timer, &QTimer::timeout, m.win.get(), [&m] { m.Redraw(); });
  auto display = [&m] { m.DisplayChanged(); };
  QObject::connect(m.win.get(), &QWindow::screenChanged, m.win.get(), display);
  if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
    QObject::connect(app, &QGuiApplication::screenAdded, m.win.get(), display);
    QObject::connect(app, &QGuiApplication::screenRemoved, m.win.get(), display);
    QObject::connect(app, &QGuiApplication::primaryScreenChanged, m.win.get(), display);
  }
  m.WatchScreen();
  m.Metrics();
}

Window::~Window() {
  impl_->timer.stop();
  impl_->win.reset();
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
  w->raise();
  w->requestActivate();
  impl_->Redraw();
}
bool Window::Visible() const { return impl_->win->isVisible(); }
bool Window::Minimized() const { return impl_->win->windowStates() & Qt::WindowMinimized; }

void Window::SetTitle(const std::string& title) { impl_->win->setTitle(QString::fromStdString(title)); }

void Window::SetIcon(const Bitmap& icon) {
  if (const QImage* img = detail::PictureAccess::Image(icon)) impl_->win->setIcon(QIcon(QPixmap::fromImage(*img)));
}

void Window::SetContentSize(float width, float height) {
  impl_->win->resize(int(std::lround(width)), int(std::lround(height)));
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
  std::weak_ptr<Impl> weak = impl_;
  return [weak](std::function<void()> f) {
    App::Post([weak, f = std::move(f)] {
      f();
      if (auto impl = weak.lock()) impl->Redraw();
    });
  };
}

void Window::OnCloseRequest(std::function<void()> f) { impl_->onClose = std::move(f); }
void Window::OnDisplayChange(std::function<void()> f) { impl_->onDisplay = std::move(f); }
uintptr_t Window::NativeId() const { return uintptr_t(impl_->win->winId()); }
uint64_t Window::FrameCount() const { return impl_->engine.FrameCount(); }
detail::Engine& Window::EngineRef() { return impl_->engine; }
void* Window::QtWindow() const { return impl_->win.get(); }
int Window::WindowMoveRequests() const { return impl_->moveRequests; }

}  // namespace ui
