#pragma once
// The main window and its tray icon: the one frameless window showing the screens' model, the rules
// that decide whether closing it hides it or quits, and the tray icon that mirrors the connection.
// Everything here runs on the UI thread unless a function says otherwise.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "backend/backend.h"
#include "gui/model/model.h"
#include "host/prefs.h"
#include "toolkit/window.h"

class QObject;
class QTimer;
class QMenu;
class QSystemTrayIcon;

namespace host {

// Zoom and content size for a display's work area (device-independent pixels).
struct WindowLayout {
  float zoom = 0;
  int width = 0, height = 0;    // ceil(1200 × zoom) × ceil(840 × zoom)
  int buttonX = 0, buttonY = 0;  // where system window buttons would sit (none on a frameless window)
};
// z = 0.8333333 × max(0.8, min(1, (W − 40) / 1000, (H − 40) / 700)) in 32-bit floating point;
// 0.8333333 when W or H is not positive.
float windowZoom(float workWidth, float workHeight);
WindowLayout windowLayout(float zoom);

// What createWindow needs from the rest of the host.
struct WindowSetup {
  Prefs prefs;                            // a copy taken under the host's lock
  std::shared_ptr<backend::Backend> backend;  // the host object
  // The window's content: the model's root view (the host passes gui::rootView).
  std::function<void(gui::Model&, ui::Context&)> view;
  bool startedAtLogin = false;             // the start-at-login marker was on the command line
  std::function<bool()> openAtLoginOn;     // start at login is enabled; asked only when "auto_connect"
  std::function<void()> registerSupport;   // the support page's private scheme
  std::function<void()> cleanOldUserData;  // background, then helperAtStart
  std::function<void()> helperAtStart;
  // Where the window's place is remembered (an INI file, group "main"); empty: not remembered.
  std::string statePath;
  // Tests replace these.
  std::optional<bool> trayAvailable;  // empty: QSystemTrayIcon::isSystemTrayAvailable()
  std::function<void()> quit;         // ends the event loop; empty: ui::App::Quit
  std::function<ui::Rect()> workArea;  // of the display that holds the window; empty: asks Qt
};

// One entry of the tray menu.
struct TrayEntry {
  bool separator = false;
  std::string text;
  bool enabled = false;
  std::function<void()> action;  // empty: none
};

class MainWindow {
 public:
  ~MainWindow();
  MainWindow(const MainWindow&) = delete;
  MainWindow& operator=(const MainWindow&) = delete;

  std::shared_ptr<gui::Model> model() const { return model_; }
  ui::Window& window() { return *win_; }
  float zoom() const { return zoom_; }
  bool quitting() const { return quitting_; }
  bool startedAtLogin() const { return startedAtLogin_; }

  // Shows the window and gives it the focus, queued onto the UI thread; any thread.
  void showWindow();
  // Zoom and content size for the display that now holds the window.
  void fitWindow();
  // The tray switch of the settings.
  void setTray(bool on);
  bool hasTray() const { return tray_ != nullptr; }
  QSystemTrayIcon* tray() const { return tray_.get(); }
  QMenu* trayQMenu() const { return menu_.get(); }
  // The model's state hook: picture, tooltip and menu of the tray.
  void trayStateChanged(gui::ConnState state);
  gui::ConnState trayState() const { return trayState_; }
  // The six entries for the current trayState.
  std::vector<TrayEntry> trayMenu();
  // The tray's connect/disconnect entry, through the model's Post.
  void trayToggle();
  // Close request of the window (its own close button or the system).
  void closeRequested();
  // Asks the application to quit, queued onto the UI loop.
  void quit();
  // After the event loop ended: the window's place is saved and the tray goes.
  void willQuit();
  // Writes the window's place now (it is also written shortly after each move).
  void saveState();

 private:
  friend std::unique_ptr<MainWindow> createWindow(WindowSetup setup);
  MainWindow() = default;
  bool createTray();
  void destroyTray();
  void fillMenu();
  void later(std::function<void()> f);
  ui::Rect currentWorkArea() const;
  void restoreState();

  WindowSetup setup_;
  std::shared_ptr<gui::Model> model_;
  std::unique_ptr<ui::Window> win_;
  float zoom_ = 0;
  std::unique_ptr<QObject> guard_;  // queued work dies with the window
  std::unique_ptr<QTimer> saveTimer_;
  std::unique_ptr<QSystemTrayIcon> tray_;
  std::unique_ptr<QMenu> menu_;
  gui::ConnState trayState_ = gui::ConnState::Disconnected;
  bool quitting_ = false;
  bool trayOn_ = false;  // the last setTray
  bool startedAtLogin_ = false;
};

// The main window, model and tray, in the order the host needs them; once, on the UI thread, when the
// application is ready. The tray needs a QApplication (QtWidgets); with only a QGuiApplication, or
// without a system tray, there is none and closing the window quits.
std::unique_ptr<MainWindow> createWindow(WindowSetup setup);

}  // namespace host
