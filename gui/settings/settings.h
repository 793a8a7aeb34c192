#pragma once
// The settings page: the tab column and the tabs for the look, the connection and the advanced
// settings and the about rows; the change-password, IPv6 and port-warning dialogs (dialogs.cpp).
// The operations live on Model (gui/model/settings.cpp). UI thread only.
#include <span>
#include <string_view>

#include "gui/kit/widgets.h"
#include "gui/records.h"

namespace gui {

class Model;

// The tab column in its order.
std::span<const choice> settingsTabs();
// "sys" 跟随系统, "light" 浅色, "dark" 深色.
std::span<const choice> lookChoices();

// The page, then the password dialog and the IPv6 warning while they are open.
void settingsPage(ui::Context& ctx, Model& m);
void generalTab(ui::Context& ctx, Model& m);
void connTab(ui::Context& ctx, Model& m);
void advTab(ui::Context& ctx, Model& m);
void aboutTab(ui::Context& ctx, Model& m);

// "copy-" + key: runs the action, then reads "已复制" until *until (now plus 2 s).
ui::Element& copyButton(ui::Context& ctx, Model& m, std::string_view key, Time* until, Action action);

// The dialogs (dialogs.cpp); each is drawn while its host says it is open.
void passwordDialog(ui::Context& ctx, Model& m);
void ipv6Dialog(ui::Context& ctx, Model& m);
void portWarnDialog(ui::Context& ctx, Model& m);

}  // namespace gui
