#pragma once
// The widget kit: the small view functions every page and dialog is built from (page frame, cards,
// groups, buttons, switch, segmented control, table, tab strip, empty, error and loading blocks).
// They keep no state: hover and press live in the toolkit under the keys built here, and everything
// that changes what is drawn comes from the caller on every frame. UI thread only; the palette must
// hold the frame's look (applyLook).
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "gui/kit/color.h"
#include "gui/kit/styles.h"
#include "gui/kit/svg.h"
#include "toolkit/context.h"

namespace gui {

// A click handler; an empty one leaves the element without click handling.
using Action = std::function<void()>;
// Adds elements to the container it is called in.
using Build = ui::FnRef<void()>;
// Called with the value of the option picked.
using Pick = std::function<void(const std::string& value)>;

// An option of a segmented control or a tab strip. intro: the tab strip's count pill (not shown by
// the segmented control).
struct choice {
  std::string value, label, intro;
};

// A column of tableWith. width 0: the column shares the width the others leave; right: content at
// the end of the cell.
struct tableColumn {
  std::string title;
  float width = 0;
  bool right = false;
};

// Decimal digits of n; any negative n gives "h" (the header row in table keys).
std::string itoa(int64_t n);
// The text, or "—" when it is empty.
std::string orDash(std::string_view text);
// Shadow colour of the selected segment.
Color segShadow();

// A line icon at size × size in the colour; nothing for a missing icon (nullptr or empty).
void lineIcon(ui::Context& ctx, const SvgPicture* icon, float size, Color color);
// a + b, for keys.
std::string join(std::string_view a, std::string_view b);

// ---- Layout ----

// Puts the scroll element's scrollbar in a 24-px gutter right of its content.
ui::Element& pageScroll(ui::Element& scroll);
// A page: "page-" + title; the header row (title, subtitle, actions), then what body adds.
ui::Element& pageFrame(ui::Context& ctx, const PageStyle& style, std::string_view title, std::string_view subtitle,
                       std::optional<Build> actions, Build body);
// pageFrame with style::page().
ui::Element& pageFrame(ui::Context& ctx, std::string_view title, std::string_view subtitle,
                       std::optional<Build> actions, Build body);
ui::Element& card(ui::Context& ctx, const CardStyle& style, std::string_view key, Build body);
// card with style::card().
ui::Element& card(ui::Context& ctx, std::string_view key, Build body);
ui::Element& cardTitle(ui::Context& ctx, std::string_view title, std::string_view sub);
// A settings group "grp-" + key: its title and a bordered column of rows with rules between them.
void group(ui::Context& ctx, std::string_view key, std::string_view title, Build rows);
// A settings row "gr-" + key: icon box, title and description, then what trailing adds.
ui::Element& groupRow(ui::Context& ctx, const RowStyle& style, std::string_view key, const SvgPicture* icon,
                      std::string_view title, std::string_view desc, std::optional<Build> trailing);
// groupRow with style::groupRow().
ui::Element& groupRow(ui::Context& ctx, std::string_view key, const SvgPicture* icon, std::string_view title,
                      std::string_view desc, std::optional<Build> trailing);
ui::Element& emptyBlock(ui::Context& ctx, std::string_view title, std::string_view hint);
void infoBanner(ui::Context& ctx, std::string_view text);
// A turning accent arc over its faint ring, size × size, the ring inset from the edge; "加载中" to
// assistive tools.
ui::Element& ringSpinner(ui::Context& ctx, float size, float stroke, float inset);
// A centred spinner in the accent colour filling the room it is given.
ui::Element& loadingState(ui::Context& ctx);
// The centred error text with "重试" (onRetry) and, when the text asks the user to sign in again
// ("重新登录"), a "重新登录" button (onLogout: the model's sign-out).
ui::Element& errorState(ui::Context& ctx, std::string_view message, Action onRetry, Action onLogout);

// ---- Buttons and controls (icons: nullptr for none) ----

// A text button keyed key in the style: icon and label in a row. busy: dimmed, no hover look, clicks
// ignored, same place and size.
ui::Element& button(ui::Context& ctx, const ButtonStyle& style, std::string_view key, std::string_view label,
                    const SvgPicture* icon, bool busy, Action onClick);
// "btn-" + label in style::button().
ui::Element& smallButton(ui::Context& ctx, std::string_view label, const SvgPicture* icon, Action onClick);
// "abtn-" + label in style::accentButton(); busy as for button.
ui::Element& accentButton(ui::Context& ctx, std::string_view label, const SvgPicture* icon, bool busy,
                          Action onClick);
// "dbtn-" + label in style::dangerButton().
ui::Element& dangerButton(ui::Context& ctx, std::string_view label, const SvgPicture* icon, Action onClick);
// A square button keyed key holding the icon, named label to assistive tools. iconOpacity below 1
// fades the icon (a probe's pulse).
ui::Element& iconButton(ui::Context& ctx, const IconButtonStyle& style, std::string_view key, const SvgPicture* icon,
                        std::string_view label, float iconOpacity, Action onClick);
ui::Element& radioDot(ui::Context& ctx, bool on);
// A badge keyed key: the text on the style's fill, never shrinking.
ui::Element& badge(ui::Context& ctx, const BadgeStyle& style, std::string_view key, std::string_view text);
// A switch "tg-" + key; the caller flips the value in onClick. disabled: dimmed, clicks ignored.
ui::Element& toggle(ui::Context& ctx, const ToggleStyle& style, std::string_view key, std::string_view label, bool on,
                    bool disabled, Action onClick);
// toggle with style::toggle().
ui::Element& toggle(ui::Context& ctx, std::string_view key, std::string_view label, bool on, bool disabled,
                    Action onClick);
// Segments keyed key + "-" + value in the scope key; the one whose value equals current exactly is
// selected (none when nothing matches).
ui::Element& segmented(ui::Context& ctx, const ChipStyle& style, std::string_view key, std::span<const choice> choices,
                       std::string_view current, Pick onPick);
// segmented with style::segment().
ui::Element& segmented(ui::Context& ctx, std::string_view key, std::span<const choice> choices,
                       std::string_view current, Pick onPick);

// ---- Table, tabs and text ----

// A bordered table keyed key: header row key + "-head", body rows key + "-r" + row, cells key + "-c"
// + row + "-" + column (the header row counts as "h"). cell(row, column) adds a body cell's content.
// Each row is built in the scope of its number ("h" for the header), so a widget repeated in every
// row keeps its own hover.
ui::Element& tableWith(ui::Context& ctx, const TableStyle& style, std::string_view key,
                       std::span<const tableColumn> columns, int rowCount, ui::FnRef<void(int row, int column)> cell);
// tableWith with style::table().
ui::Element& table(ui::Context& ctx, std::string_view key, std::span<const tableColumn> columns, int rowCount,
                   ui::FnRef<void(int row, int column)> cell);
// A table cell's text: "—" when empty, tabular figures, one line cut with "…".
ui::Element& cellText(ui::Context& ctx, std::string_view text);
// An underline tab strip keyed key, tabs key + "-" + value in the scope key; a click picks, also on
// the current tab.
void tabsOf(ui::Context& ctx, const TabStyle& style, std::string_view key, std::span<const choice> choices,
            std::string_view current, Pick onPick);
// tabsOf with style::largeTabs() when large, else style::tabs().
void tabsOf(ui::Context& ctx, std::string_view key, std::span<const choice> choices, std::string_view current,
            bool large, Pick onPick);
// tabsOf in its normal size.
void underlineTabs(ui::Context& ctx, std::string_view key, std::span<const choice> choices, std::string_view current,
                   Pick onPick);

}  // namespace gui
