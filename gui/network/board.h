#pragma once
// The unlock board screen: its page, head, view segments, region columns with their service rows and
// 24-hour details, and the screenshot views (shots.cpp). UI thread only; the palette must hold the
// frame's look.
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "account/unlock.h"
#include "gui/kit/widgets.h"
#include "gui/network/vocab.h"

namespace gui {

class Model;

// "unlock-title": "各地区 " and "AI·流媒体可用状态" with each of its characters on the title's
// gradient, one line.
ui::Element& unlockTitle(ui::Context& ctx);

// The unlock tab of the network page: starts the poll when none runs and no error is held, then the
// page shell around unlockBody.
void unlockPage(ui::Context& ctx, Model& m);
// "page-unlock": the board's states, head, segments and list, then the screenshots dialog and the
// zoom overlay above it.
void unlockBody(ui::Context& ctx, Model& m, const unlockPalette& p);
void unlockHead(ui::Context& ctx, Model& m, const unlockPalette& p);
void unlockTabs(ui::Context& ctx, Model& m, const unlockPalette& p);
// A row of choices keyed key, the one whose value is selected painted on the board's gradient.
void unlockSegments(ui::Context& ctx, const unlockPalette& p, std::string_view key, std::span<const choice> choices,
                    std::string_view selected, Pick choose);
void unlockGrid(ui::Context& ctx, Model& m, const unlockPalette& p);
void unlockColumn(ui::Context& ctx, Model& m, const unlockPalette& p, const account::UnlockRegion& region, int columns);
void unlockItem(ui::Context& ctx, Model& m, const unlockPalette& p, const account::UnlockRegion& region,
                const account::UnlockCell& cell);
void unlockHours(ui::Context& ctx, Model& m, const unlockPalette& p, const std::string& rowKey,
                 const account::UnlockCell& cell);
// The service's logo at size × size, or its initial on surfaceBg while there is none.
void unlockLogo(ui::Context& ctx, Model& m, float size, const account::UnlockCell& cell);
// The service's name beside its logo: one line at size, cut with an ellipsis, taking what the row
// leaves.
ui::Element& unlockName(ui::Context& ctx, const account::UnlockCell& cell, float size);
// The key part of a service row: its region's key, "|" and the cell's id.
std::string unlockRowKey(const account::UnlockRegion& region, const account::UnlockCell& cell);

// The screenshot views (shots.cpp).
void unlockBrowserView(ui::Context& ctx, Model& m, const unlockPalette& p);
void unlockShotCard(ui::Context& ctx, Model& m, const unlockPalette& p, const account::UnlockRegion& region,
                    const account::UnlockCell& cell);
void unlockShot(ui::Context& ctx, Model& m, const std::string& tileKey, const std::string& rowKey,
                std::string_view service, float height, const account::UnlockShot& shot);
void unlockDay(ui::Context& ctx, Model& m, const unlockPalette& p);
void unlockZoom(ui::Context& ctx, Model& m);

// A grid cell holding what children add at its own height at the top, across the cell's width.
void topCell(ui::Context& ctx, ui::FnRef<void()> children);

// The summary ring's percentage: ok of total as a whole number, halves rounded away from zero; 0
// without cells.
int64_t ringPercent(int64_t ok, int64_t total);
// The route a cell takes when it is not its region's own country (compared without letter case);
// nothing otherwise.
std::optional<std::string> routeTag(const account::UnlockRegion& region, const account::UnlockCell& cell);
// The code points of a text, each as its UTF-8 bytes; a stray byte is a point of its own.
std::vector<std::string_view> codePoints(std::string_view text);
// The snapshot time in the board's zone: "MM-DD HH:MM".
std::string boardStamp(Time t);
// The dialog's columns for n screenshots: 2 for up to two, 3 for three, 4 from four on.
int dayColumns(size_t n);

}  // namespace gui
