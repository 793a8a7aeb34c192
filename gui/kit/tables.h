#pragma once
// Small tables of the unlock board, built once and shared by its screens.
#include <map>
#include <string>
#include <string_view>

#include "gui/kit/svg.h"

namespace gui {

// A fixed time zone: its name and its offset east of UTC.
struct fixedZone {
  std::string_view name;
  int offsetSeconds = 0;
};

// The zone in which the unlock board shows times: "UTC+8", 8 hours east of UTC.
inline constexpr fixedZone boardZone{"UTC+8", 8 * 3600};

// Verdict letters of the board's hourly record to their texts.
const std::map<std::string, std::string, std::less<>>& probeVerdicts();

// Percentage-ring pictures of the board by ring key; filled by the board, never trimmed. UI thread only.
extern std::map<std::string, SvgPicture, std::less<>> ringCache;

}  // namespace gui
