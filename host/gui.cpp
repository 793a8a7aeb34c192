#include "host/gui.h"

#ifndef _WIN32
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <QSocketNotifier>
#endif

#include <array>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <thread>

#include <QApplication>
#include <QProcess>
#include <QLocale>
#include <QSessionManager>
#include <QSettings>
#include <QTimer>
#include <QWindow>

#include "gui/kit/resources.h"
#include "gui/task.h"
#include "gui/shell/view.h"
#include "host/appconfig.h"
#include "host/autostart.h"
#include "host/desktop.h"
#include "host/exepath.h"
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

// bench/startup_bench only: with VORN_BENCH_STARTUP set the client prints the monotonic time at the
// end of its first painted frame, then, once the home page has painted its nodes, that time with the
// resident memory (VmRSS, VmHWM in kB), and quits.
class StartupProbe : public QObject {
 public:
  explicit StartupProbe(MainWindow& w) : w_(w) {
    static_cast<QWindow*>(w.window().QtWindow())->installEventFilter(this);
    // After each posted function, before the redraw that follows it: have the nodes arrived?
    auto m = w.model();
    m->Post = [this, post = m->Post](gui::Task t) {
      post([this, t = std::move(t)] {
        t();
        auto model = w_.model();
        if (!nodesAt_ && model->phase == gui::Phase::Main && !model->Servers.empty())
          nodesAt_ = w_.window().PaintedFrames() + 1;
      });
    };
  }

 private:
  static long long now() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
  }
  bool eventFilter(QObject*, QEvent* e) override {
    auto t = e->type();
    // The paint runs inside this event; the check right after it.
    if (t == QEvent::Expose || t == QEvent::UpdateRequest || t == QEvent::Paint)
      QTimer::singleShot(0, this, [this] { check(); });
    return false;
  }
  void check() {
    uint64_t painted = w_.window().PaintedFrames();
    if (!first_ && painted > 0) {
      first_ = true;
      std::printf("first-frame %lld\n", now());
      std::fflush(stdout);
    }
    if (done_ || !nodesAt_ || painted < nodesAt_) return;
    done_ = true;
    long long at = now();
    std::string rss = "0", hwm = "0", line;
    std::ifstream status("/proc/self/status");
    while (std::getline(status, line)) {
      auto value = [&] { return std::to_string(std::strtoll(line.c_str() + line.find(':') + 1, nullptr, 10)); };
      if (line.starts_with("VmRSS:")) rss = value();
      if (line.starts_with("VmHWM:")) hwm = value();
    }
    std::printf("home %lld rss %s hwm %s\n", at, rss.c_str(), hwm.c_str());
    printMappedFiles();
    std::fflush(stdout);
    // With VORN_BENCH_IDLE=N the client then stays N seconds on the home page, untouched, and says
    // how much processor time and how many frames that cost.
    int idle = 0;
    if (const char* v = std::getenv("VORN_BENCH_IDLE")) idle = std::atoi(v);
    if (idle <= 0) {
      w_.quit();
      return;
    }
    double cpuBefore = cpuMs();
    uint64_t framesBefore = w_.window().PaintedFrames();
    QTimer::singleShot(idle * 1000, this, [this, idle, cpuBefore, framesBefore] {
      std::printf("idle %d cpu-ms %.1f frames %llu\n", idle, cpuMs() - cpuBefore,
                  static_cast<unsigned long long>(w_.window().PaintedFrames() - framesBefore));
      std::fflush(stdout);
      w_.quit();
    });
  }
  // The resident part of each mapped file ("file KB PATH"), so the bench can tell the libraries that
  // only the engine brought from the client's own.
  static void printMappedFiles() {
    std::ifstream smaps("/proc/self/smaps");
    std::map<std::string, long long> kb;
    std::string line, path;
    while (std::getline(smaps, line)) {
      if (line.starts_with("Rss:")) {
        if (!path.empty()) kb[path] += std::strtoll(line.c_str() + 4, nullptr, 10);
        continue;
      }
      // A mapping's first line: "start-end perms offset dev inode [path]".
      if (line.empty() || !std::isxdigit(static_cast<unsigned char>(line[0])) || line.find('-') > 16) continue;
      auto slash = line.find('/');
      path = slash == std::string::npos ? "" : line.substr(slash);
    }
    for (const auto& [p, k] : kb)
      if (k > 0) std::printf("file %lld %s\n", k, p.c_str());
  }
  static double cpuMs() {
#ifndef _WIN32
    rusage u{};
    ::getrusage(RUSAGE_SELF, &u);
    auto ms = [](const timeval& t) { return double(t.tv_sec) * 1e3 + double(t.tv_usec) / 1e3; };
    return ms(u.ru_utime) + ms(u.ru_stime);
#else
    return 0;
#endif
  }

  MainWindow& w_;
  bool first_ = false, done_ = false;
  uint64_t nodesAt_ = 0;  // the painted-frame count that shows the nodes
};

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
    // The support window's place, under its own key beside the main window's.
    QString statePath = QString::fromStdString(app->dataDir + "/window-state.ini");
    app->hooks.supportPlace = [statePath]() -> std::optional<std::pair<int, int>> {
      QSettings st(statePath, QSettings::IniFormat);
      st.beginGroup("support");
      bool okX = false, okY = false;
      int x = st.value("x").toInt(&okX), y = st.value("y").toInt(&okY);
      if (!okX || !okY) return std::nullopt;
      return std::pair{x, y};
    };
    // Written at once on the window's reader thread (QSettings objects on several threads may share a
    // file), so a place given back as the client quits is not lost with the event loop.
    app->hooks.saveSupportPlace = [statePath](int x, int y) {
      QSettings st(statePath, QSettings::IniFormat);
      st.beginGroup("support");
      st.setValue("x", x);
      st.setValue("y", y);
      st.endGroup();
      st.sync();
    };
  }
  // Self-update: the check at start and every 6 hours; a relaunch starts the program again once the
  // single-instance lock is released (below, after the loop).
  auto relaunchWanted = std::make_shared<bool>(false);
  {
    MainWindow* w = win.get();
    app->hooks.quit = [w] { QTimer::singleShot(0, [w] { w->quit(); }); };
    app->hooks.relaunch = [w, relaunchWanted] {
      *relaunchWanted = true;
      QTimer::singleShot(0, [w] { w->quit(); });
    };
    std::weak_ptr<App> weak = app;
    app->hooks.startUpdateLoop = [weak] {
      gui::spawn([weak] {
        while (true) {
          auto a = weak.lock();
          if (!a) return;
          a->post([](gui::Model& m) { m.CheckUpdate(false); });
          a.reset();
          std::this_thread::sleep_for(std::chrono::hours(6));
        }
      });
    };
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
  std::unique_ptr<StartupProbe> probe;
  if (const char* b = std::getenv("VORN_BENCH_STARTUP"); b && *b) probe = std::make_unique<StartupProbe>(*win);
  gui::spawn([app] { app->pollTunnel(); });
  // The start-up task first loads the engine with its libraries; while the dynamic loader works, the
  // UI thread was seen to stall (about a quarter of the first frame's time, with the development
  // engine). So the task begins once the first frame is painted, at once for a window that starts
  // hidden, and after a second at the latest for a window that is never painted.
  auto began = std::make_shared<bool>(false);
  auto begin = [app, began] {
    if (*began) return;
    *began = true;
    gui::spawn([app] { app->startup(); });
  };
  if (win->window().Visible()) {
    win->window().AfterFirstFrame(begin);
    QTimer::singleShot(1000, &endings, begin);
  } else {
    begin();
  }
  int rc = uiApp.Run();
  probe.reset();
  app->stopPoll();
  lock.reset();  // before the window it reports to goes away
  app->setModel(nullptr);
  if (*relaunchWanted) {
    auto exe = executablePath();
    if (!exe || !QProcess::startDetached(QString::fromStdString(*exe), {}))
      std::fprintf(stderr, "relaunch: cannot start %s\n", exe ? exe->c_str() : "the program");
  }
  return rc;
}

}  // namespace host
