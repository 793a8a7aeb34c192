// The home page row and the dark connection card: state line, plan usage, chosen node, routing mode,
// connection kinds and the connect button. The card draws the Model and calls its connection control;
// it starts no work of its own.
#include <algorithm>
#include <chrono>
#include <string>
#include <string_view>

#include "gui/kit/cardwidgets.h"
#include "gui/kit/choices.h"
#include "gui/home/globe.h"
#include "gui/home/home.h"
#include "gui/kit/palette.h"
#include "gui/model/model.h"
#include "gui/kit/resources.h"
#include "internal/ascii.h"
#include "internal/format.h"

namespace gui {
namespace {

using namespace std::chrono_literals;

// Colours of the card that are the same in both looks.
constexpr Color alarmRed = Color::Hex(0xF87171);
constexpr Color white = Color::Hex(0xFFFFFF);

// How the state block shows one connection state. `connected` picks the accent colour for the
// word, while `dot` also tints the halo behind the dot.
struct stateLook {
  const char* word;
  Color dot;
  bool connected;
};

// Switches on the enum's numeric value, as connectButton does, so renumbering ConnState changes
// both functions without a compile error. A value outside 1 to 3 reads as disconnected.
stateLook lookOf(ConnState s) {
  switch (static_cast<int>(s)) {
    case 1: return {"正在连接…", heroIdleDot, false};
    case 2: return {"已连接", heroLightAccent, true};
    case 3: return {"正在断开…", heroIdleDot, false};
    default: return {"已断开连接", heroIdleDot, false};
  }
}

// Strips blanks from both ends and keeps those inside: " A x " has its first non-blank at 1 and
// its last at 3, so three characters, "A x", are returned.
std::string trimmed(std::string_view s) {
  constexpr std::string_view blanks = " \t\r\n";
  size_t a = s.find_first_not_of(blanks);
  // An empty or all-blank string must leave here, since substr would throw when given npos as its
  // start.
  if (a == std::string_view::npos) return {};
  size_t b = s.find_last_not_of(blanks);
  return std::string(s.substr(a, b - a + 1));
}

// Looks the selection up by name; the first match wins. The pointer refers into m.Servers, so it
// must not be kept past a change to that list. Null means nothing is selected or the name is no
// longer listed, and callers have to handle it.
const Server* chosenNode(const Model& m) {
  for (const Server& s : m.Servers) {
    if (s.Name == m.Selected) return &s;
  }
  return nullptr;
}

// Builds the top of the card: the dot and state word, then one optional line beneath. That line is
// the running time when connected, or the last connection error when disconnected. The minimum
// height reserves room for it.
void stateBlock(ui::Context& ctx, Model& m) {
  stateLook look = lookOf(m.State);
  ctx.Key("state").Column([&] {
    ctx.Row([&] {
         ctx.Box([&] { ctx.Box().Size(10, 10).Radius(5).Background(look.dot); })
             .Size(18, 18)
             .Radius(9)
             .Background(withAlpha(look.dot, 51))
             .NoShrink()
             .Center();
         ctx.Text(look.word)
             .FontSize(28)
             .LineHeightPx(28 * 1.2857143f)
             .LetterSpacing(0.5f)
             .Weight(bw(600, 500))
             .TextColor(look.connected ? heroAccent : heroIdleText)
             .NoWrap();
       })
        .Gap(10)
        .AlignItems(ui::Align::Center);
    if (m.State == ConnState::Connected) {
      Time now = m.now();
      ctx.Text("连接时长 " + clock(now - m.Since)).FontSize(13).TextColor(heroMuted).Tabular().MarginTop(6);
      // The next frame at the next whole second, so the figure neither skips nor repeats one.
      auto sub = now.time_since_epoch() % std::chrono::nanoseconds(1s);
      // The remainder is negative for a time before the epoch, so it is shifted into the range
      // from 0 up to 1s. For example, -0.3s becomes 0.7s.
      if (sub < sub.zero()) sub += 1s;
      // With 0.3s of the second gone the wait is 0.7s; exactly on a second it is a full second, so
      // the delay is never zero. Each connected frame asks for the next one, and the requests stop
      // once the state changes.
      ctx.RedrawAfter(std::chrono::nanoseconds(1s) - sub);
    } else if (m.State == ConnState::Disconnected && !m.conn.err.empty()) {
      ctx.Text(m.conn.err).FontSize(12).TextColor(alarmRed).MarginTop(8).MaxWidth(200);
    }
  })
      .MinHeight(62);
}

}  // namespace

// Chooses the traffic numbers to show. The user record wins when it has a total of at least 1;
// otherwise a positive total in the service details replaces both used and total. With a user
// total of 0 and details of 10 out of 100, the result is a copy of the user holding 10 and 100,
// its other fields untouched. Without usable details the user record is returned as it is,
// possibly empty.
std::optional<User> usageRecord(const std::optional<User>& user, const account::MyService* details) {
  if (!details || details->TrafficTotal <= 0 || (user && user->Total >= 1)) return user;
  User u;
  if (user) u = *user;
  u.Used = details->TrafficUsed;
  u.Total = details->TrafficTotal;
  return u;
}

// Turns a record into display strings and a bar, with three outcomes: no record gives only a dash,
// a total of zero or less counts as unlimited and gets no bar, and a positive total fills every
// field. Used 30 of 120 gives a fraction of 0.25 and 90 left.
usageFigures usageOf(const std::optional<User>& record) {
  usageFigures f;
  if (!record) {
    f.used = "—";
    return f;
  }
  f.used = formatBytes(double(record->Used));
  if (record->Total <= 0) {
    f.total = "/ 不限";
    return f;
  }
  f.total = "/ " + formatBytes(double(record->Total));
  // A negative use (bad data) draws an empty bar rather than one that grows backwards.
  f.fraction = std::clamp(double(record->Used) / double(record->Total), 0.0, 1.0);
  f.bar = true;
  // Use beyond the total shows nothing left instead of a negative amount: 150 of 120 gives -30,
  // which becomes 0, while the clamped fraction stays at 1.
  int64_t left = record->Total - record->Used;
  f.left = formatBytes(double(std::max<int64_t>(left, 0)));
  return f;
}

// The limit is inclusive, so 90 used of 100 is already red. Overuse arrives here clamped to 1 and
// is red too.
Color usageColor(double fraction) { return fraction >= 0.9 ? alarmRed : planAccent; }

void homePage(ui::Context& ctx, Model& m) {
  ctx.Key("conn-page")
      .Row([&] {
        nodeColumn(ctx, m);
        connPanel(ctx, m);
      })
      .Grow()
      .AlignSelf(ui::Align::Stretch);
}

void connPanel(ui::Context& ctx, Model& m) {
  // The globe (its own screen) goes first, placed absolutely at the card's top right.
  ctx.Key("conn-panel")
      .Column([&] {
        // With no chosen node the globe gets an empty country code. The code is upper-cased here,
        // so the globe receives one spelling whatever the server list uses.
        globeBox(ctx, m, chosenNode(m) ? internal::AsciiUpper(chosenNode(m)->ISO) : "", m.State == ConnState::Connected);
        stateBlock(ctx, m);
        // Takes up the free height, keeping the state at the top of the card and the plan and node
        // sections at the bottom.
        ctx.Spacer();
        planSection(ctx, m);
        nodeCard(ctx, m);
      })
      .Width(480)
      .NoShrink()
      .AlignSelf(ui::Align::Stretch)
      .Margin(16)
      .Padding(18, 28, 22, 28)
      .Radius(24)
      .Background(heroBg)
      .TextColor(heroText)
      .Clip()
      .Label("连接状态");
}

void planSection(ui::Context& ctx, Model& m) {
  auto details = m.serviceInfo();
  // The pointer refers to the local `details`, which lives to the end of this function;
  // usageRecord copies what it needs and does not keep the pointer.
  usageFigures f = usageOf(usageRecord(m.User, details ? &*details : nullptr));
  std::string title = m.Service ? m.Service->Title() : "—";
  ctx.Key("plan")
      .Column([&] {
        ctx.Row([&] {
             ctx.Text("当前套餐").FontSize(13).TextColor(heroMuted);
             // The visible title may be shortened to fit, so the label carries the full one.
             ctx.Text(fitText(title, 190, 20)).FontSize(20).Weight(500).TextColor(heroText).NoWrap().Label(title);
           })
            .Gap(10)
            .AlignItems(ui::Align::Baseline);
        ctx.Column([&] {
             ctx.Row([&] {
                  ctx.Text("本周期已用流量").FontSize(12).TextColor(heroMuted);
                  // Switching makes sense only with at least two services. The click just sets the
                  // `picking` flag; nothing is switched here.
                  if (m.acct.services.size() >= 2) {
                    ButtonStyle st = style::darkButton(24);
                    st.radius = 8;
                    st.padX = 8;
                    st.fill = heroBg;
                    button(ctx, st, "db-切换套餐", "切换套餐", &icon("swap"), false, [&m] { m.acct.picking = true; })
                        .MarginLeft(24)
                        .NoShrink();
                  }
                })
                 .Gap(10)
                 .AlignItems(ui::Align::Center);
             ctx.Row([&] {
                  ctx.Text(f.used)
                      .FontSize(40)
                      .LineHeight(1)
                      .LetterSpacing(-0.8f)
                      .Weight(bw(700, 600))
                      .TextColor(heroText)
                      .Tabular();
                  if (!f.total.empty()) ctx.Text(f.total).FontSize(14).TextColor(heroMuted);
                })
                 .Gap(6)
                 .AlignItems(ui::Align::Baseline);
             if (f.bar) {
               // Two shares of the track's width: the fill's fraction and the rest.
               ctx.Key("usage-bar")
                   .Row([&] {
                     // A zero basis and zero minimum make the grow factors alone decide the
                     // widths: at a fraction of 0.25, a track 400 wide splits into 100 and 300.
                     ctx.Key("usage-fill")
                         .Box()
                         .Grow(float(f.fraction))
                         .Basis(0)
                         .MinWidth(0)
                         .Radius(3)
                         .Background(usageColor(f.fraction));
                     ctx.Box().Grow(float(1 - f.fraction)).Basis(0).MinWidth(0);
                   })
                   .Height(6)
                   .Radius(3)
                   .Background(heroBorder);
               ctx.Row([&] {
                 ctx.Text(internal::Sprintf("已用 %.0f%%", f.fraction * 100)).FontSize(12).TextColor(heroMuted);
                 ctx.Spacer();
                 ctx.Text("剩余 " + f.left).FontSize(12).TextColor(heroMuted);
               });
             }
           })
            .Gap(8);
        planStats(ctx, m);
      })
      .PaddingTop(22)
      .Gap(14)
      .Label("当前套餐");
}

// Draws the round info button and, while its flag is set, the popover with the explanation. The
// text is looked up by title; an unknown title still gives a working button, whose popover shows
// the title alone.
ui::Element& infoTip(ui::Context& ctx, Model& m, const std::string& title) {
  // Indexing creates a closed entry on first use. The click and dismiss handlers hold this
  // reference, so the entry must stay in place for as long as they can run.
  bool& open = m.tipOpen[title];
  std::vector<tipPart> parts;
  if (auto it = infoTips().find(title); it != infoTips().end()) parts = it->second;
  std::string label = title + "说明：";
  for (size_t i = 0; i < parts.size(); i++) {
    if (i > 0) label += "；";
    // Either half of a part may be empty, and trimming removes the joining space it leaves. Parts
    // ("A", "x") and ("", "y") read as "A x；y" after the prefix.
    label += trimmed(parts[i].head + " " + parts[i].body);
  }
  std::string key = "tip-" + title;
  bool lit = open || ctx.Hovered(key);
  ui::Element& button = ctx.Key(key)
                            .Box([&] { lineIcon(ctx, &icon("info"), 14, lit ? heroText : heroMuted); })
                            .Size(20, 20)
                            .Radius(10)
                            .Center()
                            .NoShrink()
                            .Background(lit ? withAlpha(heroBorder, 204) : clearColor)
                            .Cursor(ui::Cursor::Hand)
                            .Role(ui::Role::Button)
                            .Label(label)
                            .OnClick([&open] { open = !open; });
  if (open) {
    // Dismissing the popover clears the same flag the button toggles, so the next frame builds
    // only the button.
    ctx.Key("tip-pop-" + title)
        .Popover(key, [&open] { open = false; },
                 [&] {
                   ctx.Text(title).FontSize(13).Weight(bw(700, 600)).MarginBottom(2);
                   for (size_t i = 0; i < parts.size(); i++) {
                     if (!parts[i].head.empty()) {
                       ui::Element& head =
                           ctx.Text(parts[i].head).FontSize(12).Weight(bw(700, 600)).LineHeight(1.5f);
                       // Only headings after the first part get the gap, as the title already has
                       // its own margin below.
                       if (i > 0) head.MarginTop(6);
                     }
                     ctx.Text(parts[i].body).FontSize(12).Weight(400).LineHeight(1.5f);
                   }
                 })
        .Width(396)
        .Padding(10, 12)
        .Radius(10)
        .Background(tipBg)
        .Border(1, tipBorder)
        .Shadow(0, 8, 24, 0, Color(0, 0, 0, 115))
        .TextColor(heroText);
  }
  return button;
}

// One switch of the pair. The whole row is the click target, and the model decides what the new
// kind is. The returned element lets the caller style it further.
ui::Element& kindToggle(ui::Context& ctx, Model& m, const std::string& kind, bool busy) {
  std::string label;
  for (const choice& c : kindChoices()) {
    if (c.value == kind) label = c.label;
  }
  // "both" lights the two switches together; any other kind lights only its own.
  bool on = m.Kind == kind || m.Kind == "both";
  std::string key = "kind-" + kind;
  bool hot = !busy && ctx.Hovered(key);
  ui::Element& e = ctx.Key(key)
                       .Row([&] {
                         ctx.Text(label).FontSize(14).Weight(500).TextColor(heroText).NoWrap();
                         infoTip(ctx, m, label);
                         ctx.Spacer();
                         // The knob moves by justification alone: 26 high less 3 of padding on
                         // each side is exactly its 20.
                         ctx.Key("sw-" + kind)
                             .Row([&] {
                               ctx.Box().Size(20, 20).Radius(10).Background(white).Shadow(0, 1, 3, 0,
                                                                                         Color(0, 0, 0, 77));
                             })
                             .Size(42, 26)
                             .NoShrink()
                             .Padding(3)
                             .Radius(13)
                             .AlignItems(ui::Align::Center)
                             .Justify(on ? ui::Justify::End : ui::Justify::Start)
                             .Background(on ? panelAccent() : heroSwitchOff);
                       })
                       .Grow(1)
                       .Basis(0)
                       .MinWidth(0)
                       .Height(52)
                       .Padding(0, 12)
                       .Radius(12)
                       .Background(hot ? withAlpha(heroBorder, 153) : heroDeepBg)
                       .Gap(8)
                       .AlignItems(ui::Align::Center)
                       .Role(ui::Role::Switch)
                       .Checked(on)
                       .Label(label);
  // While busy the row gets no click handler, so it is inert as well as dimmed. Its info button
  // does not depend on `busy` and still opens.
  if (busy) {
    e.Opacity(0.6f);
  } else {
    // `kind` is captured by copy because nodeCard passes a string literal, whose temporary string
    // is gone before any click arrives.
    e.Cursor(ui::Cursor::Hand).OnClick([&m, kind] { m.toggleKind(kind); });
  }
  return e;
}

// The label names the action a click would take, or the progress while the state is changing. One
// handler serves both directions, as toggle() acts on the current state.
ui::Element& connectButton(ui::Context& ctx, Model& m) {
  int s = static_cast<int>(m.State);
  bool hot = ctx.Hovered("connect");
  const char* label = s == 1 ? "正在连接…" : s == 3 ? "正在断开…" : s == 2 ? "断开连接" : "一键连接";
  Color text = s == 2 ? heroAccent : white;
  ui::Element& e = ctx.Key("connect")
                       .Box([&] { ctx.Text(label).FontSize(17).Weight(bw(600, 500)).TextColor(text).NoWrap(); })
                       .Height(52)
                       .Radius(14)
                       .Center()
                       .TextColor(text)
                       .Label(label);
  // Returning before OnClick is attached keeps a second click from calling toggle() halfway
  // through a change.
  if (s == 1 || s == 3) {
    e.Background(primaryBg).Opacity(0.6f).Cursor(ui::Cursor::Busy);
    return e;
  }
  if (s == 2) {
    e.Border(1.5f, heroAccentDim).Background(hot ? withAlpha(heroLightAccent, 26) : clearColor);
  } else {
    e.Background(hot ? primaryHoverBg : primaryBg);
  }
  return e.Cursor(ui::Cursor::Hand).OnClick([&m] { m.toggle(); });
}

void nodeCard(ui::Context& ctx, Model& m) {
  bool busy = m.State == ConnState::Connecting || m.State == ConnState::Disconnecting;
  // May be null while m.Selected still holds a name. The title then falls back to that name and no
  // flag is drawn.
  const Server* node = chosenNode(m);
  // A dedicated line shows its title, never its address.
  std::string title = node && node->Dedi ? m.dediTitle(*node) : m.Selected;
  if (title.empty()) title = "未选择节点";
  ctx.Key("node-card")
      .Column([&] {
        ctx.Row([&] {
             if (node) flagRect(ctx, node->ISO);
             ctx.Text(title).FontSize(15).Weight(500).TextColor(heroText).Ellipsis().Shrink(1).MinWidth(0);
           })
            .Gap(12)
            .AlignItems(ui::Align::Center);
        ctx.Column([&] {
             ctx.Row([&] {
                  ctx.Row([&] {
                       ctx.Text("代理模式").FontSize(14).TextColor(heroMuted).NoWrap();
                       infoTip(ctx, m, "代理模式");
                     })
                      .Gap(5)
                      .AlignItems(ui::Align::Center)
                      .NoShrink();
                  ctx.Key("mode")
                      .Row([&] {
                        // Each mode is an equal segment, and the one matching m.Mode is filled.
                        // Unlike the kind switches below, these do not look at `busy`, so they
                        // stay clickable during a change.
                        for (const choice& c : modeChoices()) {
                          auto scope = ctx.PushScope(c.value);
                          std::string key = "mode-" + c.value;
                          bool checked = m.Mode == c.value;
                          bool hot = ctx.Hovered(key);
                          Color fg = checked ? white : hot ? heroText : heroMuted;
                          // The handler keeps its own copy of the value and does not rely on the
                          // loop's reference.
                          std::string value = c.value;
                          ctx.Key(key)
                              .Box([&] { ctx.Text(c.label).FontSize(15).Weight(500).TextColor(fg).NoWrap(); })
                              .Grow(1)
                              .Basis(0)
                              .MinWidth(0)
                              .Height(38)
                              .Padding(0, 10)
                              .Radius(9)
                              .Center()
                              .Background(checked ? panelAccent() : clearColor)
                              .Cursor(ui::Cursor::Hand)
                              .Role(ui::Role::RadioButton)
                              .Checked(checked)
                              .Label("代理模式：" + c.label)
                              .OnClick([&m, value] { m.setMode(value); });
                        }
                      })
                      .Grow()
                      .MinWidth(0)
                      .Padding(3)
                      .Radius(12)
                      .Background(heroDeepBg)
                      .Gap(2)
                      .Label("代理模式");
                })
                 .Gap(12)
                 .AlignItems(ui::Align::Center);
             ctx.Row([&] {
                  kindToggle(ctx, m, "proxy", busy);
                  kindToggle(ctx, m, "tunnel", busy);
                })
                 .Gap(8);
           })
            .BorderTop(1, heroBorder)
            .PaddingTop(12)
            .Gap(10);
        // Sits outside the bordered column, so it stays the last item of the card, below the
        // settings that apply to the connection.
        connectButton(ctx, m);
      })
      .MarginTop(14)
      .Padding(14)
      .Radius(16)
      .Background(heroRaisedBg)
      .Gap(12);
}

}  // namespace gui
