#pragma once
// The root view's building blocks that other screens share: the sign-in card and its heading, a
// labelled field, the accent link and the card's main button, the error block of a screen; and the
// root view itself. UI thread only; the palette must hold the frame's look.
#include <string_view>

#include "gui/kit/widgets.h"

namespace gui {

class Model;

// The root view: the whole window from the model, drawn with the toolkit.
void rootView(Model& m, ui::Context& ctx);

// The error block of a screen: the text with "重试" (onRetry), and "重新登录" (sign-out) when the
// text asks for it.
ui::Element& errorState(Model& m, ui::Context& ctx, std::string_view message, std::function<void()> onRetry);

// Column "auth": fills the content area and centres the 440-wide card that body fills.
ui::Element& authCard(ui::Context& ctx, Build body);
// The card's heading: title and sub-line.
ui::Element& authHead(ui::Context& ctx, std::string_view title, std::string_view sub);
// Column "f-" + label: the label above what body adds.
ui::Element& labeled(ui::Context& ctx, std::string_view label, Build body);
// "link-" + text: an accent link, underlined while hovered.
ui::Element& linkText(ui::Context& ctx, std::string_view text, Action onClick);
// "primary-" + label: the card's full-width main button; busy: dimmed, clicks ignored.
ui::Element& primaryButton(ui::Context& ctx, std::string_view label, bool busy, Action onClick);

// The web address that stays reachable when the usual one is blocked, and its host name; set at build
// time.
std::string_view fallbackURL();
// The service's website; set at build time.
std::string_view siteURL();
std::string fallbackHost();

}  // namespace gui
