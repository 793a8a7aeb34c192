// The connection card in a real harness window over the root view: state line, duration and its
// tick, the last error, plan usage and its bar, the chosen node, the mode buttons, the kind switches,
// the info tips and the connect button calling the connection control.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "gui/kit/cardwidgets.h"
#include "gui/kit/choices.h"
#include "gui/model/page_test.h"
#include "gui/home/home.h"

namespace gui {
namespace {

using namespace std::chrono_literals;
using testing::node;

// Expected for both the connection error text and the usage bar from 90 percent up. It is a
// literal, so it stays the same whichever look is applied.
constexpr Color red = Color::Hex(0xF87171);

// Overwrites the ISO that node() gave the server. The code matters to the tests: a dedicated line
// with "US" and no remark is expected to be titled 美国.
Server at(std::string name, std::string iso, bool dedi = false) {
  Server s = node(std::move(name), 0, 0, dedi);
  s.ISO = std::move(iso);
  return s;
}

// Tests write straight into the model through m(), and a write made after Show() reaches the
// screen only with the next h->Frame(). Hover, Click and Leave are followed directly by lookups,
// so what they change can be read at once.
class CardTest : public testing::PageTest {
 protected:
  // Sets up a named plan, two ordinary nodes and one dedicated line whose name is an address. The
  // selected name must match a server exactly, because a name found in no server is a case of its
  // own, tested further down.
  CardTest() {
    m().Service = Service{.ID = 5, .Name = "旗舰版"};
    m().Servers = {at("香港 01", "HK"), at("日本 东京 01", "JP"), at("10.0.0.9", "US", true)};
    m().Selected = "日本 东京 01";
    m().User = User{};  // no node-list spinner asking for frames of its own
  }

  // Anything the first frame must already show is set before this call; h is used only after it.
  void Show() { ShowAt(1200, 1000); }

  // A text inside the card (the node column may hold the same words).
  ui::testing::Found cardText(std::string_view text) {
    // Compares left edges only: a match that starts left of the card counts as not found and comes
    // back as an empty Found, which tests false. The card must be on screen for its rectangle to
    // mean anything.
    auto f = h->FindByText(text);
    auto card = h->Find("conn-panel").rect;
    if (f && f.rect.x < card.x) return {};
    return f;
  }
};

// Runs five state values in both looks. The value 7 stands for a state the card doesn't know: it
// must read as disconnected and still offer a working connect button.
TEST_F(CardTest, StateLineAndButtonFollowTheState) {
  struct Case {
    int state;
    const char* word;
    // Chooses the accent colour for both the word and the button text; the other states use a pale
    // grey word and white button text.
    bool connected;
    const char* button;
    ui::Cursor cursor;
    bool clickable;
  } cases[] = {
      {0, "已断开连接", false, "一键连接", ui::Cursor::Hand, true},
      {1, "正在连接…", false, "正在连接…", ui::Cursor::Busy, false},
      {2, "已连接", true, "断开连接", ui::Cursor::Hand, true},
      {3, "正在断开…", false, "正在断开…", ui::Cursor::Busy, false},
      {7, "已断开连接", false, "一键连接", ui::Cursor::Hand, true},
  };
  Show();
  m().Since = h->Now();  // the duration of state 2 reads 00:00:00
  for (bool dark : {false, true}) {
    m().Look = dark ? "dark" : "light";
    for (const Case& c : cases) {
      SCOPED_TRACE(c.state);
      m().State = static_cast<ConnState>(c.state);
      h->Frame();
      auto state = h->Find("state");
      ASSERT_TRUE(state);
      EXPECT_GE(state.rect.h, 62);
      auto word = h->FindByText(c.word);
      ASSERT_TRUE(word);
      // Tests a point one pixel in from the word's corner, so an edge it shares with the state box
      // can't decide the result.
      EXPECT_TRUE(state.rect.Contains({word.rect.x + 1, word.rect.y + 1}));
      EXPECT_EQ(word.textColor, c.connected ? heroAccent : Color::Hex(0xCBCFD8));
      EXPECT_EQ(word.fontSize, 28);
      // The font weight follows the look, while the size and the literal colours around it are
      // expected to be the same in light and dark.
      EXPECT_EQ(word.weight, dark ? 500 : 600);
      EXPECT_EQ(bool(cardText("连接时长 00:00:00")), c.state == 2);

      auto button = h->Find("connect");
      EXPECT_EQ(button.label, c.button);
      EXPECT_EQ(button.cursor, c.cursor);
      EXPECT_EQ(button.clickable, c.clickable);
      EXPECT_EQ(button.textColor, c.connected ? heroAccent : Color::Hex(0xFFFFFF));
      EXPECT_FLOAT_EQ(button.opacity, c.clickable ? 1.f : 0.6f);
      // The connected button has another fill, which ConnectButtonTogglesTheConnection checks both
      // with and without the pointer over it.
      if (!c.connected) {
        EXPECT_EQ(button.background, primaryBg);
      }
    }
  }
}

// 25 hours is past a full day, so an hour field that wrapped like a clock would read 01 and fail
// here.
TEST_F(CardTest, DurationCountsUnwrappedHoursAndTicksOnTheSecond) {
  m().State = ConnState::Connected;
  m().Selected = "";  // no destination: the globe's route layer, which animates, stays away
  Show();
  m().Since = h->Now() - 25h - 500ms;
  h->Frame();
  auto d = cardText("连接时长 25:00:00");
  ASSERT_TRUE(d);
  EXPECT_EQ(d.textColor, heroMuted);
  EXPECT_EQ(d.fontSize, 13);
  // Nothing but the card's tick asks for frames here: one falls due at the next whole second.
  h->Advance(999ms);
  EXPECT_TRUE(cardText("连接时长 25:00:00"));
  h->Advance(1ms);
  EXPECT_TRUE(cardText("连接时长 25:00:01"));
  h->Advance(1s);
  EXPECT_TRUE(cardText("连接时长 25:00:02"));
  // A frame between seconds (input, say) still asks for the next whole second, not one second on.
  h->Advance(400ms);
  h->Frame();
  h->Advance(599ms);
  EXPECT_TRUE(cardText("连接时长 25:00:02"));
  h->Advance(1ms);
  EXPECT_TRUE(cardText("连接时长 25:00:03"));
  // A later start (a node switch) restarts it; a start in the future reads zero.
  m().Since = h->Now() + 10s;
  h->Frame();
  EXPECT_TRUE(cardText("连接时长 00:00:00"));
}

TEST_F(CardTest, ErrorShowsOnlyWhileDisconnectedAndANewConnectEmptiesIt) {
  m().conn.err = "连接超时，请检查网络";
  Show();
  auto e = cardText("连接超时，请检查网络");
  ASSERT_TRUE(e);
  EXPECT_EQ(e.textColor, red);
  EXPECT_EQ(e.fontSize, 12);
  EXPECT_LE(e.rect.w, 200);
  EXPECT_GT(e.rect.y, h->FindByText("已断开连接").rect.y);
  // The loop leaves conn.err set, so it is the state alone that hides the line.
  for (ConnState s : {ConnState::Connecting, ConnState::Connected, ConnState::Disconnecting}) {
    m().State = s;
    h->Frame();
    EXPECT_FALSE(cardText("连接超时，请检查网络")) << int(s);
  }
  // A long error wraps inside its width.
  m().State = ConnState::Disconnected;
  m().conn.err = "无法连接到节点：握手失败，远端关闭了连接，请稍后重试或更换节点";
  h->Frame();
  e = cardText(m().conn.err);
  EXPECT_LE(e.rect.w, 200);
  EXPECT_GT(e.lines, 1);

  // Connecting empties it at once; a second failure shows the new text.
  t.backend->connect = [](const std::string&, const Settings&) -> testing::Result<> {
    return testing::Fail("节点无响应");
  };
  // The click itself only moves the state to Connecting and clears the old error. The backend's
  // failure waits in t.posts, so the checks before the drain see the attempt still under way.
  h->Click("connect");
  EXPECT_EQ(m().State, ConnState::Connecting);
  EXPECT_TRUE(m().conn.err.empty());
  EXPECT_FALSE(cardText("无法连接到节点：握手失败，远端关闭了连接，请稍后重试或更换节点"));
  // Delivers the queued failure to the model, which returns to Disconnected; the frame after it is
  // needed before the new text can be found.
  t.posts.drain();
  h->Frame();
  EXPECT_EQ(m().State, ConnState::Disconnected);
  EXPECT_TRUE(cardText("节点无响应"));
}

// Covers the text and bar figures for each kind of record. No user gives a dash, and a total of
// zero or below means no limit and therefore no bar. 1610612736 is 1.5 × 1024³, hence "1.5 GB".
// The LL suffix on 150 and 200 matters, since shifting a 32-bit int that far left by 30 would
// overflow.
TEST(UsageFigures, TableOfRecords) {
  struct Case {
    std::optional<User> user;
    std::string used, total;
    // Used over total, capped at 1: 150 of 200 GB gives 0.75, while 300 of 200 bytes gives 1
    // instead of 1.5. The remaining amount is floored in the same way, at "0 B".
    double fraction;
    bool bar;
    std::string left;
  } cases[] = {
      {std::nullopt, "—", "", 0, false, ""},
      {User{.Used = 0, .Total = 0}, "0 B", "/ 不限", 0, false, ""},
      {User{.Used = 1610612736, .Total = -1}, "1.5 GB", "/ 不限", 0, false, ""},
      {User{.Used = 50, .Total = 100}, "50 B", "/ 100 B", 0.5, true, "50 B"},
      {User{.Used = 300, .Total = 200}, "300 B", "/ 200 B", 1, true, "0 B"},
      {User{.Used = 1, .Total = 1}, "1 B", "/ 1 B", 1, true, "0 B"},
      {User{.Used = 150LL << 30, .Total = 200LL << 30}, "150 GB", "/ 200 GB", 0.75, true, "50.0 GB"},
  };
  for (const Case& c : cases) {
    usageFigures f = usageOf(c.user);
    SCOPED_TRACE(c.used + " " + c.total);
    EXPECT_EQ(f.used, c.used);
    EXPECT_EQ(f.total, c.total);
    EXPECT_DOUBLE_EQ(f.fraction, c.fraction);
    EXPECT_EQ(f.bar, c.bar);
    EXPECT_EQ(f.left, c.left);
  }
}

// The limit belongs to the red side: 0.8999 keeps the plan colour and 0.9 itself is red.
TEST(UsageFigures, BarTurnsRedAtNinetyPercent) {
  for (bool dark : {false, true}) {
    applyLook(dark);
    // Built inside the loop, after applyLook(), because the table copies planAccent and that
    // colour may depend on the look.
    const std::pair<double, Color> cases[] = {
        {0, planAccent}, {0.5, planAccent}, {0.89, planAccent}, {0.8999, planAccent}, {0.9, red}, {1, red}};
    for (auto [fraction, color] : cases) EXPECT_EQ(usageColor(fraction), color) << fraction;
    // 90 of 100 bytes is exactly 0.9.
    EXPECT_EQ(usageColor(usageOf(User{.Used = 90, .Total = 100}).fraction), red);
    EXPECT_EQ(usageColor(usageOf(User{.Used = 89, .Total = 100}).fraction), planAccent);
  }
  // applyLook() takes no context, so its effect outlives this test; the light look is put back for
  // whatever runs next.
  applyLook(false);
}

// The details replace the user's figures only when the user has no positive total and the details
// do have one. Used and total then move together, so 3 of 0 with details of 7 of 70 becomes 7 of
// 70, never 3 of 70. A user who has a total is left untouched, and so is one whose details have no
// total either.
TEST(UsageRecord, DetailsStandInForAMissingTotal) {
  account::MyService details{.TrafficUsed = 7, .TrafficTotal = 70};
  // Any fixed moment will do; it shows that the user's expiry survives when the traffic figures
  // are replaced.
  Time expiry = Time(std::chrono::hours(1000));
  User noTotal{.Used = 3, .Total = 0, .HasExpiry = true, .ExpiredAt = expiry};
  User full{.Used = 3, .Total = 30};

  EXPECT_EQ(usageRecord(std::nullopt, nullptr), std::nullopt);
  EXPECT_EQ(usageRecord(full, nullptr), full);
  EXPECT_EQ(usageRecord(noTotal, nullptr), noTotal);
  EXPECT_EQ(usageRecord(full, &details), full);
  // The extra parentheses keep the commas inside the braces from splitting the macro's arguments.
  EXPECT_EQ(usageRecord(std::nullopt, &details), (User{.Used = 7, .Total = 70}));
  EXPECT_EQ(usageRecord(noTotal, &details), (User{.Used = 7, .Total = 70, .HasExpiry = true, .ExpiredAt = expiry}));
  account::MyService unlimited{.TrafficUsed = 7, .TrafficTotal = 0};
  EXPECT_EQ(usageRecord(noTotal, &unlimited), noTotal);
}

TEST_F(CardTest, PlanBlockDrawsUsageAndBar) {
  m().User = User{.Used = 50, .Total = 100};
  Show();
  EXPECT_TRUE(h->FindByText("旗舰版"));
  EXPECT_TRUE(h->FindByText("50 B"));
  EXPECT_TRUE(h->FindByText("/ 100 B"));
  EXPECT_TRUE(h->FindByText("已用 50%"));
  EXPECT_TRUE(h->FindByText("剩余 50 B"));
  auto track = h->Find("usage-bar"), fill = h->Find("usage-fill");
  EXPECT_EQ(track.background, heroBorder);
  // 50 of 100 must fill half the track. The half pixel of tolerance leaves room for layout
  // rounding.
  EXPECT_NEAR(fill.rect.w, track.rect.w / 2, 0.5);
  EXPECT_EQ(fill.rect.x, track.rect.x);
  EXPECT_EQ(fill.rect.h, 6);
  EXPECT_EQ(fill.background, planAccent);

  // Over the total: a full red bar, 100 % and nothing left.
  m().User = User{.Used = 300, .Total = 200};
  h->Frame();
  // Both are looked up again because the earlier results describe the previous frame.
  track = h->Find("usage-bar"), fill = h->Find("usage-fill");
  EXPECT_NEAR(fill.rect.w, track.rect.w, 0.5);
  EXPECT_EQ(fill.background, red);
  EXPECT_TRUE(h->FindByText("已用 100%"));
  EXPECT_TRUE(h->FindByText("剩余 0 B"));

  // No total: "/ 不限", no bar, no percentage row.
  m().User = User{.Used = 1610612736, .Total = 0};
  h->Frame();
  EXPECT_TRUE(h->FindByText("1.5 GB"));
  EXPECT_TRUE(h->FindByText("/ 不限"));
  EXPECT_FALSE(h->Find("usage-bar"));
  EXPECT_FALSE(h->FindByText("已用 0%"));

  // No user, no service.
  m().User.reset();
  m().Service.reset();
  h->Frame();
  EXPECT_TRUE(cardText("—"));
  EXPECT_FALSE(h->Find("usage-bar"));
}

// The drawn title is shortened, so the element is found by its label, which must keep the full
// name for assistive tools.
TEST_F(CardTest, LongPlanTitleIsCutButLabelledWhole) {
  std::string name = "旗舰版 Pro 家庭共享 年付特惠套餐（限时）";
  m().Service = Service{.ID = 5, .Name = name};
  Show();
  auto title = h->FindByLabel(name);
  ASSERT_TRUE(title);
  EXPECT_EQ(title.text, fitText(name, 190, 20));
  // Proves that the sample name really is too long; a name that fits would pass the check above
  // without being cut.
  EXPECT_NE(title.text, name);
  // With no name the title falls back to the service's ID.
  m().Service = Service{.ID = 77};
  h->Frame();
  EXPECT_TRUE(h->FindByText("服务 #77"));
}

// With one service there is nothing to switch to, so the button must be absent; adding the second
// makes it appear at the next frame.
TEST_F(CardTest, SwitchPlanButtonNeedsTwoServices) {
  m().acct.services = {Service{.ID = 5, .Name = "旗舰版"}};
  Show();
  EXPECT_FALSE(h->Find("db-切换套餐"));
  m().acct.services.push_back(Service{.ID = 6, .Name = "标准版"});
  h->Frame();
  auto b = h->Find("db-切换套餐");
  ASSERT_TRUE(b);
  EXPECT_EQ(b.background, heroBg);
  EXPECT_EQ(b.rect.h, 24);
  h->Hover("db-切换套餐");
  EXPECT_EQ(h->Find("db-切换套餐").background, heroRaisedBg);
  h->Click("db-切换套餐");
  EXPECT_TRUE(m().acct.picking);
}

TEST_F(CardTest, NodeTitleFlagAndFallbacks) {
  // A dedicated line: the card shows its title (the region without a remark or city, then the
  // remark), never its address.
  m().Selected = "10.0.0.9";
  Show();
  auto cardRect = h->Find("node-card").rect;
  EXPECT_FALSE(cardText("10.0.0.9"));
  // Kept for the position check below: the text starts 62 pixels from the card's left edge, made
  // up of 14 of padding, a 36 wide flag tile and a gap of 12.
  auto title = cardText("美国");
  ASSERT_TRUE(title);
  m().DediNames["10.0.0.9"] = "家里";
  h->Frame();
  EXPECT_TRUE(cardText("家里"));
  // The flag tile and the gap come first.
  EXPECT_NEAR(title.rect.x, cardRect.x + 14 + 36 + 12, 0.5);

  // No server has this name, so the card shows the name as stored and has no flag to draw. The
  // text then starts right after the 14 pixels of padding.
  m().Selected = "已下线节点";
  h->Frame();
  title = cardText("已下线节点");
  ASSERT_TRUE(title);
  EXPECT_NEAR(title.rect.x, cardRect.x + 14, 0.5);

  // A long name keeps to one line, cut at the end.
  m().Selected = "一个非常非常长的节点名字 香港 IPLC 专线 加速 01 号 备用线路 晚高峰优化";
  h->Frame();
  // The lookup goes by the full text, while title.shown holds what was really drawn, including the
  // ellipsis.
  title = cardText(m().Selected);
  ASSERT_TRUE(title);
  EXPECT_EQ(title.lines, 1);
  EXPECT_TRUE(title.shown.ends_with("…")) << title.shown;
  EXPECT_LE(title.rect.x + title.rect.w, cardRect.x + cardRect.w - 14 + 0.5);

  m().Selected.clear();
  h->Frame();
  EXPECT_TRUE(cardText("未选择节点"));
}

TEST_F(CardTest, ModeButtonsSetTheModeAlsoWhileBusy) {
  Show();
  auto rule = h->Find("mode-rule"), global = h->Find("mode-global");
  EXPECT_EQ(rule.checked, true);
  EXPECT_EQ(global.checked, false);
  EXPECT_EQ(rule.role, ui::Role::RadioButton);
  EXPECT_EQ(rule.label, "代理模式：规则");
  EXPECT_EQ(global.label, "代理模式：全局");
  EXPECT_EQ(rule.background, panelAccent());
  EXPECT_EQ(h->FindByText("规则").textColor, Color::Hex(0xFFFFFF));
  EXPECT_EQ(h->FindByText("全局").textColor, heroMuted);
  EXPECT_NEAR(rule.rect.w, global.rect.w, 0.5);
  EXPECT_EQ(h->Find("mode").label, "代理模式");
  h->Hover("mode-global");
  EXPECT_EQ(h->FindByText("全局").textColor, heroText);

  h->Click("mode-global");
  EXPECT_EQ(m().Mode, "global");
  // A change of mode is saved at once, with one call for the click.
  EXPECT_EQ(t.backend->calls.count("SaveSettings"), 1);
  EXPECT_EQ(h->Find("mode-global").checked, true);

  m().State = ConnState::Connecting;
  h->Frame();
  // The mode stays changeable while connecting, unlike the kind switches, which
  // BusyStatesDimTheSwitchesAndIgnoreClicks expects to refuse clicks.
  h->Click("mode-rule");
  EXPECT_EQ(m().Mode, "rule");
}

// The two switches act as independent bits packed into one Kind string: both on is "both" and both
// off is "port". A click flips one bit and keeps the other, so turning the proxy off in "both"
// leaves "tunnel", and turning it off in "proxy" leaves "port".
TEST_F(CardTest, KindSwitchesShowAndFlipTheKind) {
  struct Case {
    const char* kind;
    bool proxy, tunnel;
    const char* afterProxy;  // Kind after a click on the system-proxy switch
    const char* afterTunnel;
  } cases[] = {
      {"proxy", true, false, "port", "both"},
      {"tunnel", false, true, "both", "port"},
      {"both", true, true, "tunnel", "proxy"},
      {"port", false, false, "proxy", "tunnel"},
  };
  Show();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    for (const char* clicked : {"proxy", "tunnel"}) {
      // Set again for each of the two clicks, since the first one has already changed the kind.
      m().Kind = c.kind;
      h->Frame();
      auto p = h->Find("kind-proxy"), tn = h->Find("kind-tunnel");
      EXPECT_EQ(p.checked, c.proxy);
      EXPECT_EQ(tn.checked, c.tunnel);
      EXPECT_EQ(p.role, ui::Role::Switch);
      EXPECT_EQ(p.label, "系统代理");
      EXPECT_EQ(tn.label, "虚拟网卡");
      EXPECT_EQ(p.cursor, ui::Cursor::Hand);
      EXPECT_LT(p.rect.x, tn.rect.x);  // system proxy first
      auto track = h->Find("sw-proxy");
      EXPECT_EQ(track.background, c.proxy ? panelAccent() : Color::Hex(0x3A3F47));
      EXPECT_EQ(h->Find("sw-tunnel").background, c.tunnel ? panelAccent() : Color::Hex(0x3A3F47));
      h->Click(std::string("kind-") + clicked);
      // Wrapped in std::string so that the characters are compared; two const char* would compare
      // as pointers.
      EXPECT_EQ(m().Kind, std::string(clicked) == "proxy" ? c.afterProxy : c.afterTunnel);
    }
  }
}

// Covers the two states in transition. Kind is reset for each so that a flip by either switch
// would show, and the click on the connect button must not start or stop anything.
TEST_F(CardTest, BusyStatesDimTheSwitchesAndIgnoreClicks) {
  Show();
  for (ConnState s : {ConnState::Connecting, ConnState::Disconnecting}) {
    SCOPED_TRACE(int(s));
    m().State = s;
    m().Kind = "proxy";
    h->Frame();
    for (const char* k : {"kind-proxy", "kind-tunnel"}) {
      auto f = h->Find(k);
      EXPECT_FLOAT_EQ(f.opacity, 0.6f);
      EXPECT_FALSE(f.clickable);
      EXPECT_NE(f.cursor, ui::Cursor::Hand);
      h->Click(k);
    }
    h->Click("connect");
    EXPECT_EQ(m().Kind, "proxy");
    EXPECT_EQ(m().State, s);
    EXPECT_EQ(h->Find("connect").cursor, ui::Cursor::Busy);
  }
  // None of the clicks above reached the backend, so no settings were saved either.
  EXPECT_TRUE(t.backend->calls.all().empty());
}

TEST_F(CardTest, ConnectButtonTogglesTheConnection) {
  Show();
  h->Hover("connect");
  EXPECT_EQ(h->Find("connect").background, primaryHoverBg);
  h->Click("connect");
  EXPECT_EQ(m().State, ConnState::Connecting);
  t.posts.drain();
  // The recorded call lists the node, then the kind, then the mode, here with the values the model
  // starts with.
  EXPECT_EQ(t.backend->calls.count("Connect 日本 东京 01 proxy rule"), 1);
  EXPECT_EQ(m().State, ConnState::Connected);
  // The drain changed only the model; the button shows its new label and fill once a frame has
  // been drawn.
  h->Frame();
  auto b = h->Find("connect");
  EXPECT_EQ(b.label, "断开连接");
  EXPECT_EQ(b.background, withAlpha(heroLightAccent, 26));  // still hovered
  h->Leave();
  EXPECT_EQ(h->Find("connect").background, Color(0, 0, 0, 0));
  h->Click("connect");
  EXPECT_EQ(m().State, ConnState::Disconnecting);
  t.posts.drain();
  EXPECT_EQ(t.backend->calls.count("Disconnect"), 1);
  EXPECT_EQ(m().State, ConnState::Disconnected);

  // Without a node the click only says so.
  m().Selected.clear();
  h->Frame();
  // Nothing is selected, so no attempt may begin: the state stays Disconnected and a toast gives
  // the reason.
  h->Click("connect");
  EXPECT_EQ(m().toast, "暂无可用服务器");
  EXPECT_EQ(m().State, ConnState::Disconnected);
}

// The button's label carries the whole tip, so it can be read without opening the popup. It joins
// the title with the entries, each a heading and a body, separated by "；". The tips with a single
// entry here read as the body alone.
TEST_F(CardTest, InfoTipsOpenAndClose) {
  Show();
  auto b = h->Find("tip-代理模式");
  ASSERT_TRUE(b);
  EXPECT_EQ(b.role, ui::Role::Button);
  EXPECT_EQ(b.label,
            "代理模式说明：规则模式（推荐） 自动识别需要代理的网站和应用，其余直接联网。节省流量，适合日常使用。；"
            "全局模式 所有网站和应用都通过代理联网，可能消耗更多套餐流量，建议按需使用。");
  EXPECT_EQ(h->Find("tip-系统代理").label,
            "系统代理说明：连接时自动将系统 HTTP/HTTPS 代理指向本地 SOCKS 端口。关闭后不会修改系统代理设置。");
  EXPECT_EQ(h->Find("tip-虚拟网卡").label, "虚拟网卡说明：通过虚拟网卡接管系统全部流量。");
  EXPECT_EQ(b.background, Color(0, 0, 0, 0));
  EXPECT_EQ(b.rect.w, 20);

  h->Click("tip-代理模式");
  EXPECT_TRUE(m().tipOpen["代理模式"]);
  auto pop = h->Find("tip-pop-代理模式");
  ASSERT_TRUE(pop);
  EXPECT_EQ(pop.rect.w, 396);
  EXPECT_EQ(pop.background, Color::Hex(0x0E1222));
  EXPECT_TRUE(h->FindByText("规则模式（推荐）"));
  EXPECT_TRUE(h->FindByText("所有网站和应用都通过代理联网，可能消耗更多套餐流量，建议按需使用。"));
  EXPECT_EQ(h->Find("tip-代理模式").background, withAlpha(heroBorder, 204));
  // The button closes it again; so do Escape and a press outside.
  h->Click("tip-代理模式");
  EXPECT_FALSE(m().tipOpen["代理模式"]);
  EXPECT_FALSE(h->Find("tip-pop-代理模式"));
  h->Click("tip-代理模式");
  h->Key("Escape");
  EXPECT_FALSE(m().tipOpen["代理模式"]);
  // This tip button sits inside the virtual adapter switch, so one click could reach both.
  h->Click("tip-虚拟网卡");
  EXPECT_TRUE(h->Find("tip-pop-虚拟网卡"));
  EXPECT_EQ(m().Kind, "proxy");  // the tip inside the switch does not flip it
  // The state line lies outside the popup and has no action of its own that matters here, which
  // makes it a good place for the outside press.
  h->Click("state");
  EXPECT_FALSE(m().tipOpen["虚拟网卡"]);
  EXPECT_FALSE(h->Find("tip-pop-虚拟网卡"));
}

TEST_F(CardTest, UnknownTipTitleDrawsOnlyItsTitle) {
  // This harness draws the tip alone, without the root view, so the callback has to apply the look
  // and supply the hero colours itself.
  ui::testing::Harness k([this](ui::Context& ctx) {
    applyLook(false);
    ctx.Column([&] { infoTip(ctx, m(), "未知"); }).Grow().Padding(20).Background(heroBg).TextColor(heroText);
  });
  k.Frame();
  EXPECT_EQ(k.Find("tip-未知").label, "未知说明：");
  k.Click("tip-未知");
  auto pop = k.Find("tip-pop-未知");
  ASSERT_TRUE(pop);
  auto title = k.FindByText("未知");
  ASSERT_TRUE(title);
  EXPECT_TRUE(pop.rect.Contains({title.rect.x + 1, title.rect.y + 1}));
  // The title and the padding only.
  EXPECT_NEAR(pop.rect.h, title.rect.h + 2 + 20 + 2, 2);
}

// Starts with the tunnel on and the proxy off, so that mixing up the two switches would fail the
// checks.
TEST_F(CardTest, AssistiveToolsSeeTheCardsControls) {
  m().Kind = "tunnel";
  m().State = ConnState::Connected;
  Show();
  ui::testing::AccessNode root = h->Accessible();
  const auto* card = root.Find("grouping", "连接状态");
  ASSERT_TRUE(card);
  EXPECT_TRUE(card->Find("grouping", "当前套餐"));
  const auto* mode = card->Find("grouping", "代理模式");
  ASSERT_TRUE(mode);
  const auto* rule = mode->Find("radio button", "代理模式：规则");
  ASSERT_TRUE(rule);
  EXPECT_TRUE(rule->checked);
  EXPECT_FALSE(mode->Find("radio button", "代理模式：全局")->checked);
  // The elements have the role Switch, but the accessibility tree presents them as check boxes.
  const auto* proxy = card->Find("check box", "系统代理");
  const auto* tunnel = card->Find("check box", "虚拟网卡");
  ASSERT_TRUE(proxy && tunnel);
  EXPECT_TRUE(proxy->checkable);
  EXPECT_FALSE(proxy->checked);
  EXPECT_TRUE(tunnel->checked);
  // The tip button must stay reachable as a child of the switch instead of being swallowed by it.
  EXPECT_TRUE(tunnel->Find("button", "虚拟网卡说明：通过虚拟网卡接管系统全部流量。"));
  EXPECT_TRUE(card->Find("button", "断开连接"));
}

TEST(Choices, SharedTables) {
  ASSERT_EQ(modeChoices().size(), 2u);
  EXPECT_EQ(modeChoices()[0].value, "rule");
  EXPECT_EQ(modeChoices()[1].label, "全局");
  ASSERT_EQ(kindChoices().size(), 2u);
  // The table puts the tunnel first, while the card draws the system proxy first; the order on the
  // card can't be read off this table.
  EXPECT_EQ(kindChoices()[0].value, "tunnel");
  EXPECT_EQ(kindChoices()[1].value, "proxy");
  // The settings page reads the two bodies of the mode tip.
  ASSERT_GE(infoTips().at("代理模式").size(), 2u);
  // Ties each kind's intro to the first body of the tip with the same label, so a text changed in
  // one place only fails here. The key is asserted first because at() throws when it is missing.
  for (const choice& c : kindChoices()) {
    ASSERT_TRUE(infoTips().contains(c.label)) << c.label;
    EXPECT_EQ(infoTips().at(c.label)[0].body, c.intro);
  }
}

}  // namespace
}  // namespace gui
