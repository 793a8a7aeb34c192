/*
 * Draws a dialog as two nested layers: a scrim over the window that takes the close action, and a
 * panel centred in it. Both frames go through `scrim` and differ in the panel they build; an alert
 * is a modal with a fixed inner column, and a confirmation is an alert with two buttons. A click
 * just runs the host's action, and the dialog goes once the host stops drawing it. The builders
 * capture arguments by reference, so they have to run before the call that got them returns.
 */
#include "gui/kit/dialogs.h"

#include "gui/kit/palette.h"
#include "gui/kit/resources.h"

namespace gui {

namespace {

// The scrim of both frames, in the scope key; panel builds the panel inside it.
void scrim(ui::Context& ctx, const std::string& key, Action close, Build panel) {
  // The dialog's own scope: its close and buttons keep their hover apart from another dialog's.
  ctx.Modal([&] {
    ctx.Scope(key, [&] {
      // The panel is a child of the scrim, so `Center` places it, and a click it did not take
      // would go on to the close action.
      ctx.Key(key + "-scrim").Box(panel).Inset(0).Background(scrimColor).Center().OnClick(std::move(close));
    });
  });
}

}  // namespace

void modal(ui::Context& ctx, std::string_view key, Action close, float width, float height, Build body) {
  std::string k(key);
  scrim(ctx, k, std::move(close), [&] {
    // The empty `OnClick` at the end takes clicks on the padding and the gaps; without it they
    // would reach the scrim and close the dialog.
    ui::Element& panel = ctx.Key(k + "-dialog")
                             .Column(body)
                             .Width(width)
                             .Padding(22, 20, 18, 20)
                             .Radius(18)
                             .Background(cardBg)
                             .Shadow(0, 24, 64, 0, dialogShadow)
                             .Gap(12)
                             .Role(ui::Role::Dialog)
                             .OnClick([] {});
    // Zero and below mean no fixed height: content of 100 then gives 22 + 100 + 18 = 140.
    if (height > 0) panel.Height(height);
  });
}

void sheet(ui::Context& ctx, std::string_view key, Action close, float width, std::string_view title,
           std::string_view subtitle, Build body, Build foot) {
  std::string k(key);
  // `close` is copied here, not moved, because the head's close button needs it too.
  scrim(ctx, k, close, [&] {
    // The panel has no padding or gap, so the border lines of head and foot run its full width,
    // and `Clip` cuts the content at the rounded corners.
    ctx.Key(k + "-dialog")
        .Column([&] {
          ctx.Key(k + "-head")
              .Row([&] {
                ctx.Column([&] {
                     ctx.Text(std::string(title)).FontSize(18).Weight(fw(700)).TextColor(textColor);
                     if (!subtitle.empty()) ctx.Text(std::string(subtitle)).FontSize(12).TextColor(mutedColor);
                   })
                    .Grow()
                    .Gap(4);
                closeButton(ctx, close);
              })
              .Padding(20, 20, 14, 24)
              .BorderBottom(1, borderColor)
              .AlignItems(ui::Align::Start)
              .Gap(10);
          body();
          ctx.Key(k + "-foot")
              .Row(foot)
              .Padding(14, 24, 20, 24)
              .BorderTop(1, borderColor)
              .AlignItems(ui::Align::Center)
              .Gap(10);
        })
        .Width(width)
        .Radius(18)
        .Background(cardBg)
        .Clip()
        .Shadow(0, 24, 64, 0, dialogShadow)
        .Role(ui::Role::Dialog)
        .Label(std::string(title))
        .OnClick([] {});
  });
}

void alertDialog(ui::Context& ctx, std::string_view key, float width, const SvgPicture* icon, Color iconColor,
                 Color tileColor, std::string_view title, Build body, Build buttons, Action close) {
  modal(ctx, join("alert-", key), std::move(close), width, 0, [&] {
    ctx.Column([&] {
         // Without a picture the tile is left out altogether, so no empty space shows above the
         // title.
         if (icon && !icon->empty()) {
           ctx.Box([&] { lineIcon(ctx, icon, 22, iconColor); })
               .Size(44, 44)
               .Radius(12)
               .Background(tileColor)
               .Center()
               .NoShrink();
         }
         ctx.Text(std::string(title)).FontSize(18).Weight(bw(600, 500)).TextColor(textColor).MarginTop(4);
         body();
         ctx.Row(buttons).Gap(10).AlignItems(ui::Align::Center).MarginTop(10);
       })
        .Gap(10)
        .Padding(2, 4, 2, 4);
  });
}

void warningTile(ui::Context& ctx) {
  ctx.Box([&] { lineIcon(ctx, &icon("alert"), 24, Color::Hex(0xC2410C)); })
      .Size(52, 52)
      .Radius(14)
      .Background(Color::Hex(0xFFF1E0))
      .Center()
      .NoShrink();
}

void confirmDialogIcon(ui::Context& ctx, const SvgPicture* icon, std::string_view title, std::string_view message,
                       std::string_view actionLabel, Action onConfirm, Action onCancel) {
  // The title is part of the key, so a changed title gives the dialog other keys.
  alertDialog(
      ctx, join("confirm-", title), 400, icon, dangerColor, dangerSoftBg, title,
      [&] { ctx.Text(std::string(message)).FontSize(13).TextColor(mutedColor).LineHeight(1.55f); },
      [&] {
        ctx.Spacer();
        // Copied, because the scrim gets the same action below.
        dialogButton(ctx, "取消", std::nullopt, onCancel);
        dialogButton(ctx, actionLabel, confirmRed, std::move(onConfirm));
      },
      onCancel);
}

ui::Element& dialogButton(ui::Context& ctx, std::string_view label, std::optional<Color> fill, Action onClick) {
  return button(ctx, style::dialogButton(fill), join("dlg-", label), label, nullptr, false, std::move(onClick));
}

ui::Element& closeButton(ui::Context& ctx, Action onClick) {
  return iconButton(ctx, style::closeButton(), "close", &icon("close"), "关闭", 1, std::move(onClick));
}

}  // namespace gui
