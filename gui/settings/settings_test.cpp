// The settings page and its dialogs in real harness windows on the harness's clock: the tab column,
// the port field, the terminal row, IPv6 and its warning, the helper row, the start group, the kind
// switches, the change-password dialog and the port warning.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>

#include "gui/kit/choices.h"
#include "gui/model/page_test.h"
#include "gui/settings/settings.h"

namespace gui {
namespace {

using namespace std::chrono_literals;

// Drives the settings page through clicks and keys, then checks the Model, the fake backend and
// the elements drawn. The constructor opens the advanced tab with a node selected; a test that
// needs another tab or state sets it before Show(). Changes written straight to the Model need
// h->Frame() before the page is inspected. Background results arrive through t.posts.drain(),
// which lets a test look at the busy state in between. The fake backend records calls as text and
// keeps the settings it was asked to save.
class SettingsTest : public testing::PageTest {
 protected:
  SettingsTest() {
    t.m->Selected = "香港 01";
    t.m->page = Page::Settings;
    t.m->settingsTab = "adv";
  }

  void Show() { ShowFromStart(1080, 900); }

  // Writes the state a connection would leave without making one, so the fake backend records no
  // Connect. Kind and ConnKind are set alike; a test that needs another state changes it
  // afterwards.
  void connected(const std::string& kind) {
    m().State = ConnState::Connected;
    m().ConnKind = m().Kind = kind;
    m().ProxyPort = 7897;
  }

  // Replaces the port field's text and presses Enter.
  void typePort(const std::string& text) {
    h->Click("port");
    h->Key("Ctrl+A");
    h->Key("Backspace");
    // With empty text nothing is typed after Backspace, so Enter submits an empty field.
    if (!text.empty()) h->Type(text);
    h->Key("Enter");
  }

  // A click on the dimmed scrim beside the dialog panel.
  void clickScrim(const std::string& key) {
    // The point lies 8 units inside the scrim's lower left corner, clear of the panel in the
    // middle. A click at the scrim's centre would land on the panel instead.
    ui::Rect r = h->Find(key).rect;
    h->ClickAt({r.x + 8, r.y + r.h - 8});
  }

  testing::FakeBackend& b() { return *t.backend; }

  Task pending;  // a task held back by a test
};

TEST_F(SettingsTest, TabColumnOpensTheTabsAndKeepsTheLastOne) {
  m().settingsTab = "";
  Show();
  ASSERT_TRUE(h->Find("set-tabs"));
  EXPECT_TRUE(h->Find("st-account").checked.value_or(false)) << "an empty key shows the account tab";
  struct Case {
    const char* tab;
    const char* body;
  } cases[] = {{"general", "grp-general"}, {"conn", "grp-conn"}, {"adv", "grp-adv"}, {"about", "grp-about"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.tab);
    h->Click(std::string("st-") + c.tab);
    EXPECT_EQ(m().settingsTab, c.tab);
    EXPECT_TRUE(h->Find(std::string("set-body-") + c.tab));
    EXPECT_TRUE(h->Find(c.body));
    EXPECT_TRUE(h->Find(std::string("st-") + c.tab).checked.value_or(false));
    EXPECT_EQ(h->Find(std::string("st-") + c.tab).background, accentSoftBg);
  }
  // The loop ends on "about", so that is the tab the rail entry has to bring back after a visit to
  // another page.
  m().page = Page::Connect;
  h->Frame();
  h->Click("rw-settings");
  EXPECT_EQ(m().page, Page::Settings);
  EXPECT_EQ(m().settingsTab, "about") << "the rail reopens the last tab";
}

TEST_F(SettingsTest, LookAndLanguage) {
  m().settingsTab = "general";
  Show();
  h->Click("look-dark");
  EXPECT_EQ(m().Look, "dark");
  ASSERT_FALSE(b().savedSettings.empty());
  EXPECT_EQ(b().savedSettings.back().Look, "dark");
  // The click on the look has already saved once, so the language click is judged by whether the
  // count grows.
  size_t saves = b().savedSettings.size();
  h->Click("lang-zh");
  EXPECT_EQ(b().savedSettings.size(), saves) << "the one language changes nothing";
  EXPECT_TRUE(h->Find("lang-zh"));
}

TEST_F(SettingsTest, ThePortField) {
  Show();
  EXPECT_EQ(h->Find("port").value, "7897") << "the default shows for the setting 0";
  EXPECT_FALSE(h->Find("btn-保存"));

  // 1023 is one below the lowest port allowed, so it checks the edge of the range.
  typePort("1023");
  EXPECT_EQ(m().toast, "端口需为 1024–65535 之间的数字");
  h->Frame();
  EXPECT_EQ(h->Find("port").value, "1023") << "a refused port stays in the field";
  EXPECT_TRUE(h->Find("btn-保存"));
  EXPECT_TRUE(b().savedSettings.empty());

  typePort("2080");
  EXPECT_EQ(m().PortSetting, 2080);
  EXPECT_EQ(b().savedSettings.back().ProxyPort, 2080);
  h->Frame();
  EXPECT_FALSE(h->Find("btn-保存"));

  typePort("7897");
  EXPECT_EQ(m().PortSetting, 0) << "the default port is stored as 0";
  // Writes the setting behind the field's back. The field has no edit pending after the last save,
  // so it must follow to 3000.
  m().PortSetting = 3000;
  h->Frame();
  EXPECT_EQ(h->Find("port").value, "3000");
  typePort("");
  EXPECT_EQ(m().PortSetting, 0) << "an empty field restores the default";
  h->Frame();
  EXPECT_EQ(h->Find("port").value, "7897");

  // Saved with the button; while connected the connection comes up again on the new port.
  connected("proxy");
  h->Frame();
  h->Click("port");
  h->Key("Ctrl+A");
  h->Type("4000");
  // The save button exists only once a frame has seen the edited text, so the frame must come
  // before the click.
  h->Frame();
  // Cleared so that the count below covers just the reconnect caused by this save.
  b().calls.clear();
  h->Click("btn-保存");
  EXPECT_EQ(m().PortSetting, 4000);
  EXPECT_EQ(m().toast, "代理端口已保存，正在重新连接");
  EXPECT_EQ(b().calls.count("Connect 香港 01 proxy"), 1);
}

TEST_F(SettingsTest, AddressAndTerminalRowsWhileConnectedWithALocalPort) {
  struct Case {
    ConnState state;
    const char* kind;
    bool shown;
  } cases[] = {{ConnState::Connected, "proxy", true},  {ConnState::Connected, "both", true},
               {ConnState::Connected, "port", true},   {ConnState::Connected, "tunnel", false},
               {ConnState::Disconnected, "proxy", false}};
  Show();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.kind);
    connected(c.kind);
    // connected() sets the state to Connected, so the case's own state has to be written after it.
    // The last case keeps kind "proxy" and port 7897, which leaves the state as the one reason for
    // the rows to be hidden.
    m().State = c.state;
    h->Frame();
    EXPECT_EQ(bool(h->Find("gr-addr")), c.shown);
    EXPECT_EQ(bool(h->Find("gr-term")), c.shown);
  }
}

TEST_F(SettingsTest, TheTerminalCopyButtonTurnsBackAfterTwoSeconds) {
  connected("both");
  // A port other than the default shows that the address comes from the running connection:
  // PortSetting is still 0 here and would give 7897.
  m().ProxyPort = 7899;
  Show();
  EXPECT_TRUE(h->FindByText("127.0.0.1:7899"));
  EXPECT_EQ(h->Find("copy-term").label, "复制");
  h->Click("copy-term");
  EXPECT_EQ(b().calls.count("CopyText export https_proxy=http://127.0.0.1:7899 http_proxy=http://127.0.0.1:7899 "
                            "all_proxy=socks5://127.0.0.1:7899"),
            1);
  EXPECT_EQ(h->Find("copy-term").label, "已复制");
  EXPECT_EQ(h->FindByText("已复制").textColor, successColor);
  // 1900 ms is just inside the two seconds; the 200 ms that follow bring it to 2100 ms, just past
  // them.
  h->Advance(1900ms);
  EXPECT_EQ(h->Find("copy-term").label, "已复制");
  uint64_t frames = h->Frames();
  h->Advance(200ms);  // no input: the button asked for this frame itself
  EXPECT_GT(h->Frames(), frames);
  EXPECT_EQ(h->Find("copy-term").label, "复制");
}

TEST_F(SettingsTest, IPv6AsksBeforeItTurnsOn) {
  Show();
  struct Case {
    const char* name;
    // An empty string selects the click on the scrim; otherwise it is the key of the button to
    // press.
    const char* click;
  } closes[] = {{"scrim", ""}, {"不开了", "dlg-不开了"}};
  for (const auto& c : closes) {
    SCOPED_TRACE(c.name);
    h->Click("tg-ipv6");
    EXPECT_TRUE(m().v6Warn);
    EXPECT_FALSE(m().AllowIPv6);
    // value_or(true) makes the check fail as well when the switch reports no checked state.
    EXPECT_FALSE(h->Find("tg-ipv6").checked.value_or(true));
    ASSERT_TRUE(h->FindByText("不推荐开启"));
    if (*c.click) {
      h->Click(c.click);
    } else {
      clickScrim("alert-ipv6-scrim");
    }
    EXPECT_FALSE(m().v6Warn);
    EXPECT_FALSE(m().AllowIPv6);
    EXPECT_TRUE(b().savedSettings.empty());
  }
  // While connected, accepting the warning must save the setting and say that it takes effect on
  // the next connection.
  connected("proxy");
  h->Frame();
  h->Click("tg-ipv6");
  h->Click("dlg-仍然开启");
  EXPECT_TRUE(m().AllowIPv6);
  EXPECT_FALSE(m().v6Warn);
  ASSERT_FALSE(b().savedSettings.empty());
  EXPECT_TRUE(b().savedSettings.back().AllowIPv6);
  EXPECT_EQ(m().toast, "重新连接后生效");
  EXPECT_EQ(b().calls.count("Connect"), 0) << "the running connection stays as it is";
  h->Click("tg-ipv6");
  EXPECT_FALSE(m().AllowIPv6) << "switching off never asks";
  EXPECT_FALSE(m().v6Warn);
  EXPECT_FALSE(b().savedSettings.back().AllowIPv6);
}

TEST_F(SettingsTest, TheHelperRow) {
  Show();
  EXPECT_TRUE(h->FindByText("未安装：首次开启虚拟网卡时会请求管理员授权安装"));
  EXPECT_FALSE(h->Find("btn-卸载"));

  b().helperInstalled = true;
  // The Model keeps the helper answer for a second, so the clock has to move before the row can
  // notice the change.
  h->Advance(1s);
  h->Frame();
  EXPECT_TRUE(h->FindByText("已安装，负责创建虚拟网卡并接管系统流量"));
  ASSERT_TRUE(h->Find("btn-卸载"));
  EXPECT_EQ(h->Find("btn-卸载").opacity, 1);

  // A dimmed button still takes clicks, so the test expects the refusal as a toast and no call to
  // the backend.
  connected("tunnel");
  h->Frame();
  EXPECT_EQ(h->Find("btn-卸载").opacity, 0.5f);
  h->Click("btn-卸载");
  EXPECT_EQ(m().toast, "请先断开连接");
  EXPECT_EQ(b().calls.count("UninstallHelper"), 0);

  m().State = ConnState::Disconnected;
  b().uninstallHelper = [] { return internal::Fail("卸载网络扩展服务失败"); };
  h->Frame();
  h->Click("btn-卸载");
  // The backend has been called, but its result waits in the posts. That is the window in which a
  // second click must be ignored; drain() then delivers the failure and ends the busy state.
  EXPECT_TRUE(m().settingsBusy);
  EXPECT_EQ(b().calls.count("UninstallHelper"), 1);
  h->Frame();
  EXPECT_EQ(h->Find("btn-卸载").opacity, 0.5f);
  h->Click("btn-卸载");
  EXPECT_EQ(b().calls.count("UninstallHelper"), 1) << "one uninstall at a time";
  t.posts.drain();
  EXPECT_FALSE(m().settingsBusy);
  EXPECT_EQ(m().toast, "卸载网络扩展服务失败");

  // Success: the next frame asks again at once and the row follows.
  b().uninstallHelper = []() -> internal::Result<> { return {}; };
  h->Frame();
  h->Click("btn-卸载");
  // The fake does not change this flag itself, so it is set before the result is delivered. The
  // clock does not move either: the row can follow only if the success discards the kept answer.
  b().helperInstalled = false;
  t.posts.drain();
  h->Frame();
  EXPECT_FALSE(h->Find("btn-卸载"));
}

TEST_F(SettingsTest, HelperInstalledIsAskedAtMostOnceASecond) {
  Show();
  // Twenty steps of 40 ms make 800 ms, so the first answer still holds; the 200 ms after the loop
  // bring it to a full second and a second question.
  for (int i = 0; i < 20; i++) {
    m().tipOpen["redraw"] = i % 2;  // any change; the frame is rebuilt
    h->Advance(40ms);
    h->Frame();
  }
  EXPECT_EQ(b().calls.count("HelperInstalled"), 1);
  h->Advance(200ms);
  h->Frame();
  EXPECT_EQ(b().calls.count("HelperInstalled"), 2) << "asked again once the answer is a second old";
  m().page = Page::Connect;
  h->Advance(2s);
  h->Frame();
  EXPECT_EQ(b().calls.count("HelperInstalled"), 2) << "only the advanced tab asks";
}

TEST_F(SettingsTest, TheStartGroup) {
  Show();
  h->Click("tg-tray");
  EXPECT_TRUE(m().ShowTray);
  EXPECT_TRUE(b().savedSettings.back().ShowTray);

  // With the login entry refused, AutoConnect must stay off, so that the switch does not show
  // something the system has not accepted.
  b().setOpenAtLogin = [](bool) { return internal::Fail("没有写入权限"); };
  h->Click("tg-autoconn");
  EXPECT_EQ(m().toast, "设置开机启动失败：没有写入权限");
  EXPECT_FALSE(m().AutoConnect);
  EXPECT_FALSE(h->Find("tg-autoconn").checked.value_or(true));
  EXPECT_EQ(b().calls.count("SetOpenAtLogin 1"), 1);

  b().setOpenAtLogin = [](bool) -> internal::Result<> { return {}; };
  h->Click("tg-autoconn");
  EXPECT_TRUE(m().AutoConnect);
  EXPECT_TRUE(b().savedSettings.back().AutoConnect);
}

TEST_F(SettingsTest, TheKindSwitches) {
  m().settingsTab = "conn";
  m().Kind = "proxy";
  Show();
  EXPECT_LT(h->Find("gr-kind-proxy").rect.y, h->Find("gr-kind-tunnel").rect.y);
  EXPECT_TRUE(h->FindByText(std::string(kindChoices()[0].intro) + "第一次开启需要输入电脑密码授权。"));
  struct Step {
    const char* click;
    const char* kind;
  } steps[] = {{"tg-set-tunnel", "both"}, {"tg-set-proxy", "tunnel"}, {"tg-set-tunnel", "port"}, {"tg-set-proxy", "proxy"}};
  for (const auto& s : steps) {
    SCOPED_TRACE(s.click);
    h->Click(s.click);
    EXPECT_EQ(m().Kind, s.kind);
    EXPECT_EQ(b().savedSettings.back().Kind, s.kind);
  }
  m().State = ConnState::Connecting;
  h->Frame();
  EXPECT_TRUE(h->Find("tg-set-proxy").disabled);
  h->Click("tg-set-tunnel");
  EXPECT_EQ(m().Kind, "proxy");
  h->Click("set-mode-global");
  EXPECT_EQ(m().Mode, "global") << "the mode stays usable";
}

TEST_F(SettingsTest, TheAboutTabAndItsRedDot) {
  m().settingsTab = "about";
  Show();
  EXPECT_FALSE(h->Find("st-about-dot"));
  m().update.info = Update{.Latest = "2.0.0", .Available = true};
  h->Frame();
  EXPECT_TRUE(h->Find("st-about-dot"));
  // The found update is cleared so that the downloaded version alone has to keep the dot lit.
  m().update.info.reset();
  m().update.ready = "2.0.0";
  h->Frame();
  EXPECT_TRUE(h->Find("st-about-dot"));
  h->Click("gr-service");
  EXPECT_EQ(b().calls.count("OpenSupport lin lin@example.com"), 1);
  EXPECT_TRUE(h->FindByText("防失联地址 " + fallbackHost()));
  h->Click("gr-home");
  EXPECT_EQ(b().calls.count("OpenURL " + std::string(fallbackURL())), 1);
}

TEST_F(SettingsTest, ThePasswordDialog) {
  Show();
  m().openPassword();
  h->Frame();
  ASSERT_TRUE(h->Find("password-dialog"));
  EXPECT_NE(h->FocusedKey().find("pwd-当前密码"), std::string::npos) << "the current password takes the focus";
  h->Type("old-pass");
  EXPECT_EQ(m().acct.pwd.current, "old-pass");
  // Masked: no copy out, nothing of the text to assistive tools.
  h->SetClipboard("before");
  h->Key("Ctrl+A");
  h->Key("Ctrl+C");
  h->Key("Ctrl+X");
  EXPECT_EQ(h->Clipboard(), "before");
  EXPECT_EQ(m().acct.pwd.current, "old-pass");
  ui::testing::AccessNode tree = h->Accessible();
  const ui::testing::AccessNode* field = tree.Find("editable text", "当前密码");
  ASSERT_TRUE(field);
  EXPECT_TRUE(field->protectedText);
  EXPECT_EQ(field->value.find("old-pass"), std::string::npos);

  // Enter in a field submits; the form's first problem shows under the fields.
  h->Key("Enter");
  EXPECT_EQ(m().acct.pwd.err, "新密码至少 8 位字符");
  h->Frame();
  EXPECT_TRUE(h->FindByText("新密码至少 8 位字符"));
  EXPECT_EQ(b().shop->calls.count("ChangePassword"), 0);

  // A running change ignores closing and a second submit.
  m().acct.pwd.next = m().acct.pwd.again = "new-password";
  b().shop->changePassword = [&](std::string_view, std::string_view) -> internal::Result<> { return {}; };
  // Holds the task back instead of running it, which keeps the dialog busy while Enter, the scrim
  // and the close button are tried. pending() then does the work and drain() delivers the result.
  m().Go = [this](Task task) { pending = std::move(task); };
  h->Click("dlg-确认修改");
  EXPECT_TRUE(m().acct.pwd.busy);
  h->Frame();
  EXPECT_EQ(h->Find("dlg-确认修改").opacity, 0.6f);
  h->Key("Enter");
  clickScrim("password-scrim");
  h->Click("close");
  EXPECT_TRUE(m().acct.pwd.open);
  pending();
  t.posts.drain();
  EXPECT_EQ(b().shop->calls.count("ChangePassword"), 1);
  EXPECT_FALSE(m().acct.pwd.open);
  EXPECT_TRUE(m().acct.pwd.done);

  // Closing drops the typed passwords and the message but keeps done.
  m().openPassword();
  // Set by hand after opening, so the check at the end is about closing and not about an earlier
  // change.
  m().acct.pwd.done = true;
  h->Frame();
  h->Type("typed");
  m().acct.pwd.err = "x";
  h->Click("dlg-取消");
  EXPECT_FALSE(m().acct.pwd.open);
  EXPECT_EQ(m().acct.pwd.current, "");
  EXPECT_EQ(m().acct.pwd.err, "");
  EXPECT_TRUE(m().acct.pwd.done);
  h->Frame();
  EXPECT_FALSE(h->Find("password-dialog"));
}

TEST_F(SettingsTest, ThePortWarningIsSilencedForTheLocalDay) {
  m().settingsTab = "about";  // a still page: the day passes without frames
  m().Kind = "port";
  Show();
  m().toggle();
  h->Frame();
  ASSERT_TRUE(h->Find("port-warn-dialog"));
  EXPECT_TRUE(h->Find("port-warn-text"));
  EXPECT_EQ(b().calls.count("Connect"), 0);

  // "取消" with the box ticked stores nothing.
  h->Click("cb-port-warn-today");
  EXPECT_TRUE(m().portWarn.today);
  h->Click("pw-cancel");
  EXPECT_FALSE(m().portWarn.open);
  EXPECT_EQ(m().PortWarnOff, "");
  EXPECT_EQ(b().calls.count("Connect"), 0);

  // "仍然连接" without the tick asks again next time.
  m().toggle();
  h->Frame();
  EXPECT_FALSE(m().portWarn.today) << "the box starts unticked every time";
  h->Click("ob-仍然连接");
  EXPECT_EQ(b().calls.count("Connect 香港 01 port"), 1);
  EXPECT_EQ(m().PortWarnOff, "");
  t.posts.drain();
  // The fake connection is ended by hand, since toggle() must find the state Disconnected to start
  // another attempt.
  m().State = ConnState::Disconnected;
  m().toggle();
  EXPECT_TRUE(m().portWarn.open);

  // Ticked: silenced for the rest of the local day.
  h->Frame();
  h->Click("cb-port-warn-today");
  h->Click("ob-仍然连接");
  EXPECT_EQ(m().PortWarnOff, localDate(h->Now()));
  EXPECT_EQ(b().savedSettings.back().PortWarnOff, localDate(h->Now()));
  t.posts.drain();
  m().State = ConnState::Disconnected;
  m().toggle();
  EXPECT_FALSE(m().portWarn.open);
  // One connect without the tick, one with it, and a third that went through with no dialog.
  EXPECT_EQ(b().calls.count("Connect 香港 01 port"), 3);
  t.posts.drain();
  m().State = ConnState::Disconnected;
  // A whole day later localDate gives another date than the one stored in PortWarnOff, so the
  // silence has run out.
  h->Advance(24h);
  m().toggle();
  EXPECT_TRUE(m().portWarn.open) << "the next local day asks again";

  // The other way: the system proxy is saved and the connect follows.
  h->Frame();
  h->Click("abtn-开启系统代理并连接");
  EXPECT_FALSE(m().portWarn.open);
  EXPECT_EQ(m().Kind, "proxy");
  EXPECT_EQ(b().savedSettings.back().Kind, "proxy");
  EXPECT_EQ(b().calls.count("Connect 香港 01 proxy"), 1);
}

TEST_F(SettingsTest, ThePortWarningShowsTheSavedPort) {
  m().page = Page::Connect;
  m().Kind = "port";
  Show();
  // 0 covers the default, which must read 7897, and 1080 a port the user has set. Nothing is
  // connected, so the address has to come from the setting.
  for (int64_t port : {int64_t(0), int64_t(1080)}) {
    m().PortSetting = port;
    m().toggle();
    h->Frame();
    EXPECT_EQ(m().proxyAddr(), port ? "127.0.0.1:1080" : "127.0.0.1:7897");
    EXPECT_NE(h->Find("port-warn-text").shown.find("设成 " + m().proxyAddr() + " 的软件"), std::string::npos);
    // Closes the warning without connecting, so the next round can open it again with the other
    // port.
    clickScrim("port-warn-scrim");
    EXPECT_FALSE(m().portWarn.open);
  }
}

}  // namespace
}  // namespace gui
