#pragma once
// The invitation page: the invite link with its copy button, the statistics and the rewards table.
// UI thread only; the palette must hold the frame's look.
#include <string_view>

#include "gui/kit/svg.h"
#include "gui/kit/widgets.h"

namespace gui {

class Model;

// Page "page-分享好连接，收获小惊喜".
void invitePage(ui::Context& ctx, Model& m);
// The invitation load behind this page and the wallet's: the spinner before its first answer, else
// its error with a retry; true when either shows.
bool inviteLoadShown(ui::Context& ctx, Model& m);
// "stat-" + label: a statistics card sharing its row equally with the others.
ui::Element& statCard(ui::Context& ctx, const SvgPicture* icon, std::string_view label, std::string_view value);

}  // namespace gui
