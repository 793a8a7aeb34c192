#pragma once
// The withdrawal and recharge sheets over the wallet page, and the small form widgets they share.
// UI thread only; the palette must hold the frame's look.
#include <string>
#include <string_view>

#include "gui/kit/widgets.h"

namespace gui {

class Model;

// Sheet "withdraw": amount, method, account fields and the error line.
void withdrawDialog(ui::Context& ctx, Model& m);
// Sheet "recharge": preset amounts, the amount, payment methods and the fee preview.
void rechargeDialog(ui::Context& ctx, Model& m);

// A field caption with top px above it.
ui::Element& fieldLabel(ui::Context& ctx, std::string_view text, float top);
// A single-line input keyed key, bound to text.
ui::Element& textField(ui::Context& ctx, std::string_view key, std::string& text, std::string_view placeholder,
                       std::string_view label);
// A 16-px radio mark.
ui::Element& ring(ui::Context& ctx, bool selected);
// A selectable row keyed key for the caller to fill: a radio button named label to assistive tools.
ui::Element& pickCard(ui::Context& ctx, std::string_view key, std::string_view label, bool selected, Action onClick,
                      Build body);

}  // namespace gui
