#include "host/window.h"

#include <QGuiApplication>
#include <QObject>
#include <QScreen>
#include <QSettings>
#include <QTimer>
#include <QWindow>
#include <algorithm>
#include <cmath>
#include <thread>

#include <QMenu>
#include <QSystemTrayIcon>

#include "gui/kit/embedded.h"
#include "gui/kit/resources.h"
#include "gui/task.h"
#include "host/appconfig.h"
#include "host/desktop.h"

namespace host {

float windowZoom(float w, float h) {
  const float base = 0.8333333f;
  if (!(w > 0) || !(h > 0)) return base;
  float scale = std::min({1.0f, (w - 40) / 1000.0f, (h - 40) / 700.0f});
  return base * std::max(0.8f, scale);
}

WindowLayout windowLayout(float z) {
  WindowLayout l;
  l.zoom = z;
  // The zoom is 32-bit; the sizes are taken from it in 64-bit, so a zoom just above two thirds gives
  // 801 × 561, not 800 × 560.
  double d = z;
  l.width = int(std::ceil(1200 * d));
  l.height = int(std::ceil(840 * d));
  l.buttonX = int(std::lround(20 * d));
  l.buttonY = int(std::lround((52 * d - 14) / 2));
  return l;
}

namespace {

ui::Rect rectOf(const QRect& r) { return {float(r.x()), float(r.y()), float(r.width()), float(r.height())}; }

}  // namespace

MainWindow::~MainWindow() {
  destroyTray();
  if (model_) {
    // The model outlives the window in the host; nothing may reach the window through it then.
    model_->OnStateChange = nullptr;
    model_->CloseWindow = nullptr;
    model_->MinimizeWindow = nullptr;
  }
}

void MainWindow::later(std::function<void()> f) {
  QMetaObject::invokeMethod(guard_.get(), [f = std::move(f)] { f(); }, Qt::QueuedConnection);
}

void MainWindow::showWindow() {
  later([this] { win_->Focus(); });
}

ui::Rect MainWindow::currentWorkArea() const {
  if (setup_.workArea) return setup_.workArea();
  auto* w = static_cast<QWindow*>(win_->QtWindow());
  QRect bounds = w->geometry();
  QScreen* best = nullptr;
  int bestArea = -1;
  for (QScreen* s : QGuiApplication::screens()) {
    QRect in = s->geometry().intersected(bounds);
    int area = in.isEmpty() ? 0 : in.width() * in.height();
    if (area > bestArea) best = s, bestArea = area;
  }
  // No overlap at all: the display nearest to the window, as the window system would pick.
  if (bestArea == 0 && w->screen()) best = w->screen();
  return best ? rectOf(best->availableGeometry()) : ui::Rect{};
}

void MainWindow::fitWindow() {
  if (!win_) return;
  ui::Rect work = currentWorkArea();
  float z = windowZoom(work.w, work.h);
  WindowLayout l = windowLayout(z);
  auto* w = static_cast<QWindow*>(win_->QtWindow());
  if (w->width() != l.width || w->height() != l.height) {
    // Not resizable: minimum and maximum follow the size.
    w->setMinimumSize(QSize(0, 0));
    w->setMaximumSize(QSize(16777215, 16777215));
    win_->SetContentSize(float(l.width), float(l.height));
    w->setMinimumSize(QSize(l.width, l.height));
    w->setMaximumSize(QSize(l.width, l.height));
  }
  if (z != zoom_) {
    zoom_ = z;
    std::weak_ptr<gui::Model> weak = model_;
    later([this, weak, z] {
      if (auto m = weak.lock()) m->Zoom = z;
      win_->SetZoom(z);
      win_->Redraw();
    });
  }
}

void MainWindow::closeRequested() {
  if (quitting_ || tray_) {
    win_->Hide();
    return;
  }
  quit();
}

void MainWindow::quit() {
  later([this] {
    quitting_ = true;  // from here on closing the window really closes it
    win_->Hide();
    if (setup_.quit) setup_.quit();
    else ui::App::Quit();
  });
}

void MainWindow::willQuit() {
  quitting_ = true;
  saveState();
  destroyTray();
}

// The window's place under its state key "main", as the last run left it.
void MainWindow::saveState() {
  if (setup_.statePath.empty() || !win_) return;
  auto* w = static_cast<QWindow*>(win_->QtWindow());
  QSettings st(QString::fromStdString(setup_.statePath), QSettings::IniFormat);
  st.beginGroup("main");
  st.setValue("x", w->x());
  st.setValue("y", w->y());
  st.endGroup();
  st.sync();
}

void MainWindow::restoreState() {
  if (setup_.statePath.empty()) return;
  QSettings st(QString::fromStdString(setup_.statePath), QSettings::IniFormat);
  st.beginGroup("main");
  bool okX = false, okY = false;
  int x = st.value("x").toInt(&okX), y = st.value("y").toInt(&okY);
  if (!okX || !okY) return;
  auto* w = static_cast<QWindow*>(win_->QtWindow());
  // A place on a display that is gone would leave the window out of reach.
  QRect saved(x, y, w->width(), w->height());
  bool held = false;
  for (QScreen* s : QGuiApplication::screens()) held = held || s->availableGeometry().intersects(saved);
  if (!held) return;
  w->setPosition(x, y);
  // The display it lands on decides the size; a place saved on a larger display would then leave the
  // bottom (the connect button) or the right side out of reach, so the whole window goes onto the work
  // area. One larger than the work area keeps its top left corner, where it is dragged, on it.
  fitWindow();
  ui::Rect work = currentWorkArea();
  if (!(work.w > 0) || !(work.h > 0)) return;
  int left = int(work.x), top = int(work.y);
  int nx = std::max(left, std::min(x, left + int(work.w) - w->width()));
  int ny = std::max(top, std::min(y, top + int(work.h) - w->height()));
  if (nx != x || ny != y) w->setPosition(nx, ny);
}

void MainWindow::trayToggle() {
  if (!model_) return;
  std::weak_ptr<gui::Model> weak = model_;
  model_->Post([this, weak] {
    auto m = weak.lock();
    if (!m) return;
    gui::ConnState before = m->State;
    m->toggle();
    // Nothing happened (no node chosen, a dialog or toast explains why): show the reason.
    if (m->State == before) showWindow();
  });
}

std::unique_ptr<MainWindow> createWindow(WindowSetup setup) {
  std::unique_ptr<MainWindow> mw(new MainWindow());
  MainWindow& w = *mw;
  w.guard_ = std::make_unique<QObject>();
  w.setup_ = std::move(setup);
  WindowSetup& setup_ = w.setup_;
  w.startedAtLogin_ = setup_.startedAtLogin;
  const Prefs& p = setup_.prefs;

  // 1-2: the model from the saved preferences.
  std::shared_ptr<gui::Model> m(gui::NewModel(setup_.backend).release());
  m->Kind = p.Kind;
  m->Mode = p.Mode;
  m->AllowIPv6 = p.AllowIPv6;
  m->ShowTray = !p.HideTray;
  m->AutoConnect = p.AutoConnect && setup_.openAtLoginOn && setup_.openAtLoginOn();
  m->NoticeSeen = p.NoticeSeen;
  m->PortWarnOff = p.PortWarnOff;
  m->NoticeOff = p.NoticeOff;
  m->PortSetting = p.ProxyPort;
  m->Selected = p.Selected;
  m->Rules = guiRules(p.Rules);
  m->Imported = guiRules(p.ImportedRules);
  m->ImportedFrom = p.ImportedFrom;
  if (!p.Look.empty()) m->Look = p.Look;
  if (p.Pinned) m->Pinned = *p.Pinned;
  for (const auto& name : p.Favorites) m->Favorites[name] = true;
  for (const auto& [name, remark] : p.DediNames) m->DediNames[name] = remark;
  w.model_ = m;

  // 3: the framework's own widgets (tray menu, dialogs) in the saved look; the screens take it from the
  // model. The background from the first paint on.
  setThemeSource(themeSourceFor(p.Look));
  ui::Color background = ui::Color::Hex(p.Look == "dark" ? 0x13151A : 0xFFFFFF);

  // 4
  if (setup_.registerSupport) setup_.registerSupport();

  // 5: the zoom from the primary display's work area.
  ui::Rect work;
  if (setup_.workArea) work = setup_.workArea();
  else if (QScreen* s = QGuiApplication::primaryScreen()) work = rectOf(s->availableGeometry());
  float z = windowZoom(work.w, work.h);
  m->Zoom = z;
  w.zoom_ = z;
  WindowLayout l = windowLayout(z);

  // 6: the frameless window; the root view draws the title bar and its buttons.
  ui::WindowOptions opts;
  opts.title = appConfig().ProductName;
  opts.width = float(l.width);
  opts.height = float(l.height);
  opts.background = background;
  opts.frameless = true;
  opts.zoom = z;
  auto view = setup_.view;
  gui::Model* raw = m.get();
  w.win_ = std::make_unique<ui::Window>([view, raw](ui::Context& ctx) {
    if (view) view(*raw, ctx);
  }, opts);
  auto* qw = static_cast<QWindow*>(w.win_->QtWindow());
  qw->setMinimumSize(QSize(l.width, l.height));
  qw->setMaximumSize(QSize(l.width, l.height));
  qw->setFlag(Qt::WindowMaximizeButtonHint, false);
  // The icon start-up has decoded already: Qt's own decoder, asked to guess the format, would load
  // every image-format plugin with its libraries first.
  w.win_->SetIcon(gui::appPicture());
  // Closing is decided by the rules below, never by Qt's last-window rule.
  if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) app->setQuitOnLastWindowClosed(false);

  // 7: the model's host callbacks.
  m->Post = w.win_->Poster();
  MainWindow* self = &w;
  m->CloseWindow = [self] { self->closeRequested(); };
  m->MinimizeWindow = [self] { self->win_->Minimize(); };

  w.restoreState();

  // 8
  w.fitWindow();
  w.win_->OnDisplayChange([self] { self->fitWindow(); });
  // Each move: the zoom for the display it is on, and the place saved once the move has settled.
  w.saveTimer_ = std::make_unique<QTimer>();
  w.saveTimer_->setSingleShot(true);
  w.saveTimer_->setInterval(500);
  QObject::connect(w.saveTimer_.get(), &QTimer::timeout, w.guard_.get(), [self] { self->saveState(); });
  auto moved = [self] {
    self->fitWindow();
    self->saveTimer_->start();
  };
  QObject::connect(qw, &QWindow::xChanged, w.guard_.get(), moved);
  QObject::connect(qw, &QWindow::yChanged, w.guard_.get(), moved);

  // 9: quit hooks, the tray, the state hook, the close rule.
  if (auto* app = QCoreApplication::instance())
    QObject::connect(app, &QCoreApplication::aboutToQuit, w.guard_.get(), [self] { self->willQuit(); });
  w.trayOn_ = !p.HideTray;
  if (w.trayOn_) w.createTray();
  m->OnStateChange = [self](gui::ConnState s) { self->trayStateChanged(s); };
  w.win_->OnCloseRequest([self] { self->closeRequested(); });

  // Shown unless started at login with a tray icon to reach it by: with the tray switched on but no
  // system tray to hold it, a hidden window could not be reached at all.
  if (!(w.startedAtLogin_ && w.hasTray())) w.win_->Show();

  // 10
  auto clean = setup_.cleanOldUserData;
  auto helper = setup_.helperAtStart;
  if (clean || helper) {
    gui::spawn([clean, helper] {
      if (clean) clean();
      if (helper) helper();
    });
  }
  return mw;
}

}  // namespace host
