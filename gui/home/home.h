#pragma once
// The home page of the signed-in window: one row, the node column beside the dark connection card.
#include <optional>
#include <string>
#include <vector>

#include "gui/records.h"
#include "gui/kit/widgets.h"
#include "toolkit/context.h"

namespace gui {

class Model;

// The whole page (card.cpp).
void homePage(ui::Context& ctx, Model& m);
// The left half: tabs, filters and the node rows (nodelist.cpp).
void nodeColumn(ui::Context& ctx, Model& m);
// The favourites dialog; the root view draws it above the page while favOpen is set (nodelist.cpp).
void favDialog(ui::Context& ctx, Model& m);
// The continent chips in their order, "all" first (nodelist.cpp).
const std::vector<choice>& continentChoices();
// The "dedi" tab of the node column and its pieces (dedi.cpp).
void dediNodes(ui::Context& ctx, Model& m);
void dediRow(ui::Context& ctx, Model& m, bool first, const Server& s);
// The value-added dialogs "showip" and "rename", drawn by vasDialogs.
void showIPDialog(ui::Context& ctx, Model& m);
void renameDialog(ui::Context& ctx, Model& m);
// A small outlined accent action of a line's row.
ui::Element& dediAction(ui::Context& ctx, const std::string& key, const std::string& text, const std::string& label,
                        Action onClick);
// The 44-px warning tile of the value-added dialogs.
ui::Element& alertIcon(ui::Context& ctx);
// "取消" and the confirm button, at the right end.
ui::Element& dialogButtons(ui::Context& ctx, Action cancel, const std::string& confirm, Action onConfirm);
// The right half: the dark connection card (card.cpp).
void connPanel(ui::Context& ctx, Model& m);

// ---- Pieces of the connection card (card.cpp) ----

// The plan block: title, this period's usage and its bar.
void planSection(ui::Context& ctx, Model& m);
// The chosen node, the mode buttons, the kind switches and the connect button.
void nodeCard(ui::Context& ctx, Model& m);
// The round "i" button "tip-" + title, with its popover while the title's flag in tipOpen is set.
ui::Element& infoTip(ui::Context& ctx, Model& m, const std::string& title);
// The switch "kind-" + kind of "proxy" or "tunnel"; busy: dimmed and deaf to clicks.
ui::Element& kindToggle(ui::Context& ctx, Model& m, const std::string& kind, bool busy);
// The connect, disconnect or busy button "connect".
ui::Element& connectButton(ui::Context& ctx, Model& m);

// The usage the plan block shows: the user's figures, or the loaded details of the current service
// when the user has none or no total while the details have one. The model is not changed.
std::optional<User> usageRecord(const std::optional<User>& user, const account::MyService* details);

// The plan block's texts: used and total amounts, the bar's fraction (0 to 1), whether the bar shows
// and the amount left.
struct usageFigures {
  std::string used, total;
  double fraction = 0;
  bool bar = false;
  std::string left;
};
usageFigures usageOf(const std::optional<User>& record);
// The bar's fill: red from 90 % up, planAccent below.
Color usageColor(double fraction);

// The plan figures under the usage (plan.cpp): expiry, next reset, bandwidth and device count.
struct planFigures {
  std::string expiry, reset, bandwidth, devices;
};
planFigures planFiguresOf(const std::optional<User>& user, const std::optional<account::MyService>& details,
                          Time now);
// "plan-stats" and "plan-actions": the figures and the four add-on buttons; loads the details.
void planStats(ui::Context& ctx, Model& m);

}  // namespace gui
