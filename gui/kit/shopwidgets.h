#pragma once
// Small widgets of the dedicated-IP shop: the round flag, the quantity stepper and the picked-corner
// mark.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "gui/kit/widgets.h"

namespace gui {

// A 32-px round flag: the picture covering the circle under a 1-px ring, or the code in capitals on
// a plain circle when no flag can be drawn.
ui::Element& flagCircle(ui::Context& ctx, std::string_view code);

// "−", the quantity and "+" keyed key ("-dec", "-inc"). "−" sets q − 1 (never below 0); "+" sets q + 1
// and is dimmed and deaf at max. The stepper takes every click inside it, so a clickable card around
// it never sees one.
ui::Element& dediStepper(ui::Context& ctx, const std::string& key, const std::string& name, int64_t q, int64_t max,
                         std::function<void(int64_t)> onSet);

// The 24-px mark of a picked card: a right triangle in the corner with a white tick, painted once and
// then kept.
ui::Element& pickedCorner(ui::Context& ctx, Color fill);

}  // namespace gui
