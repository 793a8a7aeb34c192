/*
 * Keeps the main window's tray icon, tooltip and context menu in step with the connection state.
 * setTray switches the icon on or off, and trayStateChanged records each new state even while
 * there is no icon, so one created later starts out right. The menu is described as plain entries
 * by trayMenu, and fillMenu turns them into Qt actions, both on a state change and just before the
 * menu opens.
 */
#include "host/tray.h"

#include <QApplication>
#include <QBuffer>
#include <QIcon>
#include <QImage>
#include <QImageReader>
#include <QMenu>
#include <QPixmap>
#include <QSystemTrayIcon>

#include "gui/kit/embedded.h"
#include "host/appconfig.h"
#include "host/window.h"

namespace host {

// Only Connected has its own picture; connecting and disconnecting share the idle one.
std::string_view trayIconPath(gui::ConnState state) {
  return state == gui::ConnState::Connected ? "assets/tray/connected.png" : "assets/tray/idle.png";
}

std::string trayTitle(gui::ConnState state) { return appConfig().ProductName + " · " + gui::String(state); }

namespace {

// If the file is missing or can't be decoded, img stays null and the result is an empty icon
// rather than an error.
QIcon trayPicture(gui::ConnState state) {
  auto bytes = gui::embeddedFile(trayIconPath(state));
  QImage img;
  if (bytes) {
    // fromRawData doesn't copy, so bytes must outlive data and the reader. Decoding ends within
    // this block, and img holds its own pixels.
    QByteArray data = QByteArray::fromRawData(bytes->data(), qsizetype(bytes->size()));
    QBuffer buf(&data);
    buf.open(QIODevice::ReadOnly);
    // Qt's own PNG decoder only: with guessing on, even a named format loads every image plugin.
    QImageReader reader(&buf, "png");
    reader.setAutoDetectImageFormat(false);
    img = reader.read();
  }
  return QIcon(QPixmap::fromImage(img));
}

}  // namespace

// Returns true if the icon exists already or was made now, and false, with nothing created, where
// a tray can't be used.
bool MainWindow::createTray() {
  if (tray_) return true;
  // QSystemTrayIcon and its menu are widgets: they need a QApplication and a system tray.
  bool available = setup_.trayAvailable ? *setup_.trayAvailable : QSystemTrayIcon::isSystemTrayAvailable();
  if (!available || !qobject_cast<QApplication*>(QCoreApplication::instance())) {
    // The cause would go to the host's log, which records nothing.
    return false;
  }
  tray_ = std::make_unique<QSystemTrayIcon>();
  tray_->setObjectName(QString::fromStdString(appConfig().Slug));
  // Starts with the disconnected look whatever trayState_ says; setTray applies the recorded state
  // straight after.
  tray_->setIcon(trayPicture(gui::ConnState::Disconnected));
  tray_->setToolTip(QString::fromStdString(trayTitle(gui::ConnState::Disconnected)));
  menu_ = std::make_unique<QMenu>();
  fillMenu();
  // Filled again before each pop-up, so it always shows the current state.
  QObject::connect(menu_.get(), &QMenu::aboutToShow, guard_.get(), [this] { fillMenu(); });
  tray_->setContextMenu(menu_.get());
  QObject::connect(tray_.get(), &QSystemTrayIcon::activated, guard_.get(),
                   [this](QSystemTrayIcon::ActivationReason why) {
                     // Trigger is a plain click. The context menu opens through setContextMenu and
                     // needs no handling here.
                     if (why == QSystemTrayIcon::Trigger) showWindow();
                   });
  tray_->show();
  return true;
}

void MainWindow::destroyTray() {
  if (tray_) tray_->hide();
  // The icon goes before the menu because it holds a plain pointer to it: setContextMenu doesn't
  // take ownership.
  tray_.reset();
  menu_.reset();
}

// Builds a fresh list from trayState_ on each call. The toggle entry is disabled while the state
// is busy, when its text only reports progress.
std::vector<TrayEntry> MainWindow::trayMenu() {
  using gui::ConnState;
  ConnState s = trayState_;
  std::string toggle = s == ConnState::Connected     ? "断开连接"
                       : s == ConnState::Connecting  ? "正在连接…"
                       : s == ConnState::Disconnecting ? "正在断开…"
                                                       : "一键连接";
  return {
      {.separator = false, .text = trayTitle(s), .enabled = false, .action = {}},
      {.separator = true, .text = {}, .enabled = false, .action = {}},
      {.separator = false, .text = "显示主窗口", .enabled = true, .action = [this] { showWindow(); }},
      {.separator = false, .text = toggle, .enabled = !gui::busy(s), .action = [this] { trayToggle(); }},
      {.separator = true, .text = {}, .enabled = false, .action = {}},
      {.separator = false, .text = "退出" + appConfig().ProductName, .enabled = true, .action = [this] { quit(); }},
  };
}

void MainWindow::fillMenu() {
  if (!menu_) return;
  // Clearing also deletes the old actions, as the menu owns them, and their connections go with
  // them.
  menu_->clear();
  for (TrayEntry& e : trayMenu()) {
    if (e.separator) {
      menu_->addSeparator();
      continue;
    }
    QAction* a = menu_->addAction(QString::fromStdString(e.text));
    a->setEnabled(e.enabled);
    // The callback can be moved out because trayMenu returned a temporary list that nobody else
    // uses.
    if (e.action) QObject::connect(a, &QAction::triggered, menu_.get(), [f = std::move(e.action)] { f(); });
  }
}

void MainWindow::trayStateChanged(gui::ConnState state) {
  trayState_ = state;
  // The state is stored before this check, so changes made while the tray is off are not lost.
  if (!tray_) return;
  tray_->setIcon(trayPicture(state));
  tray_->setToolTip(QString::fromStdString(trayTitle(state)));
  fillMenu();
}

// Turning on acts at once, turning off is deferred. With off then on in quick succession, the
// deferred step finds trayOn_ true and does nothing.
void MainWindow::setTray(bool on) {
  trayOn_ = on;
  if (on) {
    if (!tray_ && createTray()) trayStateChanged(trayState_);
    return;
  }
  // Switched on again before this runs: the icon stays.
  later([this] {
    if (!trayOn_) destroyTray();
  });
}

}  // namespace host
