#pragma once
// The tray icon's pictures and texts.
#include <string>
#include <string_view>

#include "gui/model/model.h"

namespace host {

// The embedded picture for a connection state: the connected one for state 2, the idle one otherwise.
std::string_view trayIconPath(gui::ConnState state);
// "沃恩加速器 · " and the state's text: the tooltip and the menu's first entry.
std::string trayTitle(gui::ConnState state);

}  // namespace host
