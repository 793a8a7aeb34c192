#pragma once
// The unlock board's vocabulary: the snapshot's codes as words, colours, times and numbers, with the
// server's overrides where it sends them. Pure functions; the colour ones read the current look.
#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "account/unlock.h"
#include "gui/kit/color.h"
#include "gui/kit/svg.h"
#include "gui/records.h"

namespace gui {

// The board's own colours for one look.
struct unlockPalette {
  Color bgFrom, bgMid, bgTo, cardShadow, linkInk, badgeFill, badgeInk, badInk, goodInk, segmentInk, shotOkInk,
      shotInk, shotOkFill, logoPlate;
};
unlockPalette unlockColors();

// State keys to their default words ("ok" "可用" …).
const std::map<std::string, std::string, std::less<>>& stateWords();
// The category keys in display order.
inline const std::string_view unlockCats[] = {"ai", "streaming", "other"};

// A cell's state text as a state key: known to the server's table when it has entries, else to
// stateWords; anything else is "unsure".
std::string stateOf(const account::UnlockData& d, std::string_view state);
std::string stateWord(const account::UnlockData& d, std::string_view key);
std::string cellWord(const account::UnlockData& d, const account::UnlockCell& cell);
// Ink (text and icon) and tint (row background) of a state key.
std::pair<Color, Color> stateInk(const account::UnlockData& d, std::string_view key);
// The word and colour of one hour code; unknown codes read as "u".
std::pair<std::string, Color> unlockHour(const account::UnlockData& d, std::string_view code);
// "#abc", "#aabbcc" and rgb()/rgba() with decimal channels 0–255 and an alpha 0–1; nothing else.
std::optional<Color> cssColor(std::string_view text);

std::string catOf(std::string_view category);
std::string catLabel(const account::UnlockData& d, std::string_view key);
int64_t okCount(std::span<const account::UnlockCell> cells);
bool hasShots(const account::UnlockCell& cell);
struct foundCell {
  const account::UnlockCell* cell = nullptr;
  const account::UnlockRegion* region = nullptr;
};
// The first cell whose row key (region key, "|", cell id) is key; nothing when none is.
std::optional<foundCell> findCell(const account::UnlockData& d, std::string_view key);

// Seconds since 1970 as a time point; NaN and negative values give 1970, far-off ones the year 2255,
// so no conversion overflows.
Time unixTime(double seconds);
// "59 秒前", "2 分钟前", "1 小时前".
std::string agoWords(std::chrono::nanoseconds d);
// One decimal when the number has a fraction, none when it is whole.
std::string trimRate(double v);
// The shot's time of day in the board's zone (UTC+8), whatever the computer's zone: "09:05:07".
std::string shotClock(const account::UnlockShot& shot);
std::pair<std::string, Color> shotWord(const account::UnlockData& d, const account::UnlockShot& shot);

struct gradientStop {
  Color color;
  double at = 0;
};
Color gradientAt(std::span<const gradientStop> stops, double at);

// The summary's ring at the percentage (over 100 a full circle, 0 or less the track alone), cached
// by percentage and colours; nothing when it does not parse. UI thread only.
const SvgPicture* ringSVG(int64_t percent, Color arc, Color track);

}  // namespace gui
