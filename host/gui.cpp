#include "host/gui.h"

#include <QApplication>

#include "gui/task.h"
#include "host/appconfig.h"
#include "host/olddata.h"
#include "host/window.h"
#include "toolkit/window.h"

namespace host {

int runGui(std::shared_ptr<App> app, int& argc, char** argv, const std::vector<std::string>& args) {
  // Widgets for the tray menu; the toolkit's application joins the one made here.
  QApplication qapp(argc, argv);
  QApplication::setApplicationName(QString::fromUtf8(appConfig().Slug.c_str()));
  QApplication::setApplicationDisplayName(QString::fromUtf8(appConfig().ProductName.c_str()));
  QApplication::setApplicationVersion(QString::fromUtf8(appVersion().c_str()));
  ui::App uiApp(argc, argv);

  // Connected before the window exists, so the connection stops before the tray goes away.
  QObject::connect(&qapp, &QCoreApplication::aboutToQuit, [app] { app->shutdown(); });

  WindowSetup setup;
  {
    std::lock_guard lock(app->mu);
    setup.prefs = app->prefs;
  }
  setup.backend = app;
  setup.view = [](gui::Model& m, ui::Context& ctx) { m.View(ctx); };
  setup.startedAtLogin = false;
  setup.cleanOldUserData = [] { cleanOldUserData(systemEnv()); };
  setup.statePath = app->dataDir + "/window-state.ini";
  (void)args;

  auto win = createWindow(std::move(setup));
  app->setModel(win->model());
  gui::spawn([app] { app->startup(); });
  int rc = uiApp.Run();
  app->setModel(nullptr);
  return rc;
}

}  // namespace host
