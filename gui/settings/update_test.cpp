// The self-update screens in real harness windows: the manual check's toasts and row texts, the
// dialog's states, "稍后", the modal layer, the progress bar, and no dialog during the splash.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "gui/model/page_test.h"
#include "gui/settings/update.h"

namespace gui {
namespace {

// Starts the model on the about tab of the settings, so the update rows are drawn beneath the
// dialog in the same frame. The tests change m().update or script the backend's answers, draw a
// frame, then read the elements back by key.
class UpdateScreens : public testing::PageTest {
 protected:
  UpdateScreens() {
    t.m->page = Page::Settings;
    t.m->settingsTab = "about";
  }
  void Show() { ShowFromStart(1080, 760); }
  // The version is above the 1.0.0 that the app reports here. Available is set by hand, since no
  // version comparison runs when a test puts this straight into m().update.
  static backend::Update found(bool force = false, std::string url = "https://h.example/d/setup.exe") {
    return {.Latest = "1.2.0", .URL = std::move(url), .Available = true, .Force = force};
  }
  // Reads the tree of the last drawn frame, so a change to the model shows here only after
  // h->Frame().
  std::string status() { return h->Find("update-status").text; }
  // A missing dialog gives "", the same value that stands for "no dialog" in the case table below.
  std::string dialogTitle() {
    auto d = h->Find("update-dialog");
    return d ? d.label : "";
  }

  testing::FakeBackend& b() { return *t.backend; }
};

TEST_F(UpdateScreens, ManualCheckToastsAndTheRowTellsTheOutcome) {
  Show();
  // The row's text before a check has finished.
  EXPECT_EQ(status(), "启动时和每 6 小时自动检查，有新版本会自动下载");
  b().checkUpdate = [] { return std::optional<backend::Update>(backend::Update{.Latest = "1.0.0"}); };
  // false is the automatic check, true the manual one. The answer arrives through the post queue,
  // so nothing changes in the model until drain() runs it.
  m().CheckUpdate(false);
  t.posts.drain();
  h->Frame();
  EXPECT_EQ(m().toast, "") << "the automatic check shows no toast";
  // Compares just the two ends and leaves open what stands between them.
  EXPECT_TRUE(status().starts_with("已是最新版本（")) << status();
  EXPECT_TRUE(status().ends_with(" 检查）")) << status();

  // Manual: the button, its toast; a second click while one runs does nothing.
  h->Click("btn-检查更新");
  // Comes before the drain, so the first click's check is still pending. The count of 2 below is
  // the automatic check plus one for both clicks.
  h->Click("btn-检查更新");
  EXPECT_EQ(status(), "正在检查更新…");
  t.posts.drain();
  h->Frame();
  EXPECT_EQ(m().toast, "已是最新版本");
  EXPECT_EQ(b().calls.count("CheckUpdate"), 2);

  // Without the engine the host answers nothing at all: still current.
  b().checkUpdate = [] { return std::optional<backend::Update>(); };
  m().CheckUpdate(true);
  t.posts.drain();
  EXPECT_FALSE(m().update.info);
  EXPECT_EQ(m().toast, "已是最新版本");

  // The backend's own text follows the prefix, in the toast as in the row, and replaces the
  // outcome of the check before.
  b().checkUpdate = []() -> testing::Result<std::optional<backend::Update>> { return testing::Fail("offline"); };
  m().CheckUpdate(true);
  t.posts.drain();
  h->Frame();
  EXPECT_EQ(m().toast, "检查更新失败：offline");
  EXPECT_EQ(status(), "检查更新失败：offline");
  EXPECT_EQ(h->Find("update-status").textColor, dangerColor);
}

TEST_F(UpdateScreens, DialogStates) {
  // An empty title means that no dialog may appear, an empty action that the progress bar stands
  // in place of the buttons. Fields that a case doesn't name keep the defaults given here.
  struct Case {
    const char* name;
    bool force = false, installer = false, connected = false;
    std::string installing, ready;
    bool manual = false;
    // A fraction of 1. The case with 0.429 expects 42%, so the percentage is cut down; rounding
    // would give 43%.
    double progress = 0;
    std::string title, text, action;  // title "" for no dialog
  } cases[] = {
      {.name = "ready", .ready = "1.2.0", .title = "新版本 v1.2.0 已准备好", .text = "新版本已下载并安装好，重启 App 后生效。",
       .action = "立即重启"},
      {.name = "ready while connected", .connected = true, .ready = "1.2.0", .title = "新版本 v1.2.0 已准备好",
       .text = "新版本已下载并安装好，重启 App 后生效。重启会短暂断开连接，之后自动重新连接。", .action = "立即重启"},
      {.name = "installer", .installer = true, .connected = true, .ready = "1.2.0", .title = "新版本 v1.2.0 已下载",
       .text = "新版本的安装包已下载。点「立即安装」会退出 App 并打开安装程序，按提示完成安装即可。安装期间会断开连接。",
       .action = "立即安装"},
      {.name = "forced download", .force = true, .installing = "1.2.0", .progress = 0.429, .title = "正在更新到 v1.2.0",
       .text = "正在下载新版本… 42%"},
      {.name = "download not forced", .installing = "1.2.0", .progress = 0.5},
      {.name = "manual", .manual = true, .title = "发现新版本 v1.2.0", .text = "当前版本 v1.0.0。请下载新版本安装。",
       .action = "下载更新"},
      {.name = "nothing yet"},
  };
  Show();
  for (const auto& c : cases) {
    // The window is shared by the cases, so the whole update state is reset to keep one case from
    // leaking into the next.
    m().update = {};
    // Set even for "nothing yet" and the unforced download: a known update alone raises no dialog.
    // It takes a ready version, a manual one or a forced download.
    m().update.info = found(c.force);
    m().update.installing = c.installing;
    m().update.ready = c.ready;
    m().update.manual = c.manual;
    m().update.progress = c.progress;
    m().State = c.connected ? ConnState::Connected : ConnState::Disconnected;
    b().updateIsInstaller = c.installer;
    h->Frame();
    EXPECT_EQ(dialogTitle(), c.title) << c.name;
    if (c.title.empty()) continue;
    EXPECT_TRUE(h->FindByText(c.text)) << c.name;
    // The notice depends on force alone and so shows during the forced download too.
    EXPECT_EQ(bool(h->FindByText("此版本需要更新后才能继续使用。")), c.force) << c.name;
    // "稍后" needs both an unforced update and an action that can be put off.
    EXPECT_EQ(bool(h->Find("btn-稍后")), !c.force && !c.action.empty()) << c.name;
    EXPECT_EQ(bool(h->Find("progress")), c.action.empty()) << c.name;
    if (!c.action.empty()) {
      EXPECT_EQ(h->Find("update-action").label, c.action) << c.name;
    }
  }
}

TEST_F(UpdateScreens, LaterHidesTheReadyDialogUntilAManualCheckFindsItAgain) {
  b().checkUpdate = [] { return std::optional<backend::Update>(found()); };
  // Succeeds at once and reports no progress, so the check and the install that follows it both
  // finish within one drain.
  b().installUpdate = [](const backend::Update&, const std::function<void(double)>&) -> testing::Result<bool> {
    return true;
  };
  Show();
  m().CheckUpdate(false);
  t.posts.drain();
  h->Frame();
  ASSERT_EQ(dialogTitle(), "新版本 v1.2.0 已准备好");
  h->Click("btn-稍后");
  h->Frame();
  EXPECT_EQ(dialogTitle(), "");
  // "稍后" hides the dialog but keeps the ready state, which the row goes on showing with a button
  // of its own.
  EXPECT_TRUE(h->Find("abtn-立即重启")) << "the row still offers the restart";
  EXPECT_EQ(status(), "新版本 v1.2.0 已安装，重启后生效");
  h->Click("abtn-立即重启");
  EXPECT_EQ(b().calls.count("Relaunch"), 1);

  m().CheckUpdate(true);
  t.posts.drain();
  h->Frame();
  EXPECT_EQ(dialogTitle(), "新版本 v1.2.0 已准备好");
  h->Click("update-action");
  // One restart came from the row and one from the dialog.
  EXPECT_EQ(b().calls.count("Relaunch"), 2);
}

TEST_F(UpdateScreens, ModalLayerSwallowsClicksAndManualDownloadOpensTheAddress) {
  Show();
  // Remembers where the rail's connect row lies before the dialog covers it. A click that got
  // through would switch the page to Page::Connect.
  ui::Rect home = h->Find("rw-conn").rect;
  ASSERT_GT(home.w, 0);
  m().update.info = found(true, "https://h.example/d/setup.zip");
  m().update.manual = true;
  m().update.err = "安装更新失败：disk full";
  h->Frame();
  ASSERT_EQ(dialogTitle(), "发现新版本 v1.2.0");
  // Clicks a point and not a key, so the topmost layer at that place receives it.
  h->ClickAt({home.x + home.w / 2, home.y + home.h / 2});
  h->Frame();
  EXPECT_EQ(m().page, Page::Settings) << "nothing beneath the layer reacts";
  EXPECT_EQ(dialogTitle(), "发现新版本 v1.2.0") << "a click on the layer does not close it";
  h->Click("update-action");
  EXPECT_EQ(b().calls.count("OpenURL https://h.example/d/setup.zip"), 1);

  // Neither address names a file to download, one being a manifest and the other a directory, so
  // the fallback address is opened instead.
  for (const char* manifest : {"https://h.example/d/update.json", "https://h.example/d/"}) {
    m().update.info = found(true, manifest);
    m().downloadUpdate();
    // The recorded calls add up over the loop: 1 after the manifest, 2 after the address that ends
    // in a slash.
    EXPECT_EQ(b().calls.count("OpenURL " + std::string(fallbackURL())), manifest[std::string(manifest).size() - 1] == '/' ? 2 : 1);
  }
}

TEST_F(UpdateScreens, RowWhileDownloadingAndManual) {
  Show();
  m().update.info = found();
  m().update.installing = "1.2.0";
  // Shown as 37%.
  m().update.progress = 0.371;
  h->Frame();
  EXPECT_EQ(status(), "正在下载新版本 v1.2.0… 37%");
  EXPECT_FALSE(h->Find("btn-检查更新"));
  EXPECT_TRUE(h->Find("progress"));
  m().update.installing.clear();
  m().update.manual = true;
  h->Frame();
  EXPECT_EQ(status(), "发现新版本 v1.2.0，需要手动下载安装");
  EXPECT_EQ(h->Find("update-status").textColor, warnColor);
  EXPECT_TRUE(h->Find("abtn-下载新版本"));
  EXPECT_EQ(h->Find("gr-version").element != nullptr, true);
  EXPECT_TRUE(h->FindByText("1.0.0"));
}

TEST_F(UpdateScreens, NoDialogDuringTheSplashButOverTheSignIn) {
  // This state would raise the dialog in another phase, so the splash alone holds it back.
  m().update.info = found(true);
  m().update.manual = true;
  m().phase = Phase::Starting;
  Show();
  EXPECT_EQ(dialogTitle(), "");
  m().phase = Phase::SignedOut;
  h->Frame();
  EXPECT_EQ(dialogTitle(), "发现新版本 v1.2.0");
}

TEST(ProgressBar, ClampsItsValue) {
  // A plain TEST without the page fixture has to load the resources itself.
  ASSERT_TRUE(loadResources());
  // The two outer values lie outside the range: -0.5 must draw as 0 and 1.7 as a full track.
  for (double v : {-0.5, 0.0, 0.42, 1.0, 1.7}) {
    ui::testing::Harness h([v](ui::Context& ctx) {
      ctx.Column([&] { progressBar(ctx, v).Width(200); }).Padding(10);
    });
    h.Frame();
    // The fill is compared as a share of the track, so the scale of the window doesn't matter. On
    // the 200 wide track the tolerance of 0.01 allows 2 units.
    float fill = h.Find("progress-fill").rect.w, track = h.Find("progress").rect.w;
    ASSERT_GT(track, 0);
    EXPECT_NEAR(fill / track, std::clamp(v, 0.0, 1.0), 0.01) << v;
  }
}

}  // namespace
}  // namespace gui
