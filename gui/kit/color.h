#pragma once
// The screens' colour value is the toolkit's: 8-bit RGBA, not premultiplied.
#include <cstdint>

#include "toolkit/geom.h"

namespace gui {

using Color = ui::Color;

// The same colour with its alpha replaced.
constexpr Color withAlpha(Color c, uint8_t alpha) { return c.WithAlpha(alpha); }

}  // namespace gui
