#pragma once
// The self-update screens: the update dialog over every screen but the splash, the version and
// update rows of the about tab, and the progress bar. The operations live on Model
// (gui/model/update.cpp). UI thread only.
#include "gui/kit/widgets.h"

namespace gui {

class Model;

// The update dialog when one is due (ready, forced download, manual download).
void updateDialog(ui::Context& ctx, Model& m);
// The dialog frame: a modal layer whose clicks do nothing; no action: the progress bar instead.
void updateModal(ui::Context& ctx, Model& m, std::string_view title, std::string_view text, bool forced,
                 std::string_view actionLabel, Action action);
// "gr-version" and "gr-update".
void updateRow(ui::Context& ctx, Model& m);
// A track with a fill of value (clamped to 0 … 1) of its width.
ui::Element& progressBar(ui::Context& ctx, double value);

}  // namespace gui
