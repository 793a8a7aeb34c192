// The dialogs of the settings page and the shell: the change-password form, the IPv6 warning and the
// warning before a connect that uses neither the system proxy nor the virtual adapter.
#include <string>

#include "gui/kit/dialogs.h"
#include "gui/kit/palette.h"
#include "gui/kit/resources.h"
#include "gui/kit/storewidgets.h"
#include "gui/model/model.h"
#include "gui/settings/settings.h"
#include "gui/shell/view.h"
#include "internal/format.h"

namespace gui {

namespace {

// A rule across the dialog, out to the panel's edges past the content's padding.
void dialogRule(ui::Context& ctx) {
  // NoShrink keeps the one-pixel line from being squeezed when the column runs short of height.
  ctx.Box().Height(1).NoShrink().AlignSelf(ui::Align::Stretch).Margin(0, -20).Background(borderColor);
}

// Edits text in place and builds the element key from label, so two fields in the dialog must not
// share a label. Enter in a field submits the whole form through the same changePassword call as
// the confirm button.
void passwordField(ui::Context& ctx, Model& m, std::string_view label, std::string& text, bool first) {
  labeled(ctx, label, [&] {
    ui::Element& in = ctx.Key(join("pwd-", label))
                          .Input(text)
                          .Masked()
                          .Height(44)
                          .Padding(0, 14)
                          .Radius(10)
                          .FontSize(14)
                          .Background(cardBg)
                          .Border(1, borderColor)
                          .Label(std::string(label))
                          .OnSubmit([&m] { m.changePassword(); });
    if (first) {
      // The first field takes the keyboard focus; the other two show the minimum length instead,
      // since that rule concerns the new password and not the current one.
      in.AutoFocus();
    } else {
      in.Placeholder(internal::Sprintf("至少 %d 位字符", minPassword));
    }
  });
}

}  // namespace

void passwordDialog(ui::Context& ctx, Model& m) {
  Action close = [&m] { m.closePassword(); };
  // A reference, not a copy: the inputs write straight into the Model's strings, which is where
  // what was typed lives between frames.
  pwdState& f = m.acct.pwd;
  modal(ctx, "password", close, 480, 0, [&] {
    ctx.Row([&] {
         ctx.Column([&] {
              ctx.Text("修改密码").FontSize(18).Weight(darkLook ? 500 : 600).TextColor(textColor);
              ctx.Text("更换账户登录密码").FontSize(12).TextColor(mutedColor);
            })
             .Grow()
             .Basis(0)
             .Gap(4);
         closeButton(ctx, close);
       })
        .Gap(10)
        .AlignItems(ui::Align::Start)
        .Padding(0, 0, 2, 4);
    dialogRule(ctx);
    ctx.Column([&] {
         passwordField(ctx, m, "当前密码", f.current, true);
         passwordField(ctx, m, "新密码", f.next, false);
         passwordField(ctx, m, "确认新密码", f.again, false);
         // The row exists only while there is an error, so an empty message leaves no gap in the
         // column. The status role and label expose the text to accessibility tools.
         if (!f.err.empty()) {
           ctx.Key("pwd-err").Text(f.err).FontSize(13).TextColor(dangerColor).Role(ui::Role::Status).Label(f.err);
         }
       })
        .Gap(14)
        .Padding(6, 4);
    dialogRule(ctx);
    ctx.Row([&] {
         dialogButton(ctx, "取消", std::nullopt, close);
         ctx.Spacer();
         ui::Element& ok = dialogButton(ctx, "确认修改", primaryBg, [&m] { m.changePassword(); });
         // A running change dims the button but leaves its handler in place, so a click or Enter
         // still reaches changePassword.
         if (f.busy) ok.Opacity(0.6f);
       })
        .Gap(10)
        .AlignItems(ui::Align::Center)
        .Padding(2, 4, 0, 4);
  });
}

void ipv6Dialog(ui::Context& ctx, Model& m) {
  // Closing just clears the flag that shows the warning; the IPv6 setting stays as it was.
  Action close = [&m] { m.v6Warn = false; };
  alertDialog(
      ctx, "ipv6", 420, &icon("alert"), warnColor, warnSoftBg, "不推荐开启",
      [&] {
        ctx.Column([&] {
             auto line = [&](const char* text) -> ui::Element& {
               // Returns the element so that a caller can add to it, as the closing advice does
               // with its top margin.
               return ctx.Text(text).FontSize(13).TextColor(mutedColor).LineHeight(1.6f);
             };
             line("大部分人开了会有问题：");
             line("· 没有 IPv6 的网络，开了可能直接断网");
             line("· 有的网站可能打不开");
             line("· 会暴露你自己的网络和位置");
             line("除非你清楚自己为什么要开，否则请保持关闭。").MarginTop(8);
             line("开了出问题，关掉就能恢复。");
           })
            .Gap(2);
      },
      [&] {
        // The risky choice gets the plain button on the left, and the primary colour goes to the
        // one that declines. Only this handler changes the setting.
        dialogButton(ctx, "仍然开启", std::nullopt, [&m] { m.setIPv6(true); });
        ctx.Spacer();
        dialogButton(ctx, "不开了", primaryBg, close);
      },
      close);
}

void portWarnDialog(ui::Context& ctx, Model& m) {
  // Cancel and the modal's own close both end here: the dialog goes away and no connect is
  // started.
  Action close = [&m] { m.portWarn.open = false; };
  modal(ctx, "port-warn", close, 460, 0, [&] {
    ctx.Column([&] {
         warningTile(ctx);
         ctx.Text("系统代理和虚拟网卡都没开").FontSize(20).Weight(darkLook ? 500 : 600).TextColor(textColor);
         ctx.Key("port-warn-text")
             .Paragraph([&] {
               ctx.Run("这样连上后，电脑上的软件都不会走加速。只有手动把代理设成 ");
               // The address is read from the Model on each build, so the text names the one in
               // use now. Colour and background set it off as the value to copy.
               ctx.Run(m.proxyAddr()).TextColor(textColor).Background(surfaceBg);
               ctx.Run(" 的软件才能用。不清楚怎么设置的话，建议先开启系统代理，或者虚拟网卡。");
             })
             .FontSize(14)
             .LineHeight(1.7f)
             .TextColor(dialogText);
         // The tick is drawn from the same field that the click flips. Closing does not reset it,
         // so a ticked box stays ticked in the Model after a cancel.
         checkBox(ctx, "port-warn-today", "今日不再提示", m.portWarn.today, false,
                  [&m] { m.portWarn.today = !m.portWarn.today; });
         ctx.Row([&] {
              button(ctx, style::quietButton(), "pw-cancel", "取消", nullptr, false, close);
              ctx.Spacer();
              // Two ways to go on: connect as things are, or turn on the system proxy first. Both
              // are Model calls, and this dialog does not clear its open flag for them.
              outlineButton(ctx, "仍然连接", [&m] { m.portWarnConnect(); });
              accentButton(ctx, "开启系统代理并连接", nullptr, false, [&m] { m.portWarnProxy(); }).Height(40);
            })
             .Gap(10)
             .AlignItems(ui::Align::Center)
             .Margin(4, 0, 0, 0);
       })
        .Gap(16)
        .Padding(6, 6, 0, 6);
  });
}

}  // namespace gui
