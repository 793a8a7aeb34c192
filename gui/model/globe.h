#pragma once
// The globe.

namespace gui {

struct globeView {};

}  // namespace gui
