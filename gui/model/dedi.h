#pragma once
// Dedicated lines.

namespace gui {

struct dediState {};

}  // namespace gui
