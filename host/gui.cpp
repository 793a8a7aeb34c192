#include "host/gui.h"

#include <cstdio>

#include <QApplication>
#include <QLocale>
#include <QWindow>

#include "gui/resources.h"
#include "gui/task.h"
#include "host/appconfig.h"
#include "host/autostart.h"
#include "host/desktop.h"
#include "host/olddata.h"
#include "host/window.h"
#include "toolkit/window.h"

namespace host {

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
  setup.view = [](gui::Model& m, ui::Context& ctx) { m.View(ctx); };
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
  gui::spawn([app] { app->pollTunnel(); });
  gui::spawn([app] { app->startup(); });
  int rc = uiApp.Run();
  app->stopPoll();
  lock.reset();  // before the window it reports to goes away
  app->setModel(nullptr);
  return rc;
}

}  // namespace host
