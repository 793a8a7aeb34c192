#pragma once
// The operating system's light or dark preference (Qt 6.4 has no API for it).

namespace ui::detail {

// True when the user's desktop asks applications for dark colours. Quick; safe to call per frame
// only through the cached value the window keeps.
bool SystemPrefersDark();

}  // namespace ui::detail
