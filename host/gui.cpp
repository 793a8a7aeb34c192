#include "host/gui.h"

#ifndef _WIN32
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <QSocketNotifier>
#endif

#include <array>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <functional>

#include <QApplication>
#include <QLocale>
#include <QSessionManager>
#include <QWindow>

#include "gui/kit/resources.h"
#include "gui/task.h"
#include "gui/shell/view.h"
#include "host/appconfig.h"
#include "host/autostart.h"
#include "host/desktop.h"
#include "host/olddata.h"
#include "host/window.h"
#include "toolkit/window.h"

namespace host {

namespace {

#ifndef _WIN32
// The write end of the pipe that SIGTERM, SIGINT and SIGHUP become; -1 while none is installed.
std::atomic<int> signalPipe{-1};

void onTerminate(int) {
  int saved = errno;
  char b = 1;
  if (int fd = signalPipe.load(); fd >= 0) (void)!::write(fd, &b, 1);
  errno = saved;
}

// Ends the client on SIGTERM, SIGINT and SIGHUP the way the tray's quit does, so the system proxy is
// given back and the helper told: the handler only writes a byte, and the UI thread reads it and
// quits. A signal that was ignored when the process started (nohup) stays ignored.
class QuitOnSignals {
 public:
  explicit QuitOnSignals(std::function<void()> quit) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) return;
    read_ = fds[0];
    write_ = fds[1];
    notifier_ = std::make_unique<QSocketNotifier>(read_, QSocketNotifier::Read);
    QObject::connect(notifier_.get(), &QSocketNotifier::activated, notifier_.get(), [this, quit = std::move(quit)] {
      char buf[64];
      while (::read(read_, buf, sizeof buf) > 0) {
      }
      quit();
    });
    signalPipe.store(write_);
    struct sigaction sa{};
    sa.sa_handler = onTerminate;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    for (size_t i = 0; i < kSignals.size(); i++) {
      struct sigaction was{};
      if (::sigaction(kSignals[i], nullptr, &was) != 0 || was.sa_handler == SIG_IGN) continue;
      if (::sigaction(kSignals[i], &sa, &old_[i]) == 0) caught_[i] = true;
    }
  }
  ~QuitOnSignals() {
    for (size_t i = 0; i < kSignals.size(); i++)
      if (caught_[i]) ::sigaction(kSignals[i], &old_[i], nullptr);
    signalPipe.store(-1);
    notifier_.reset();
    if (read_ >= 0) ::close(read_);
    if (write_ >= 0) ::close(write_);
  }
  QuitOnSignals(const QuitOnSignals&) = delete;
  QuitOnSignals& operator=(const QuitOnSignals&) = delete;

 private:
  static constexpr std::array<int, 3> kSignals = {SIGTERM, SIGINT, SIGHUP};
  int read_ = -1, write_ = -1;
  std::unique_ptr<QSocketNotifier> notifier_;
  std::array<struct sigaction, 3> old_{};
  std::array<bool, 3> caught_{};
};
#endif

}  // namespace

void setFrameworkLocale() {
  QCoreApplication::setApplicationVersion(QString::fromUtf8(appVersion().c_str()));
  // The screens are written in Simplified Chinese; dates and numbers follow.
  QLocale::setDefault(QLocale(QLocale::Chinese, QLocale::SimplifiedChineseScript, QLocale::China));
}

int runGui(std::shared_ptr<App> app, int& argc, char** argv, const std::vector<std::string>& args,
           std::unique_ptr<InstanceLock> lock) {
  // Widgets for the tray menu; the toolkit's application joins the one made here.
  QApplication qapp(argc, argv);
  QApplication::setApplicationName(QString::fromUtf8(appConfig().Slug.c_str()));
  QApplication::setApplicationDisplayName(QString::fromUtf8(appConfig().ProductName.c_str()));
  ui::App uiApp(argc, argv);
  // The built-in pictures and the globe data; a build that lacks one cannot draw its screens.
  if (auto loaded = gui::loadResources(); !loaded) {
    std::fprintf(stderr, "%s\n", loaded.error().Text().c_str());
    return 1;
  }

  // Connected before the window exists, so the connection stops before the tray goes away.
  QObject::connect(&qapp, &QCoreApplication::aboutToQuit, [app] { app->shutdown(); });

  WindowSetup setup;
  {
    std::lock_guard lock(app->mu);
    setup.prefs = app->prefs;
  }
  setup.backend = app;
  setup.view = [](gui::Model& m, ui::Context& ctx) { gui::rootView(m, ctx); };
  bool atLogin = startedAtLogin(args);
  setup.startedAtLogin = atLogin;
  setup.openAtLoginOn = [] {
    auto on = openAtLogin();
    return on && *on;
  };
  app->hooks.startedAtLogin = [atLogin] { return atLogin; };
  setup.cleanOldUserData = [] { cleanOldUserData(systemEnv()); };
  setup.statePath = app->dataDir + "/window-state.ini";
  setup.helperAtStart = [app] { app->helperAtStart(); };

  auto win = createWindow(std::move(setup));
  app->setModel(win->model());
  {
    // Settings: the desktop pieces behind the host's hooks. The tray and theme switches run on the UI
    // thread only, while the window exists.
    MainWindow* w = win.get();
    app->hooks.setThemeSource = [](std::string_view source) { setThemeSource(source); };
    app->hooks.setTray = [w](bool on) { w->setTray(on); };
    app->hooks.pickRulesFile = rulesFilePicker(static_cast<QWindow*>(win->window().QtWindow()));
    app->hooks.openURL = [](const std::string& address) { openWebAddress(address); };
    app->hooks.copyText = [](const std::string& text) { copyToClipboard(text); };
  }
  if (lock) {
    MainWindow* w = win.get();
    // A second start: "--quit" ends this one, anything else brings its window forward.
    lock->onSecondInstance([w](std::vector<std::string> more) {
      if (hasArg(more, "--quit")) {
        ui::App::Post([w] { w->quit(); });
      } else {
        w->showWindow();
      }
    });
  }
  // Gone before the window, so nothing connected to it reaches a window that is gone.
  QObject endings;
  {
    MainWindow* w = win.get();
    // The desktop session ends: the session manager may end the process once this returns, so the
    // connection is taken down here and then the quit follows (its own shutdown finds nothing to do).
    QObject::connect(&qapp, &QGuiApplication::commitDataRequest, &endings, [app, w](QSessionManager&) {
      app->shutdown();
      w->quit();
    });
  }
#ifndef _WIN32
  QuitOnSignals quitOnSignals([w = win.get()] { w->quit(); });
#endif
  gui::spawn([app] { app->pollTunnel(); });
  gui::spawn([app] { app->startup(); });
  int rc = uiApp.Run();
  app->stopPoll();
  lock.reset();  // before the window it reports to goes away
  app->setModel(nullptr);
  return rc;
}

}  // namespace host
