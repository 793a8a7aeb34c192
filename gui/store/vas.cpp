// The value-added dialogs around an owned dedicated line and the entry to its shop: the purchase
// notice, the renewal and the bandwidth upgrade (on the shared order dialog), and the dispatch.
#include "gui/store/vas.h"

#include "account/quote.h"
#include "gui/home/home.h"
#include "gui/kit/dedistyles.h"
#include "gui/kit/dialogs.h"
#include "gui/kit/palette.h"
#include "gui/kit/storewidgets.h"
#include "gui/kit/text.h"
#include "gui/model/dedi.h"
#include "gui/model/model.h"
#include "gui/store/pay.h"
#include "internal/format.h"

namespace gui {

namespace {

// Text of nothing but blanks counts as missing. The result is a copy, so it does not depend on the
// storage behind the view.
std::string orDefault(std::string_view text, const char* fallback) {
  std::string_view t = trimSpace(text);
  return t.empty() ? std::string(fallback) : std::string(t);
}

// Needs m.vas.offers to be set, which dediItemDialog() checks before it uses this. Both pointers
// may be null; when set they point into those offers.
void dediUpgradeLeft(ui::Context& ctx, Model& m, const account::VasChoice* picked, const account::VasChoice* current,
                     int64_t days) {
  const auto& offers = *m.vas.offers;
  std::string hint(trimSpace(offers.Hint));
  // A single entry that is the current one means there is nothing higher to move to, so a note
  // replaces the section, which would otherwise have no cards. The label falls back to the line's
  // own bandwidth.
  if (!picked && current && offers.Choices.size() == 1) {
    std::string label = current->Label.empty() ? bandwidthLabel(m.vas.item.Bandwidth) : current->Label;
    noteBox(ctx, "已经是最高带宽 " + label + "，不能再升级。");
    return;
  }
  section(ctx, "选择新带宽", [&] {
    for (const auto& c : offers.Choices) {
      if (c.Current) continue;
      // The handler keeps its own copy of the key and only stores the choice; the price and the
      // note follow when the next frame looks the choice up again.
      radioCard(ctx, "vc-" + c.Key, c.Label, trimSpace(c.Note), "¥" + c.Amount, c.Key == m.vas.choice, true,
                [&m, key = c.Key] { m.vas.choice = key; });
    }
  });
  // With a choice the note is built from it, the days left and the hint; without one the hint
  // stands alone, and an empty text draws no box.
  std::string note = picked ? upgradeNote(*picked, days, hint) : hint;
  if (!note.empty()) noteBox(ctx, note);
}

// Like the upgrade side it needs m.vas.offers to be set; a null picked only leaves out the row
// with the new expiry.
void dediRenewLeft(ui::Context& ctx, Model& m, const account::VasChoice* picked) {
  VasStyle st = style::vas();
  const auto& offers = *m.vas.offers;
  const Server& s = m.vas.item;
  auto [monthly, hasMonthly] = monthlyOf(offers);
  ctx.Column([&] {
       if (s.Bandwidth > 0) kvRow(ctx, "当前带宽", bandwidthLabel(s.Bandwidth));
       if (hasMonthly) kvRow(ctx, "月费", "¥" + account::Yuan(monthly) + "/月");
       std::string until = dediExpiry(s);
       // The row's label already says that this is the expiry, so the suffix is cut. The length is
       // in bytes, as the text is UTF-8, not in characters.
       if (until.ends_with(" 到期")) until.resize(until.size() - std::string_view(" 到期").size());
       kvRow(ctx, "当前到期", until);
     })
      .Padding(st.figuresY, st.figuresX)
      .Radius(st.figuresRadius)
      .Background(st.figuresFill);
  section(ctx, "续费时长", [&] {
    for (const auto& c : offers.Choices) {
      // Unlike in the upgrade list, the current entry is shown, but disabled and never marked,
      // which matches dediItemDialog() refusing to pick it.
      radioCard(ctx, "vc-" + c.Key, c.Label, "", "¥" + c.Amount, c.Key == m.vas.choice && !c.Current, !c.Current,
                [&m, key = c.Key] { m.vas.choice = key; });
    }
  });
  if (picked) {
    std::string value(trimSpace(picked->Note));
    if (value.starts_with("续到")) value = std::string(trimSpace(std::string_view(value).substr(std::string_view("续到").size())));
    // The offer's note, freed of its leading "续到", is only the fallback. When the choice has a
    // number of days and the line has an expiry, the date is worked out from those and replaces
    // it.
    if (int64_t d = choiceDays(*picked); d > 0 && s.ExpiresAt != Time{}) {
      value = slashMinutes(renewedUntil(d, s, m.now()));
    }
    if (!value.empty()) {
      ctx.Key("dren-until")
          .Row([&] {
            styledText(ctx, st.untilLabel, "续费后到期").Grow();
            styledText(ctx, st.untilValue, value).Tabular();
          })
          .Padding(st.untilY, st.untilX)
          .Radius(st.untilRadius)
          .Background(st.untilFill)
          .AlignItems(ui::Align::Center);
    }
  }
  if (auto hint = trimSpace(offers.Hint); !hint.empty()) styledText(ctx, st.hint, std::string(hint));
}

}  // namespace

void vasSpinner(ui::Context& ctx) {
  VasStyle st = style::vas();
  ctx.Row([&] { ctx.Spinner().FontSize(st.spinner).TextColor(accentColor); }).Center().Padding(st.spinnerY, 0);
}

// Returns what to draw instead of the choices, or nullopt once everything is there. Errors come
// before the spinner, so a failed load does not look like one still running. The closures copy the
// message but hold ctx by reference, so they must run within the same frame.
std::optional<std::function<void()>> dediLoading(ui::Context& ctx, Model& m) {
  if (!m.vas.err.empty()) {
    return [&ctx, text = m.vas.err] { styledText(ctx.Key("vas-err"), style::vas().err, text); };
  }
  if (!m.buy.err.empty()) {
    return [&ctx, text = m.buy.err] { styledText(ctx.Key("vas-err"), style::vas().err, text); };
  }
  // A catalogue that is not loaded counts as loading even when no load is under way.
  if (m.vas.loading || m.buy.loading || !m.buy.loaded) return [&ctx] { vasSpinner(ctx); };
  return std::nullopt;
}

// Shows one of three states: the notice once it is there, otherwise the error, otherwise a
// spinner. Each text of the notice has its own fallback, so a partly filled one still gives a
// complete dialog.
void vasNoticeDialog(ui::Context& ctx, Model& m) {
  Action close = [&m] { m.closeVas(); };
  const SmallDialogStyle st = style::vas().notice;
  modal(ctx, "vas-notice", close, st.width, 0, [&] {
    ctx.Column([&] {
         if (m.vas.notice) {
           const auto& n = *m.vas.notice;
           alertIcon(ctx);
           styledText(ctx, st.title, orDefault(n.Title, "购买前请确认"));
           styledText(ctx, st.text, orDefault(n.Text, "独享 IP 仅支持在沃恩加速器内使用，不提供账号和密码，无法导出到其他软件或设备。"))
               .LineHeight(st.textLine);
           ctx.Row([&] {
                outlineButton(ctx, orDefault(n.Cancel, "取消"), close).Height(st.buttons.height);
                // Confirming only starts loadDediShop() and does not close anything here; which
                // dialog comes next depends on m.vas.kind in vasDialogs().
                accentButton(ctx, orDefault(n.OK, "我知道了，继续购买"), nullptr, false, [&m] { m.loadDediShop(); })
                    .Height(st.buttons.height)
                    .Padding(0, st.buttons.confirmX);
              })
               .Gap(st.buttons.gap)
               .Justify(ui::Justify::End)
               .MarginTop(st.buttons.top);
         } else if (!m.vas.err.empty()) {
           alertIcon(ctx);
           styledText(ctx, st.title, "暂时无法购买");
           styledText(ctx, st.text, m.vas.err).LineHeight(st.textLine);
           ctx.Row([&] { outlineButton(ctx, "关闭", close).Height(st.buttons.height); })
               .Gap(st.buttons.gap)
               .Justify(ui::Justify::End)
               .MarginTop(st.buttons.top);
         } else {
           vasSpinner(ctx);
         }
       })
        .Gap(st.gap)
        .Padding(st.padTop, st.padX, st.padBottom, st.padX);
  });
}

// Serves both renewal and upgrade: it builds the spec anew from m.vas on each frame and leaves the
// drawing to orderDialog(). The choice is stored as a key and looked up again each time, so no
// pointer into the offers is kept between frames.
void dediItemDialog(ui::Context& ctx, Model& m) {
  const vasState& v = m.vas;
  bool upgrade = v.kind == "upgrade";
  const Server& s = v.item;
  // A line without an expiry gets 0 days, and the texts below then leave the remaining days out.
  int64_t days = s.ExpiresAt != Time{} ? account::RemainDays(std::chrono::time_point_cast<std::chrono::microseconds>(s.ExpiresAt), m.now()) : 0;
  orderSpec spec;
  spec.keyBase = "vas-" + v.kind;
  spec.title = upgrade ? "升级带宽" : "续费独享 IP";
  spec.confirmText = upgrade ? "确认升级 →" : "确认续费 →";
  spec.ordering = v.ordering;
  spec.err = v.orderErr;
  spec.onClose = [&m] { m.closeVas(); };
  spec.onConfirm = [&m] { m.placeDediItemOrder(); };
  spec.sub = dediPlace(m.DediNames, s);
  if (upgrade) {
    if (s.Bandwidth > 0) spec.sub += " · 当前 " + bandwidthLabel(s.Bandwidth);
    if (days > 0) spec.sub += internal::Sprintf(" · 剩余 %d 天", days);
  }
  // Until the data is there, or after an error, the dialog keeps its title and close button, but
  // has no price lines and is not ready to confirm.
  if (auto placeholder = dediLoading(ctx, m)) {
    spec.left = *placeholder;
    spec.ready = false;
    orderDialog(ctx, m, spec);
    return;
  }
  const account::VasChoice* picked = nullptr;
  const account::VasChoice* current = nullptr;
  // Both sides of the conditional are const objects that outlive the call, so offers binds without
  // a copy and the pointers taken below lead into the model's own data.
  static const account::VasOffers none;
  const account::VasOffers& offers = v.offers ? *v.offers : none;
  for (const auto& c : offers.Choices) {
    // The current entry is never picked, even if the stored key names it, so it cannot be ordered.
    if (!c.Current && c.Key == v.choice) picked = &c;
    if (c.Current) current = &c;
  }
  if (v.offers) {
    // The closures carry pointers into m.vas.offers and are good only while those offers stay in
    // place, that is for this frame's drawing.
    if (upgrade) spec.left = [&ctx, &m, picked, current, days] { dediUpgradeLeft(ctx, m, picked, current, days); };
    else spec.left = [&ctx, &m, picked] { dediRenewLeft(ctx, m, picked); };
  }
  if (picked) {
    priceLine line;
    auto [cents, ok] = parseYuan(picked->Amount);
    line.cents = ok ? cents : 0;
    if (!upgrade) {
      line.label = "续费 " + picked->Label;
      if (auto [monthly, has] = monthlyOf(offers); has) line.label += "（¥" + account::Yuan(monthly) + "/月）";
    } else {
      // With 12 days left the line reads "带宽差价（剩余 12 天）"; without a day count it names the target
      // bandwidth instead.
      line.label = days > 0 ? internal::Sprintf("带宽差价（剩余 %d 天）", days) : "升级到 " + picked->Label;
    }
    spec.priceLines.push_back(std::move(line));
  }
  // Offers that are absent or empty block the order with this reason. If only the current
  // bandwidth is listed nothing is blocked, but picked stays null and the order is still not
  // ready.
  if (offers.Choices.empty()) spec.blocked = std::string("暂时没有可选的") + (upgrade ? "带宽" : "续费套餐");
  spec.ready = spec.blocked.empty() && picked;
  orderDialog(ctx, m, spec);
}

// The kind selects at most one dialog; a value not listed here, the empty one included, draws
// nothing.
void vasDialogs(ui::Context& ctx, Model& m) {
  const std::string& k = m.vas.kind;
  if (k == "showip") showIPDialog(ctx, m);
  else if (k == "rename") renameDialog(ctx, m);
  else if (k == "notice") vasNoticeDialog(ctx, m);
  else if (k == "buy") dediBuyDialog(ctx, m);
  else if (k == "renew" || k == "upgrade") dediItemDialog(ctx, m);
}

}  // namespace gui
