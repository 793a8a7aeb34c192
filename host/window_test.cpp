// The main window and tray in a real window under Qt's offscreen platform, with a QApplication so the
// tray's widgets exist. Offscreen has no system tray, so the tray cases say one is there.
#include "host/window.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QIcon>
#include <QImage>
#include <QMenu>
#include <QScreen>
#include <QSettings>
#include <QSystemTrayIcon>
#include <QTemporaryDir>
#include <QWindow>
#include <atomic>
#include <thread>

#include "gui/kit/embedded.h"
#include "gui/model/fake_test.h"
#include "gui/kit/resources.h"
#include "host/tray.h"
#include "toolkit/context.h"

// fontconfig keeps pattern caches it never frees. Read by LeakSanitizer in sanitizer builds.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

namespace host {
namespace {

using gui::ConnState;

// The offscreen platform's one display: a laptop's 1366 × 728 work area.
constexpr QRect kScreen(0, 0, 1366, 728);

// Tests take a setup(), change what they need, move it into createWindow and read the outcome from
// the window, the model or the tray. Part of that outcome is queued on the Qt event loop, which
// the tests run through settle() and drain(), so a check made before either sees the state from
// before the queued work. gtest builds a new fixture for each test, while the QApplication is
// shared by the whole process.
class WindowTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // A process can hold one QApplication at a time, so a repeated suite setup reuses the one that
    // is there.
    if (!QCoreApplication::instance()) {
      // Static, so that the directory and the screen file in it are not removed at the end of this
      // block.
      static QTemporaryDir dir;
      ASSERT_TRUE(dir.isValid());
      QString config = dir.filePath("screens.json");
      QFile f(config);
      ASSERT_TRUE(f.open(QIODevice::WriteOnly));
      f.write(QStringLiteral(R"({"screens":[{"name":"laptop","x":%1,"y":%2,"width":%3,"height":%4}]})")
                  .arg(kScreen.x())
                  .arg(kScreen.y())
                  .arg(kScreen.width())
                  .arg(kScreen.height())
                  .toUtf8());
      // Closing flushes the text to disk before the platform plugin reads it.
      f.close();
      // Qt picks its platform plugin while QApplication is constructed, so this has to be set
      // first.
      qputenv("QT_QPA_PLATFORM", ("offscreen:configfile=" + config).toUtf8());
      // QApplication takes argc by reference and needs argc and argv for as long as it lives,
      // hence the statics.
      static int argc = 1;
      static char arg0[] = "host_window_test";
      static char* argv[] = {arg0, nullptr};
      new QApplication(argc, argv);
    }
    ASSERT_TRUE(gui::loadResources().has_value());
  }

  // setup() hands this same pointer to each window, so two windows built in one test share a
  // backend.
  std::shared_ptr<gui::testing::FakeBackend> backend = std::make_shared<gui::testing::FakeBackend>();
  // Counts calls of the quit callback. A test that builds several windows in a loop has to reset
  // it itself.
  int quits = 0;
  // The work-area callback reads this at each call, so a test plays a move to another display by
  // assigning it and calling fitWindow().
  ui::Rect work{0, 0, 1920, 1040};

  // The quit and work-area callbacks capture the fixture, so a window built from this must not
  // outlive the test.
  WindowSetup setup(bool tray) {
    WindowSetup s;
    s.backend = backend;
    s.view = [](gui::Model& m, ui::Context& c) {
      c.Key("state").Box([&] { c.Text(gui::String(m.State)); }).Grow();
    };
    s.trayAvailable = tray;
    s.quit = [this] { quits++; };
    s.workArea = [this] { return work; };
    return s;
  }

  // Runs queued work until cond holds (bounded).
  static bool settle(const std::function<bool()>& cond) {
    QElapsedTimer t;
    t.start();
    while (!cond() && t.elapsed() < 5000) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    // Asks once more, so a condition that came true in the last pass before the time ran out still
    // counts.
    return cond();
  }
  // For checks that something did not happen, where there is no condition to wait for. It makes
  // several passes because handling one event may post another.
  static void drain() {
    for (int i = 0; i < 5; i++) QCoreApplication::processEvents();
  }

  // Label and enabled flag of each entry in menu order, with "-" standing for a separator.
  static std::vector<std::pair<std::string, bool>> menuTexts(QMenu* menu) {
    std::vector<std::pair<std::string, bool>> out;
    for (QAction* a : menu->actions())
      out.emplace_back(a->isSeparator() ? "-" : a->text().toStdString(), a->isEnabled());
    return out;
  }
  // Null when no entry has this exact label. The toggle's label changes with the connection state,
  // so look an entry up when it is needed.
  static QAction* action(QMenu* menu, const std::string& text) {
    for (QAction* a : menu->actions())
      if (a->text().toStdString() == text) return a;
    return nullptr;
  }
  // Converted to a fixed pixel format, the same one as in shown(), so that comparing two images
  // comes down to their pixels.
  static QImage embedded(std::string_view path) {
    auto bytes = gui::embeddedFile(path);
    QImage img;
    img.loadFromData(reinterpret_cast<const uchar*>(bytes->data()), qsizetype(bytes->size()), "PNG");
    return img.convertToFormat(QImage::Format_ARGB32);
  }
  static QImage shown(QSystemTrayIcon* tray) {
    return tray->icon().pixmap(36, 36).toImage().convertToFormat(QImage::Format_ARGB32);
  }
};

TEST(WindowLayoutTest, ZoomAndSizeFollowTheWorkArea) {
  // The expected zooms fit a 40 pixel allowance on each axis: 1000 × 740 is limited by its width,
  // (1000 - 40) / 1200 = 0.8, and 1366 × 728 by its height, (728 - 40) / 840 = 0.8190476. A large
  // work area stops at 0.8333333, and one with a zero or negative side gets that same value.
  struct Case {
    float w, h;
    float zoom;
    int width, height;
  } cases[] = {
      {1920, 1040, 0.8333333f, 1000, 700},
      {1000, 740, 0.8f, 960, 672},
      {800, 600, 0.6666667f, 801, 561},  // the floor, larger than the room left
      {1366, 728, 0.8190476f, 983, 689},
      {0, 0, 0.8333333f, 1000, 700},
      {-5, 900, 0.8333333f, 1000, 700},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.w << "x" << c.h);
    float z = windowZoom(c.w, c.h);
    EXPECT_FLOAT_EQ(z, c.zoom);
    // The size comes from the zoom alone, so the work area matters only through windowZoom().
    WindowLayout l = windowLayout(z);
    EXPECT_EQ(l.width, c.width);
    EXPECT_EQ(l.height, c.height);
  }
  WindowLayout l = windowLayout(windowZoom(1366, 728));
  EXPECT_EQ(l.buttonX, 16);
  EXPECT_EQ(l.buttonY, 14);
}

// Look, Pinned and HideTray are set against the defaults that the next test pins down, so a
// preference that did not reach the model would show.
TEST_F(WindowTest, ModelFromThePreferences) {
  WindowSetup s = setup(false);
  s.prefs.Kind = "both";
  s.prefs.Mode = "global";
  s.prefs.AllowIPv6 = true;
  s.prefs.HideTray = true;
  s.prefs.AutoConnect = true;
  s.prefs.ProxyPort = 7000;
  s.prefs.Selected = "香港 01";
  s.prefs.Rules.DirectDomains = {"a.example"};
  s.prefs.ImportedRules.ProxyIPs = {"10.0.0.0/8"};
  s.prefs.ImportedFrom = "rules.json";
  s.prefs.Look = "dark";
  s.prefs.Pinned = false;
  s.prefs.Favorites = {"x", "y"};
  s.prefs.DediNames = {{"d1", "office"}};
  s.prefs.NoticeSeen = 12;
  s.prefs.PortWarnOff = "2026-01-02";
  s.prefs.NoticeOff = "2026-01-03";
  int asked = 0;
  // The system's answer wins over the saved value: AutoConnect is saved as true, this returns
  // false, and the model must end up with false after a single question.
  s.openAtLoginOn = [&] {
    asked++;
    return false;  // "auto_connect" saved on, start at login off in the system
  };
  auto mw = createWindow(std::move(s));
  auto m = mw->model();
  EXPECT_EQ(asked, 1);
  EXPECT_FALSE(m->AutoConnect);
  EXPECT_EQ(m->Kind, "both");
  EXPECT_EQ(m->Mode, "global");
  EXPECT_TRUE(m->AllowIPv6);
  // The preference says hide and the model says show, so the value is inverted on the way.
  EXPECT_FALSE(m->ShowTray);
  EXPECT_EQ(m->PortSetting, 7000);
  EXPECT_EQ(m->Selected, "香港 01");
  EXPECT_EQ(m->Rules.DirectDomains, std::vector<std::string>{"a.example"});
  EXPECT_EQ(m->Imported.ProxyIPs, std::vector<std::string>{"10.0.0.0/8"});
  EXPECT_EQ(m->ImportedFrom, "rules.json");
  EXPECT_EQ(m->Look, "dark");
  EXPECT_FALSE(m->Pinned);
  // The saved list becomes a map with each name set to true.
  EXPECT_EQ(m->Favorites, (std::map<std::string, bool>{{"x", true}, {"y", true}}));
  EXPECT_EQ(m->DediNames, (std::map<std::string, std::string>{{"d1", "office"}}));
  EXPECT_EQ(m->NoticeSeen, 12);
  EXPECT_EQ(m->PortWarnOff, "2026-01-02");
  EXPECT_EQ(m->NoticeOff, "2026-01-03");
  // The fixture's 1920 × 1040 work area gives the largest zoom, and with it the 1000 × 700 content
  // size below.
  EXPECT_FLOAT_EQ(m->Zoom, 0.8333333f);
  EXPECT_EQ(mw->window().ContentSize().w, 1000);
  EXPECT_EQ(mw->window().ContentSize().h, 700);
  EXPECT_TRUE(mw->window().Visible());
}

TEST_F(WindowTest, UnsavedValuesKeepTheModelsDefaults) {
  WindowSetup s = setup(false);
  int asked = 0;
  s.openAtLoginOn = [&] {
    asked++;
    return true;
  };
  auto mw = createWindow(std::move(s));
  auto m = mw->model();
  EXPECT_EQ(asked, 0);  // asked only when "auto_connect" is on
  EXPECT_FALSE(m->AutoConnect);
  EXPECT_EQ(m->Look, "sys");
  EXPECT_TRUE(m->Pinned);
  EXPECT_TRUE(m->ShowTray);

  // AutoConnect needs both the saved preference and the system's answer. This is the case where
  // both are on; the test above has the system off, and the window above has the preference off.
  WindowSetup on = setup(false);
  on.prefs.AutoConnect = true;
  on.openAtLoginOn = [] { return true; };
  EXPECT_TRUE(createWindow(std::move(on))->model()->AutoConnect);
}

TEST_F(WindowTest, TheWindowCarriesTheApplicationIcon) {
  auto mw = createWindow(setup(false));
  QIcon icon = static_cast<QWindow*>(mw->window().QtWindow())->icon();
  ASSERT_FALSE(icon.isNull());
  QImage want = embedded("assets/appicon.png");
  // Checks the asset's size first, because the icon is requested at 256 × 256 and images of
  // different sizes never compare equal.
  ASSERT_EQ(want.size(), QSize(256, 256));
  // Compared premultiplied, as the window keeps it.
  auto premultiplied = [](const QImage& i) { return i.convertToFormat(QImage::Format_ARGB32_Premultiplied); };
  EXPECT_EQ(premultiplied(icon.pixmap(256, 256).toImage()), premultiplied(want));
}

TEST_F(WindowTest, CloseWithoutATrayQuits) {
  // Two ways to have no tray: with false the system offers none though the preference allows it,
  // with true the system offers one but the preference hides it.
  for (bool hideTray : {false, true}) {
    SCOPED_TRACE(hideTray ? "tray switched off" : "no system tray");
    // The fixture lives through both rounds, so the count from the first would otherwise carry
    // over.
    quits = 0;
    WindowSetup s = setup(/*tray=*/hideTray);
    s.prefs.HideTray = hideTray;
    auto mw = createWindow(std::move(s));
    ASSERT_FALSE(mw->hasTray());
    ASSERT_TRUE(mw->window().Visible());
    mw->model()->CloseWindow();
    EXPECT_EQ(quits, 0);  // queued on the UI loop
    ASSERT_TRUE(settle([&] { return quits == 1; }));
    EXPECT_TRUE(mw->quitting());
    EXPECT_FALSE(mw->window().Visible());
  }
}

TEST_F(WindowTest, CloseWithATrayHidesAndTheMenuBringsItBack) {
  auto mw = createWindow(setup(true));
  ASSERT_TRUE(mw->hasTray());
  // The system's close request takes the same rule as the title bar's button.
  static_cast<QWindow*>(mw->window().QtWindow())->close();
  // The window must hide without quitting, and a quit would arrive through the event loop, so the
  // queue is run before the count is checked.
  drain();
  EXPECT_FALSE(mw->window().Visible());
  EXPECT_EQ(quits, 0);
  EXPECT_FALSE(mw->quitting());

  QAction* show = action(mw->trayQMenu(), "显示主窗口");
  ASSERT_NE(show, nullptr);
  show->trigger();
  ASSERT_TRUE(settle([&] { return mw->window().Visible(); }));

  // Quitting from the menu, and a close after that closes.
  action(mw->trayQMenu(), "退出沃恩加速器")->trigger();
  ASSERT_TRUE(settle([&] { return quits == 1; }));
  EXPECT_TRUE(mw->quitting());
  EXPECT_FALSE(mw->window().Visible());
  // The tray must be gone as soon as this returns, since no events are run before the next check.
  mw->willQuit();
  EXPECT_FALSE(mw->hasTray());
}

TEST_F(WindowTest, TrayMenuTooltipAndPictureFollowTheState) {
  auto mw = createWindow(setup(true));
  QSystemTrayIcon* tray = mw->tray();
  ASSERT_NE(tray, nullptr);
  EXPECT_EQ(tray->objectName().toStdString(), "vornapp");
  EXPECT_EQ(tray->toolTip().toStdString(), "沃恩加速器 · 未连接");
  QImage connected = embedded("assets/tray/connected.png"), idle = embedded("assets/tray/idle.png");
  // If the two pictures were equal, the picture checks below would pass whatever the tray showed.
  ASSERT_NE(connected, idle);
  EXPECT_EQ(shown(tray), idle);

  // While connecting or disconnecting, the toggle repeats the status text and is disabled. State 7
  // is outside the four before it and must look like state 0, disconnected.
  struct Case {
    int state;
    std::string text, toggle;
    bool toggleOn;
    bool connectedPicture;
  } cases[] = {
      {0, "未连接", "一键连接", true, false},
      {1, "正在连接…", "正在连接…", false, false},
      {2, "已连接", "断开连接", true, true},
      {3, "正在断开…", "正在断开…", false, false},
      {7, "未连接", "一键连接", true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.state);
    mw->trayStateChanged(ConnState(c.state));
    EXPECT_EQ(tray->toolTip().toStdString(), "沃恩加速器 · " + c.text);
    EXPECT_EQ(shown(tray), c.connectedPicture ? connected : idle);
    std::vector<std::pair<std::string, bool>> want = {
        {"沃恩加速器 · " + c.text, false}, {"-", true}, {"显示主窗口", true},
        {c.toggle, c.toggleOn},            {"-", true}, {"退出沃恩加速器", true},
    };
    auto got = menuTexts(mw->trayQMenu());
    // Stops the test on a mismatch, so that the loop below can't index past the end of the shorter
    // list.
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < want.size(); i++) {
      EXPECT_EQ(got[i].first, want[i].first) << i;
      // Only the label of a separator is compared, so its enabled flag in the table has no effect.
      if (want[i].first != "-") {
        EXPECT_EQ(got[i].second, want[i].second) << i;
      }
    }
  }
}

TEST_F(WindowTest, TheModelsFirstFrameReportsTheState) {
  auto mw = createWindow(setup(true));
  // Puts the tray in a state other than the one reported next, so the later checks can pass only
  // if the model's callback reached it.
  mw->trayStateChanged(ConnState::Connected);
  mw->model()->OnStateChange(ConnState::Connecting);
  EXPECT_EQ(mw->trayState(), ConnState::Connecting);
  EXPECT_EQ(mw->tray()->toolTip().toStdString(), "沃恩加速器 · 正在连接…");
}

TEST_F(WindowTest, SwitchingTheTrayOnShowsTheCurrentState) {
  WindowSetup s = setup(true);
  s.prefs.HideTray = true;
  auto mw = createWindow(std::move(s));
  ASSERT_FALSE(mw->hasTray());
  mw->trayStateChanged(ConnState::Connected);  // remembered without a tray
  mw->setTray(true);
  ASSERT_TRUE(mw->hasTray());
  EXPECT_EQ(mw->tray()->toolTip().toStdString(), "沃恩加速器 · 已连接");
  EXPECT_EQ(shown(mw->tray()), embedded("assets/tray/connected.png"));
  mw->setTray(true);  // a second time: the same icon
  QSystemTrayIcon* first = mw->tray();
  EXPECT_EQ(mw->tray(), first);

  // Switching off only queues the removal. Switching on again before the event loop runs must
  // cancel it, so after drain() the very same icon object is still there.
  mw->setTray(false);
  mw->setTray(true);  // back on before the removal ran
  drain();
  EXPECT_EQ(mw->tray(), first);

  mw->setTray(false);
  // This time nothing cancels the queued removal, so it takes effect once the event loop runs.
  ASSERT_TRUE(settle([&] { return !mw->hasTray(); }));
  // Without the tray, closing quits again.
  mw->closeRequested();
  ASSERT_TRUE(settle([&] { return quits == 1; }));
}

TEST_F(WindowTest, ToggleWithNothingToDoShowsTheWindow) {
  auto mw = createWindow(setup(true));
  // Hidden first, so that a visible window afterwards is the toggle's doing.
  mw->window().Hide();
  action(mw->trayQMenu(), "一键连接")->trigger();  // no node chosen: the model only toasts
  ASSERT_TRUE(settle([&] { return mw->window().Visible(); }));
  EXPECT_EQ(mw->model()->toast, "暂无可用服务器");
  EXPECT_EQ(mw->model()->State, ConnState::Disconnected);
}

TEST_F(WindowTest, ToggleThatConnectsLeavesTheWindowHidden) {
  WindowSetup s = setup(true);
  // A chosen node is what separates this from the test above: the toggle now starts a connection,
  // and the window has no reason to appear.
  s.prefs.Selected = "东京 02";
  auto mw = createWindow(std::move(s));
  mw->window().Hide();
  mw->trayToggle();
  ASSERT_TRUE(settle([&] { return mw->model()->State != ConnState::Disconnected; }));
  // The connect's result lands on the model before it goes.
  ASSERT_TRUE(settle([&] { return mw->model()->State == ConnState::Connected; }));
  // Gives a late request to show the window the chance to run before the window is checked.
  drain();
  EXPECT_FALSE(mw->window().Visible());
}

TEST_F(WindowTest, StartedAtLoginWithTheTrayStartsHidden) {
  struct Case {
    const char* what;
    std::optional<bool> tray;  // empty: Qt's answer (offscreen has no system tray)
    bool hideTray;
    bool visible;
  } cases[] = {
      {"tray on", true, false, false},
      {"tray switched off", true, true, true},
      // Switched on, but nothing to hold the icon: the window is the only way in.
      {"no system tray", false, false, true},
      {"no system tray, as Qt reports it", std::nullopt, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WindowSetup s = setup(false);
    // Replaces the value from setup(). An empty optional leaves the answer to Qt.
    s.trayAvailable = c.tray;
    s.startedAtLogin = true;
    s.prefs.HideTray = c.hideTray;
    auto mw = createWindow(std::move(s));
    EXPECT_EQ(mw->window().Visible(), c.visible);
    // In each row exactly one of window and tray is present, so a start at login never leaves the
    // user without a way in.
    EXPECT_EQ(mw->hasTray(), !c.visible);
    EXPECT_TRUE(mw->startedAtLogin());
  }
}

TEST_F(WindowTest, PostRunsOnTheUIThreadAndRedraws) {
  auto mw = createWindow(setup(false));
  // Waits for the first frame, so that the count taken next is not passed merely by the window's
  // initial drawing.
  ASSERT_TRUE(settle([&] { return mw->window().FrameCount() > 0; }));
  uint64_t frames = mw->window().FrameCount();
  // Set last in the posted work, so once it reads true the thread id and the state have been
  // written.
  std::atomic<bool> ran{false};
  std::thread::id where;
  auto m = mw->model();
  std::thread t([&] {
    m->Post([&] {
      where = std::this_thread::get_id();
      m->State = ConnState::Connected;
      ran = true;
    });
  });
  // Posting only queues the work, so the thread can end before the event loop has run it.
  t.join();
  ASSERT_TRUE(settle([&] { return ran.load() && mw->window().FrameCount() > frames; }));
  EXPECT_EQ(where, std::this_thread::get_id());
}

TEST_F(WindowTest, MinimizeFromTheModel) {
  auto mw = createWindow(setup(false));
  mw->model()->MinimizeWindow();
  drain();
  EXPECT_TRUE(mw->window().Minimized());
}

TEST_F(WindowTest, FitFollowsTheDisplayThatHoldsTheWindow) {
  auto mw = createWindow(setup(false));
  auto m = mw->model();
  drain();
  ASSERT_FLOAT_EQ(m->Zoom, 0.8333333f);
  // Taken before either fit, for the redraw check at the end.
  uint64_t before = mw->window().FrameCount();
  mw->fitWindow();  // the same display: nothing changes
  drain();
  EXPECT_EQ(mw->window().ContentSize().w, 1000);
  EXPECT_FLOAT_EQ(m->Zoom, 0.8333333f);

  work = {1920, 0, 1366, 728};  // moved to a smaller display
  mw->fitWindow();
  // The window's size and its own zoom change within the call, while the model's zoom waits for
  // the event loop.
  EXPECT_EQ(mw->window().ContentSize().w, 983);
  EXPECT_EQ(mw->window().ContentSize().h, 689);
  EXPECT_FLOAT_EQ(mw->zoom(), 0.8190476f);
  EXPECT_FLOAT_EQ(m->Zoom, 0.8333333f);  // the model follows on the UI loop
  // An exact comparison is enough to notice a change; the next line checks the value itself.
  ASSERT_TRUE(settle([&] { return m->Zoom != 0.8333333f; }));
  EXPECT_FLOAT_EQ(m->Zoom, 0.8190476f);
  EXPECT_FLOAT_EQ(mw->window().Zoom(), 0.8190476f);
  ASSERT_TRUE(settle([&] { return mw->window().FrameCount() > before; }));
}

TEST_F(WindowTest, BackgroundTasksRunInOrder) {
  WindowSetup s = setup(false);
  // The callbacks may run on another thread than the test, so the list is touched only under this
  // lock.
  std::mutex mu;
  std::vector<std::string> order;
  std::atomic<int> done{0};
  s.cleanOldUserData = [&] {
    std::lock_guard l(mu);
    order.push_back("clean");
  };
  s.helperAtStart = [&] {
    {
      std::lock_guard l(mu);
      order.push_back("helper");
    }
    // Set after the push, so when the test sees 1 the helper's entry is already in the list.
    done = 1;
  };
  int support = 0;
  s.registerSupport = [&] { support++; };
  auto mw = createWindow(std::move(s));
  // Checked before any events are run, so the registration has to happen inside createWindow.
  EXPECT_EQ(support, 1);
  ASSERT_TRUE(settle([&] { return done.load() == 1; }));
  std::lock_guard l(mu);
  EXPECT_EQ(order, (std::vector<std::string>{"clean", "helper"}));
}

}  // namespace
}  // namespace host

namespace host {
namespace {

TEST_F(WindowTest, ThePlaceIsRememberedWhileADisplayHoldsIt) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  std::string path = dir.filePath("window-state.ini").toStdString();
  {
    WindowSetup s = setup(false);
    s.statePath = path;
    auto mw = createWindow(std::move(s));
    static_cast<QWindow*>(mw->window().QtWindow())->setPosition(30, 20);
    // Quitting has to save the place by itself, as saveState() is not called in this block. The
    // scope then destroys the window before the next one reads the file.
    mw->willQuit();
  }
  {
    WindowSetup s = setup(false);
    s.statePath = path;
    auto mw = createWindow(std::move(s));
    auto* w = static_cast<QWindow*>(mw->window().QtWindow());
    EXPECT_EQ(w->position(), QPoint(30, 20));
    w->setPosition(90000, 90000);  // a display that will be gone
    mw->saveState();
  }
  WindowSetup s = setup(false);
  s.statePath = path;
  auto mw = createWindow(std::move(s));
  // Asks only that the lost place is not used, and leaves open where the window goes instead.
  EXPECT_NE(static_cast<QWindow*>(mw->window().QtWindow())->position(), QPoint(90000, 90000));
}

TEST_F(WindowTest, APlaceSavedOnALargerDisplayIsBroughtOntoTheWorkArea) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  std::string path = dir.filePath("window-state.ini").toStdString();
  // Places as a 2560 × 1440 display left them; the window on this display is 983 × 689.
  struct Case {
    const char* what;
    int x, y;
    QPoint want;
  } cases[] = {
      {"bottom right", 1000, 500, {383, 39}},
      {"bottom only", 200, 300, {200, 39}},
      {"left of the display", -400, 10, {0, 10}},
      {"fits", 120, 30, {120, 30}},
      {"on no display: not taken", 1500, 900, {0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    {
      // The inner scope matters: QSettings writes its changes to the file at the latest when
      // destroyed, which must come before createWindow reads it.
      QSettings st(QString::fromStdString(path), QSettings::IniFormat);
      st.beginGroup("main");
      st.setValue("x", c.x);
      st.setValue("y", c.y);
    }
    WindowSetup s = setup(false);
    s.workArea = nullptr;  // the real display
    s.statePath = path;
    auto mw = createWindow(std::move(s));
    auto* w = static_cast<QWindow*>(mw->window().QtWindow());
    // Makes sure the screen file was taken up, since the expected places hold only for this work
    // area. A 983 × 689 window fits up to x = 1366 - 983 = 383 and y = 728 - 689 = 39, so a saved
    // (1000, 500) becomes (383, 39), while (200, 300) keeps its x and only moves up.
    ASSERT_EQ(w->screen()->availableGeometry(), kScreen);
    EXPECT_EQ(w->size(), QSize(983, 689));
    EXPECT_EQ(w->position(), c.want);
    EXPECT_TRUE(kScreen.contains(w->geometry()));
  }
}

}  // namespace
}  // namespace host
