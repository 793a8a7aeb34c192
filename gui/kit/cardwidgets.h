#pragma once
// Small pieces of the connection card, the node list and the plan panels: the soft and dark buttons,
// the dark card's label/value pair, a country's flag tile, the latency label, the running time, a
// text shortener that estimates widths without measuring glyphs, and the card's accent colour.
#include <chrono>
#include <string>
#include <string_view>
#include <utility>

#include "gui/model/latency.h"
#include "gui/kit/widgets.h"

namespace gui {

// "soft-" + label: a light accent button.
ui::Element& softButton(ui::Context& ctx, std::string_view label, const SvgPicture* icon, Action onClick);
// "db-" + label: the outlined button of the dark connection card, height high.
ui::Element& darkButton(ui::Context& ctx, std::string_view label, const SvgPicture* icon, Action onClick,
                        float height);
// "stat-" + label: a label over a tabular value, on the dark card.
ui::Element& stat(ui::Context& ctx, std::string_view label, std::string_view value);
// The country's flag in a 36 × 24 tile, or an empty grey tile of that size when it has none.
ui::Element& flagRect(ui::Context& ctx, std::string_view code);

// Text and colour of a node's latency: "测速中…", "超时", nothing, or "%d ms" coloured by speed.
std::pair<std::string, Color> latencyText(const latency& l);
// Whole seconds as "HH:MM:SS"; a negative duration as 00:00:00; hours are not wrapped.
std::string clock(std::chrono::nanoseconds d);
// The text when its estimated width fits, else its longest head that fits with "…" after it.
std::string fitText(std::string_view text, float width, float fontSize);
// The accent of the connection card's filled parts.
Color panelAccent();

}  // namespace gui
