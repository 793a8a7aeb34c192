// The root view in real harness windows: every phase and page, the rail, the window buttons, the
// dialog layers and the toast on the harness's clock.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "gui/model/page_test.h"
#include "internal/format.h"

namespace gui {
namespace {

using namespace std::chrono_literals;
using ui::testing::Found;

// Drives the whole root view through the harness h. The model m() talks to a fake backend that
// records its calls as plain text, so a test can count "OpenURL …" or "ChooseService 11".
class ViewTest : public testing::PageTest {
 protected:
  // Opens the window on the model; the model's clock is the window's.
  void Show(float width = 1080, float height = 720) { ShowAt(width, height); }

  // Collects the rail's rows in the order of the list below, not in their order on the screen;
  // positions have to be compared through the rects. A row drawn twice is listed twice and so
  // fails the comparison.
  std::vector<std::string> railKeys() {
    std::vector<std::string> keys;
    for (const char* k : {"login", "register", "conn", "buy", "orders", "wallet", "devices", "invite", "notices",
                          "home", "nodes", "service", "settings"}) {
      for (int i = 0; i < h->Count(std::string("rw-") + k); i++) keys.push_back(k);
    }
    return keys;
  }
};

TEST_F(ViewTest, PhasesBuildTheirScreens) {
  struct Case {
    Phase phase;
    const char* present;
    // Keys that must be missing, which shows that the phases replace each other's screens and
    // don't stack them.
    std::vector<const char*> absent;
  } cases[] = {
      {Phase::Starting, "splash", {"main", "auth", "nav-wide"}},
      {Phase::SignedOut, "nav-wide", {"splash"}},
      {Phase::PickService, "auth", {"main", "nav-wide", "splash"}},
      {Phase::Main, "nav-wide", {"splash", "auth"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(int(c.phase));
    m().phase = c.phase;
    // Opens a window again for each phase, so nothing is carried over from the case before.
    Show();
    EXPECT_TRUE(h->Find("titlebar"));
    EXPECT_TRUE(h->Find(c.present));
    for (const char* k : c.absent) EXPECT_FALSE(h->Find(k)) << k;
  }
  m().phase = Phase::Starting;
  Show();
  // The spinner has no text on the screen, so it is found by its role and label.
  EXPECT_TRUE(h->FindByRole(ui::Role::Status, "加载中"));
}

TEST_F(ViewTest, EveryPageAndTheSignInCard) {
  struct Case {
    Page page;
    const char* signedIn;   // the page's frame key while signed in
    // Page(3) and Page(42) in the table are raw numbers that fall to the default branch of page():
    // the connect page with a session, the sign-in card without one.
    bool cardSignedOut;     // signed out, the sign-in card shows instead
  } cases[] = {
      {Page::Connect, "conn-page", true},
      {Page::Buy, "page-购买套餐", false},
      {Page::Invite, "page-分享好连接，收获小惊喜", true},
      {Page(3), "conn-page", true},
      {Page::Settings, "page-更多设置", false},
      {Page::Devices, "page-登录设备", true},
      {Page::Wallet, "page-我的钱包", true},
      {Page::Nodes, "page-节点监控", false},
      {Page::Orders, "page-我的订单", true},
      {Page(42), "conn-page", true},
  };
  Show();
  for (const auto& c : cases) {
    SCOPED_TRACE(int(c.page));
    // Each page is drawn twice, with a session and without, while m().page keeps its value. The
    // card and the page must exclude each other.
    m().phase = Phase::Main;
    m().page = c.page;
    h->Frame();
    EXPECT_TRUE(h->Find(c.signedIn));
    EXPECT_FALSE(h->Find("auth"));
    m().phase = Phase::SignedOut;
    h->Frame();
    EXPECT_EQ(bool(h->Find("auth")), c.cardSignedOut);
    EXPECT_EQ(bool(h->Find(c.signedIn)), !c.cardSignedOut);
    EXPECT_TRUE(h->Find("nav-wide"));
  }
}

TEST_F(ViewTest, RailItemsByPhase) {
  m().phase = Phase::SignedOut;
  Show();
  EXPECT_EQ(railKeys(), (std::vector<std::string>{"login", "register", "buy", "home", "nodes", "service", "settings"}));
  // Makes sure that the row was laid out, so the comparison after it doesn't pass on an empty
  // rect.
  EXPECT_GT(h->Find("rw-nodes").rect.y, 0);
  EXPECT_LT(h->Find("rw-nodes").rect.y, h->Find("rw-home").rect.y);  // above, among the upper items
  EXPECT_TRUE(h->FindByLabel("主导航"));
  EXPECT_TRUE(h->FindByText("版本 1.0.0"));

  m().phase = Phase::Main;
  h->Frame();
  EXPECT_EQ(railKeys(), (std::vector<std::string>{"conn", "buy", "orders", "wallet", "devices", "invite", "notices",
                                                  "home", "nodes", "service", "settings"}));
  EXPECT_GT(h->Find("rw-nodes").rect.y, h->Find("rw-home").rect.y);  // below now
  EXPECT_FLOAT_EQ(h->Find("rw-conn").rect.h, 44);
  EXPECT_FLOAT_EQ(h->Find("rw-home").rect.h, 68);
  EXPECT_TRUE(h->FindByText("防失联地址\n" + fallbackHost()));
  EXPECT_FLOAT_EQ(h->Find("nav-wide").rect.w, 122);

  // Rows are 4 apart; "官方公告" keeps 6 more below it, 10 in all.
  auto gap = [&](const char* upper, const char* lower) {
    Found a = h->Find(std::string("rw-") + upper), b = h->Find(std::string("rw-") + lower);
    return b.rect.y - (a.rect.y + a.rect.h);
  };
  EXPECT_FLOAT_EQ(gap("notices", "home"), 10);
  EXPECT_FLOAT_EQ(gap("home", "nodes"), 4);
  EXPECT_FLOAT_EQ(gap("orders", "wallet"), 4);
}

TEST_F(ViewTest, RailClicksSwitchThePage) {
  struct Case {
    const char* key;
    // The connect row comes last in the table: it is the page at the start, so as the first case
    // its click would change nothing.
    Page page;
  } cases[] = {{"orders", Page::Orders}, {"wallet", Page::Wallet},     {"devices", Page::Devices}, {"invite", Page::Invite},
               {"nodes", Page::Nodes},   {"settings", Page::Settings}, {"conn", Page::Connect}};
  Show();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    h->Click(std::string("rw-") + c.key);
    EXPECT_EQ(m().page, c.page);
    // The current place is marked: accent icon on the page background.
    EXPECT_EQ(h->Find(std::string("rw-") + c.key).background, pageBg);
    // This row opens the browser and has no page, so it must stay unmarked whichever page is
    // current.
    EXPECT_NE(h->Find("rw-home").background, pageBg);
  }
  // The rail hands the current tab back to openSettings, so a tab chosen earlier survives the
  // click.
  m().settingsTab = "about";
  h->Click("rw-settings");
  EXPECT_EQ(m().settingsTab, "about");

  h->Click("rw-home");
  EXPECT_EQ(t.backend->calls.count("OpenURL " + std::string(fallbackURL())), 1);
  h->Click("rw-service");
  // The name is the part of the fixture's address before the '@'.
  EXPECT_EQ(t.backend->calls.count("OpenSupport lin lin@example.com"), 1);
  h->Click("rw-notices");
  EXPECT_TRUE(m().notices.listOpen);
}

TEST_F(ViewTest, SignedOutRailSwitchesTheForm) {
  m().phase = Phase::SignedOut;
  // Signed out this page shows the card anyway, but the click still has to move the model to
  // Page::Connect, or the register row would not be marked.
  m().page = Page::Wallet;
  m().auth.mode = "login";
  m().auth.password = "secret12";
  m().auth.err = "邮箱或密码错误";
  Show();
  h->Click("rw-register");
  EXPECT_EQ(m().page, Page::Connect);
  EXPECT_EQ(m().auth.mode, "register");
  // Switching the form drops the password and the error of the other one.
  EXPECT_EQ(m().auth.password, "");
  EXPECT_EQ(m().auth.err, "");
  EXPECT_EQ(h->Find("rw-register").background, pageBg);
  m().auth.password = "kept1234";
  h->Click("rw-register");  // the same mode keeps what was typed
  EXPECT_EQ(m().auth.password, "kept1234");
  h->Click("rw-login");
  EXPECT_EQ(m().auth.mode, "login");
  EXPECT_EQ(m().auth.password, "");
  // Signed out the support gets two empty texts.
  h->Click("rw-service");
  // Both texts are empty, which leaves the two separating blanks side by side in the record.
  EXPECT_EQ(t.backend->calls.count("OpenSupport  "), 1);
}

TEST_F(ViewTest, RailDots) {
  Show();
  EXPECT_FALSE(h->Find("rw-service-dot"));
  EXPECT_FALSE(h->Find("rw-notices-dot"));
  EXPECT_FALSE(h->Find("rw-settings-dot"));
  m().conn.err = "连接失败";
  // Notice 4 lies above the last seen ID 3 and brings the dot, notice 2 does not. Raising the mark
  // to 4 below clears it.
  m().NoticeSeen = 3;
  m().notices.list = {{.ID = 2}, {.ID = 4}};
  // A version that is ready counts as an available update by itself; update.info stays unset.
  m().update.ready = "2.0.0";
  h->Frame();
  EXPECT_TRUE(h->Find("rw-service-dot"));
  EXPECT_TRUE(h->Find("rw-notices-dot"));
  EXPECT_TRUE(h->Find("rw-settings-dot"));
  m().NoticeSeen = 4;
  h->Frame();
  EXPECT_FALSE(h->Find("rw-notices-dot"));
}

TEST_F(ViewTest, OpenSupportNames) {
  struct Case {
    const char* email;
    const char* name;
  } cases[] = {{"lin@example.com", "lin"}, {"@example.com", "@example.com"}, {"plain", "plain"}, {"a@b@c", "a"}};
  for (const auto& c : cases) {
    // Emptied for each case, so that the comparison with the full list below proves exactly one
    // call.
    t.backend->calls.clear();
    m().Email = c.email;
    m().openSupport();
    EXPECT_EQ(t.backend->calls.all(), (std::vector<std::string>{std::string("OpenSupport ") + c.name + " " + c.email}));
  }
}

TEST_F(ViewTest, WindowButtons) {
  int minimized = 0, closed = 0;
  // Both hooks are set before the window opens, so the first frame already has its three buttons.
  m().MinimizeWindow = [&] { minimized++; };
  m().CloseWindow = [&] { closed++; };
  Show();
  h->Click("win-min");
  // Must change neither counter: the maximize button is drawn but has no action.
  h->Click("win-max");
  h->Click("win-close");
  EXPECT_EQ(minimized, 1);
  EXPECT_EQ(closed, 1);
  EXPECT_FALSE(h->Find("win-max").clickable);
  EXPECT_FLOAT_EQ(h->Find("win-max").opacity, 0.5f);
  EXPECT_FLOAT_EQ(h->Find("win-min").opacity, 1);
  EXPECT_FLOAT_EQ(h->Find("win-close").rect.w, 46);
  EXPECT_FLOAT_EQ(h->Find("titlebar").rect.h, 40);
  EXPECT_TRUE(h->FindByLabel("关闭"));

  h->Hover("win-close");
  // Closing has a red of its own for the hover; the other live buttons share hoverBg.
  EXPECT_EQ(h->Find("win-close").background, Color::Hex(0xC42B1C));
  h->Hover("win-min");
  EXPECT_EQ(h->Find("win-min").background, hoverBg);

  // The hooks are read again in each frame, so one that goes away turns its button off at the next
  // frame without reopening the window.
  m().MinimizeWindow = nullptr;
  h->Frame();
  EXPECT_FLOAT_EQ(h->Find("win-min").opacity, 0.5f);
  EXPECT_FALSE(h->Find("win-min").clickable);

  m().CloseWindow = nullptr;
  h->Frame();
  // Without the close hook the group goes as a whole, the minimize button included, while the name
  // stays.
  EXPECT_FALSE(h->Find("winbtns"));
  EXPECT_TRUE(h->FindByText("沃恩加速器"));
}

TEST_F(ViewTest, StateHookHearsTheFirstStateAndEachChange) {
  std::vector<ConnState> heard;
  m().OnStateChange = [&](ConnState s) { heard.push_back(s); };
  Show();
  // A further frame in the same state must not report it again.
  h->Frame();
  EXPECT_EQ(heard, (std::vector<ConnState>{ConnState::Disconnected}));
  m().State = ConnState::Connecting;
  h->Frame();
  h->Frame();
  m().State = ConnState::Connected;
  h->Frame();
  EXPECT_EQ(heard, (std::vector<ConnState>{ConnState::Disconnected, ConnState::Connecting, ConnState::Connected}));
}

TEST_F(ViewTest, ZoomAndLook) {
  Show();
  EXPECT_FLOAT_EQ(h->Find("titlebar").rect.h, 40);  // a zoom of 0 leaves the window's alone
  m().Zoom = 1.5f;
  h->Frame();
  // Two frames, because rootView asks for the new zoom while the first one is already being built.
  // The bar then measures 40 × 1.5 = 60.
  h->Frame();
  EXPECT_FLOAT_EQ(h->Find("titlebar").rect.h, 60);

  m().Look = "dark";
  h->Frame();
  EXPECT_TRUE(darkLook);
  // pageBg is a global that the frame has just switched, so this compares with the dark value.
  EXPECT_EQ(h->Find("root").background, pageBg);
  m().Look = "light";
  h->Frame();
  EXPECT_FALSE(darkLook);
}

TEST_F(ViewTest, ServiceChooser) {
  m().phase = Phase::PickService;
  // One service that can be chosen and two that can't: 12 has the status "Expired", and 0 has no
  // valid ID although its status is active.
  Service a, b, c;
  a.ID = 11, a.Name = "旗舰版", a.Status = "Active", a.NextDueDate = "2027-03-18";
  b.ID = 12, b.Name = "过期版", b.Status = "Expired";
  c.ID = 0, c.Name = "无编号", c.Status = "active";
  m().auth.services = {a, b, c};
  m().auth.err = "选择失败";
  Show();
  EXPECT_TRUE(h->FindByText("Active · 到期 2027-03-18"));
  EXPECT_TRUE(h->FindByText("Expired"));
  EXPECT_TRUE(h->FindByText("选择失败"));
  // The cards' keys are the bare service IDs.
  for (const char* dim : {"12", "0"}) {
    EXPECT_FLOAT_EQ(h->Find(dim).opacity, 0.5f) << dim;
    h->Click(dim);
  }
  EXPECT_EQ(t.backend->calls.count("ChooseService"), 0);
  h->Hover("11");
  EXPECT_EQ(h->Find("11").background, accentSoftBg);
  h->Click("11");
  EXPECT_EQ(t.backend->calls.count("ChooseService 11"), 1);
  // Lets the pending answer of the choice run before the phase is set back by hand; left in the
  // queue, it could change the phase later in the test.
  t.posts.drain();
  m().phase = Phase::PickService;
  h->Click("link-返回登录");
  EXPECT_EQ(m().phase, Phase::SignedOut);
}

TEST_F(ViewTest, DialogLayer) {
  m().devLimit = {.open = true, .limit = 3, .used = 5};
  Show();
  ASSERT_TRUE(h->Find("dev-limit-scrim"));
  ASSERT_TRUE(h->Find("dev-limit-dialog"));
  EXPECT_TRUE(h->FindByText("当前套餐最多 3 台设备，已登录 5 台，无法连接。请升级套餐，或前往登录设备对其他设备进行下线操作。"));
  // The panel swallows its own clicks; a click on the rail beneath lands on the scrim and closes.
  h->Click("dev-limit-dialog");
  EXPECT_TRUE(m().devLimit.open);
  h->Click("rw-orders");
  // The row was under the scrim, so its own action did not run and the page is unchanged.
  EXPECT_EQ(m().page, Page::Connect);
  EXPECT_FALSE(m().devLimit.open);
  h->Frame();
  EXPECT_FALSE(h->Find("dev-limit-scrim"));

  m().devLimit.open = true;
  h->Frame();
  // This button both closes the dialog and changes the page, while the cancel button further down
  // leaves the page alone.
  h->Click("ob-前往登录设备");
  EXPECT_FALSE(m().devLimit.open);
  EXPECT_EQ(m().page, Page::Devices);
  m().devLimit.open = true;
  m().page = Page::Connect;
  h->Frame();
  h->Click("dl-cancel");
  EXPECT_FALSE(m().devLimit.open);
  EXPECT_EQ(m().page, Page::Connect);

  // Signed out no dialog of the shell is drawn.
  m().devLimit.open = true;
  // The flag stays set in the model. It is shell that stops before its dialogs when there is no
  // session.
  m().phase = Phase::SignedOut;
  h->Frame();
  EXPECT_FALSE(h->Find("dev-limit-scrim"));
}

// The dialogs of an account close with its session, however it ends, so that the next sign-in, of
// another account, starts without them.
TEST_F(ViewTest, AccountDialogsCloseWithTheSession) {
  struct Case {
    const char* name;
    // Ends the session in one of the two ways, by the user or by an expired login; both must clean
    // up alike.
    std::function<void(Model&)> end;
  } cases[] = {
      {"sign-out", [](Model& m) { m.logout(); }},
      {"expired", [](Model& m) { m.ShowLogin("登录已失效，请重新登录"); }},
  };
  Show();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each round begins with a session of its own, since the round before ended with another
    // account.
    m().ShowMain(Service{.ID = 5, .Name = "标准"}, "lin@example.com");
    m().devLimit = {.open = true, .limit = 3, .used = 5};
    m().favOpen = true;
    // The password, IPv6 and port dialogs are looked for on the settings page, so it has to be the
    // current one.
    m().page = Page::Settings;
    m().openPassword();
    m().acct.pwd.current = "typed-secret";
    m().v6Warn = true;
    m().portWarn = {.open = true, .today = true};
    m().acct.picking = true;
    h->Frame();
    // Proves first that the dialogs were really up; otherwise the checks for their absence would
    // pass without meaning anything.
    ASSERT_TRUE(h->Find("dev-limit-scrim"));
    ASSERT_TRUE(h->Find("fav-scrim"));
    ASSERT_TRUE(h->Find("password-scrim"));
    ASSERT_TRUE(h->Find("alert-ipv6-scrim"));
    ASSERT_TRUE(h->Find("port-warn-scrim"));

    c.end(m());
    // Runs what ending the session has posted before the state is inspected.
    t.posts.drain();
    h->Frame();
    EXPECT_FALSE(h->Find("fav-scrim"));  // drawn in every phase, so it must close at once
    EXPECT_FALSE(m().devLimit.open);
    // The numbers are reset along with the flag, so none of the first account's data remains.
    EXPECT_EQ(m().devLimit.used, 0);
    EXPECT_FALSE(m().acct.pwd.open);
    EXPECT_EQ(m().acct.pwd.current, "") << "the typed password goes with its dialog";
    EXPECT_FALSE(m().v6Warn);
    EXPECT_FALSE(m().portWarn.open);
    EXPECT_FALSE(m().acct.picking);

    // Signs in as somebody else. A flag that had merely been hidden by the signed-out phase would
    // bring its dialog back here.
    m().ShowMain(Service{.ID = 9, .Name = "旗舰"}, "other@example.com");
    t.posts.drain();
    h->Frame();
    EXPECT_EQ(m().phase, Phase::Main);
    EXPECT_FALSE(h->Find("dev-limit-scrim"));
    EXPECT_FALSE(h->Find("fav-scrim"));
    // Returns to the page that would show these dialogs if their state had survived.
    m().page = Page::Settings;
    h->Frame();
    EXPECT_FALSE(h->Find("password-scrim"));
    EXPECT_FALSE(h->Find("alert-ipv6-scrim"));
    EXPECT_FALSE(h->Find("port-warn-scrim"));
  }
}

// The splash draws the icon of the resources loaded now, not a copy kept from an earlier load.
TEST_F(ViewTest, TheSplashIconFollowsReloadedResources) {
  // Reloads the regular resources from a destructor, so it also happens when an ASSERT leaves the
  // test early. The resources are global and would otherwise stay swapped for later tests.
  struct Restore {
    ~Restore() { EXPECT_TRUE(loadResources()); }
  } restore;
  m().phase = Phase::Starting;
  Show();
  // Draws a frame and samples nine points at 30, 50 and 70 percent of the icon, which is 16.8, 28
  // and 39.2 of its 56 units, well inside the edges.
  auto pixels = [&] {
    h->Frame();
    Found icon = h->Find("splash-icon");
    EXPECT_FLOAT_EQ(icon.rect.w, 56);
    std::vector<Color> out;
    for (float fy : {0.3f, 0.5f, 0.7f})
      for (float fx : {0.3f, 0.5f, 0.7f})
        out.push_back(h->PixelAt({icon.rect.x + fx * icon.rect.w, icon.rect.y + fy * icon.rect.h}));
    return out;
  };
  std::vector<Color> first = pixels();

  // Another picture under the icon's name: the tray's idle picture.
  ASSERT_TRUE(loadResources([](std::string_view path) {
    // Redirects a single path; the other resources load as usual.
    return embeddedFile(path == "assets/appicon.png" ? "assets/tray/idle.png" : path);
  }));
  // The widths, 36 here and 256 for the regular icon, show that the swap took place, so a failure
  // of the next check points at the drawing and not at the loading.
  EXPECT_EQ(appPicture().Width(), 36);
  EXPECT_NE(pixels(), first);

  ASSERT_TRUE(loadResources());
  EXPECT_EQ(appPicture().Width(), 256);
  EXPECT_EQ(pixels(), first);
}

TEST_F(ViewTest, ToastIsTopmostAndExpires) {
  m().Look = "dark";  // its darker scrim would dim a toast beneath it plainly
  m().User = User{};  // no node-list spinner: the toast's own frame request is what ends it
  Show();
  m().Toast("已复制");
  h->Frame();
  Found toast = h->FindByText("已复制");
  ASSERT_TRUE(toast);
  // The toast's lower edge lies 28 above the bottom of the window, which is 720 high.
  EXPECT_FLOAT_EQ(toast.rect.y + toast.rect.h, 720 - 28);
  // Half of the window's width of 1080.
  EXPECT_NEAR(toast.rect.x + toast.rect.w / 2, 540, 1);
  // Three units below the upper edge falls into the text's padding of 10, so the sample hits the
  // plain background and no glyph.
  ui::Point mid{toast.rect.x + toast.rect.w / 2, toast.rect.y + 3};
  Color alone = h->PixelAt(mid);

  // Above a modal dialog the toast is not dimmed by its scrim.
  m().devLimit = {.open = true, .limit = 1, .used = 2};
  h->Frame();
  Color over = h->PixelAt(mid);
  // Not compared for equality: the background has an alpha of 230 out of 255, so about a tenth of
  // what lies beneath shines through and changes a little with the scrim.
  EXPECT_NEAR(over.r, alone.r, 5);
  EXPECT_NEAR(over.g, alone.g, 5);
  EXPECT_NEAR(over.b, alone.b, 5);
  m().devLimit.open = false;
  h->Frame();

  // Halfway through the first toast. Its time would end 2 s after the second call, so the text
  // still showing after 3.9 s proves that the clock was restarted.
  h->Advance(2s);
  m().Toast("已保存");
  h->Frame();
  EXPECT_FALSE(h->FindByText("已复制"));
  h->Advance(3900ms);  // 4 s from the second call, not the first
  EXPECT_TRUE(h->FindByText("已保存"));
  h->Advance(100ms);  // the view asked for this frame itself
  EXPECT_FALSE(h->FindByText("已保存"));
  // The end of the toast also clears the text in the model, not just the picture.
  EXPECT_EQ(m().toast, "");
}

TEST_F(ViewTest, SignInCardPieces) {
  m().phase = Phase::SignedOut;
  Show();
  Found card = h->Find("auth-card");
  ASSERT_TRUE(card);
  EXPECT_FLOAT_EQ(card.rect.w, 440);
  EXPECT_TRUE(h->FindByText("欢迎回来，请登录你的账户"));
  Found button = h->Find("primary-登录");
  EXPECT_FLOAT_EQ(button.rect.h, 46);
  EXPECT_TRUE(button.clickable);
  m().auth.busy = true;
  h->Frame();
  // The label changes while the sign-in runs, and the key with it, so the button has to be looked
  // up anew.
  Found busy = h->Find("primary-正在登录…");
  EXPECT_FLOAT_EQ(busy.opacity, 0.6f);
  EXPECT_FALSE(busy.clickable);
}

}  // namespace
}  // namespace gui

namespace gui {
namespace {

// A page whose content is taller than the window scrolls inside it: the window never grows past its
// height, so the rail's last entries and the card's connect button stay on screen.
TEST_F(ViewTest, ALongNodeListScrollsInsideTheWindow) {
  m().User = User{};
  // Sixty rows in a window 840 high would have 14 units each, even if they had all of the height,
  // so the list has to scroll.
  for (int i = 0; i < 60; i++) m().Servers.push_back(testing::node(internal::Sprintf("节点 %02d", i), i));
  Show(1200, 840);
  for (const char* key : {"main", "nodes", "conn-panel"}) {
    Found f = h->Find(key);
    ASSERT_TRUE(f) << key;
    // Compares the lower edges: a container that grew with its content would reach beyond the
    // window.
    EXPECT_LE(f.rect.y + f.rect.h, 840) << key;
  }
  Found settings = h->Find("rw-settings");
  ASSERT_TRUE(settings);
  EXPECT_LE(settings.rect.y + settings.rect.h, 840);
  // The list starts at its top, so the first node is on the screen without scrolling.
  EXPECT_TRUE(h->Find("节点 00/node").visible);
}

}  // namespace
}  // namespace gui
