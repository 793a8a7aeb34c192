#pragma once
// Custom routing rules.

namespace gui {

struct rulesState {};

}  // namespace gui
