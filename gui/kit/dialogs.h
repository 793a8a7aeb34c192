#pragma once
// Dialog frames: `modal` (a centred panel over a dimming scrim) and `sheet` (a panel with a head and a
// foot), the alert and confirmation dialogs built on them, and their buttons. The frames hold no
// state: a dialog is open while its host draws it on each frame, a click on the scrim calls the
// host's close action, and a click inside the panel never reaches the scrim. UI thread only.
#include <optional>
#include <string_view>

#include "gui/kit/widgets.h"

namespace gui {

// A modal layer built in the scope key: scrim key + "-scrim" (a click calls close), panel key +
// "-dialog" of the width, and of the height when above 0 (else as high as its content).
void modal(ui::Context& ctx, std::string_view key, Action close, float width, float height, Build body);
// A modal layer whose panel has a head key + "-head" (title, subtitle when not empty, close
// button), the body without padding of its own, and a foot key + "-foot".
void sheet(ui::Context& ctx, std::string_view key, Action close, float width, std::string_view title,
           std::string_view subtitle, Build body, Build foot);
// modal with the key "alert-" + key: an icon tile when icon is given, the title, what body adds and
// a row of what buttons adds.
void alertDialog(ui::Context& ctx, std::string_view key, float width, const SvgPicture* icon, Color iconColor,
                 Color tileColor, std::string_view title, Build body, Build buttons, Action close);
// The confirmation of a destructive action ("alert-confirm-" + title): "取消" and a red action
// button; the scrim cancels.
void confirmDialogIcon(ui::Context& ctx, const SvgPicture* icon, std::string_view title, std::string_view message,
                       std::string_view actionLabel, Action onConfirm, Action onCancel);
// A dialog button "dlg-" + label: filled (white label) or, without a fill, bordered.
ui::Element& dialogButton(ui::Context& ctx, std::string_view label, std::optional<Color> fill, Action onClick);
// The warning tile above a warning's title: an alert icon on orange, the same in both looks.
void warningTile(ui::Context& ctx);
// The close button; every one has the key "close".
ui::Element& closeButton(ui::Context& ctx, Action onClick);

// The panel shadow of both frames.
inline constexpr Color dialogShadow = Color(15, 20, 35, 71);
// The fill of a confirmation's action button.
inline constexpr Color confirmRed = Color::Hex(0xDC2626);

}  // namespace gui
