// The description pieces of the buy page. The feature summary stands in for a category's own
// introduction, so that every tab has a block above its cards.
#include "gui/store/desc.h"

#include <set>

#include "gui/kit/palette.h"
#include "gui/kit/storestyles.h"
#include "gui/kit/resources.h"
#include "gui/kit/storewidgets.h"
#include "gui/kit/text.h"
#include "gui/model/model.h"

namespace gui {

namespace {

// Turns plan and category descriptions into the text and widgets around the plan cards. A plan is
// parsed on first use and kept in buy.descs, which the feature summary and the guarantee both read
// through planDesc. categoryIntro gathers a title, cells and notes, either from a stored
// introduction or from the summary, and lays the cells out row by row with introSlot. couponBox
// takes a description its caller has already parsed and passes a clicked code to the model's
// checkout.
struct introCell {
  std::string title, desc;
  bool dim = false;
};

// Counts the bytes that are not UTF-8 continuation bytes (10xxxxxx): "入门" is six bytes long but
// counts as 2.
size_t codePoints(std::string_view s) {
  size_t n = 0;
  for (unsigned char c : s) n += (c & 0xC0) != 0x80;
  return n;
}

void introSlot(ui::Context& ctx, const introCell* c) {
  PlanDescStyle st = style::planDesc();
  ctx.Row([&] {
       // A null cell still leaves an empty growing row, which takes its share of the width, so a
       // short last row keeps its cells under the columns above.
       if (!c) return;
       ctx.Box([&] { lineIcon(ctx, &icon("check2"), st.check, c->dim ? faintColor : accentColor); })
           .Width(st.checkW)
           .Height(st.checkH)
           .NoShrink()
           .Center();
       ctx.Column([&] {
            styledText(ctx, st.slotTitle, c->title, c->dim ? mutedColor : textColor);
            if (!c->desc.empty()) styledText(ctx, st.slotDesc, c->desc).LineHeightPx(st.descLine);
          })
           .Grow()
           .MinWidth(0)
           .Gap(st.slotTextGap);
     })
      .Grow()
      .Basis(0)
      .MinWidth(0)
      .Gap(st.slotGap)
      .AlignItems(ui::Align::Start);
}

}  // namespace

// The UUID alone is the key: a plan whose Description changes keeps its old parse until its entry
// leaves buy.descs.
const account::PlanDesc& planDesc(buyState& buy, const account::Plan& plan) {
  auto it = buy.descs.find(plan.UUID);
  if (it == buy.descs.end()) it = buy.descs.emplace(plan.UUID, account::ParsePlanDesc(plan.Description)).first;
  return it->second;
}

featureSummary categoryFeatures(buyState& buy, const std::vector<account::Plan>& plans) {
  featureSummary out;
  std::set<std::string> taken;
  for (const auto& p : plans) {
    const account::PlanDesc& d = planDesc(buy, p);
    for (const auto& g : d.Groups) {
      for (const auto& f : g.Features) {
        // One set serves all three lists, so a text first met as a plain feature stays in `other`
        // even if a later plan has it in a strong group, and it can't come back as a note.
        if (taken.insert(f).second) (g.Strong ? out.strong : out.other).push_back(f);
      }
    }
    for (const auto& n : d.Notes) {
      if (taken.insert(n).second) out.notes.push_back(n);
    }
  }
  return out;
}

std::string guarantee(Model& m) {
  for (const auto& p : m.plansIn(m.buy.cat)) {
    const std::string& g = planDesc(m.buy, p).Guarantee;
    if (!g.empty()) return g;
  }
  return "3 天无理由全额退款保证";
}

std::pair<std::string, std::string> tabLabel(std::string_view name) {
  std::string_view t = trimSpace(name);
  // The full-width colon is tried over the whole name before the ASCII one, so "a:b：c" gives ("c",
  // "a:b"). The separators are three bytes and one byte long, hence sep.size() below.
  for (std::string_view sep : {std::string_view("："), std::string_view(":")}) {
    size_t at = t.find(sep);
    if (at == std::string_view::npos || at == 0) continue;
    std::string_view head = trimSpace(t.substr(0, at));
    std::string_view rest = trimSpace(t.substr(at + sep.size()));
    // A head that is too long or an empty rest only rules out this separator; the loop goes on to
    // the next one before the whole trimmed name is returned.
    if (!rest.empty() && codePoints(head) <= 4) return {std::string(rest), std::string(head)};
  }
  return {std::string(t), ""};
}

void categoryIntro(ui::Context& ctx, Model& m, const std::vector<account::Plan>& plans) {
  const auto& buy = m.buy;
  std::string name;
  // The sign is checked before the cast to size_t. An index outside the list leaves the name
  // empty, and the lookup below then uses the empty key.
  if (buy.cat >= 0 && buy.cat < int64_t(buy.categories.size())) name = buy.categories[size_t(buy.cat)];
  std::string title;
  std::vector<introCell> cells;
  std::vector<std::string> notes;
  if (auto it = buy.intros.find(name); it != buy.intros.end()) {
    title = it->second.Title;
    for (const auto& item : it->second.Items) cells.push_back({item.Title, item.Desc, false});
    notes = it->second.Notes;
  } else {
    featureSummary f = categoryFeatures(m.buy, plans);
    for (const auto& s : f.strong) cells.push_back({s, "", false});
    // Other features are dimmed only when strong ones stand beside them. With no strong feature
    // they take the full colours, and the title ends in "包含" instead of "优势".
    for (const auto& o : f.other) cells.push_back({o, "", !f.strong.empty()});
    notes = f.notes;
    title = tabLabel(name).first + (f.strong.empty() ? "包含" : "优势");
  }
  // Only a stored introduction can be empty here, since the summary branch always puts a suffix in
  // the title.
  if (title.empty() && cells.empty() && notes.empty()) return;
  PlanDescStyle st = style::planDesc();
  // Must be at least 1, as the row loop below advances by it. With 2 columns, five cells make rows
  // starting at 0, 2 and 4, the last one filled up with a null slot.
  const size_t introColumns = size_t(st.columns);
  ctx.Key("plan-intro")
      .Column([&] {
        if (!title.empty()) styledText(ctx, st.introTitle, title);
        for (size_t i = 0; i < cells.size(); i += introColumns) {
          ctx.Key("intro-row-" + itoa(int64_t(i)))
              .Row([&] {
                for (size_t j = i; j < i + introColumns; j++) introSlot(ctx, j < cells.size() ? &cells[j] : nullptr);
              })
              .Gap(st.rowGap)
              .AlignItems(ui::Align::Start);
        }
        if (!notes.empty()) {
          std::string all;
          for (const auto& n : notes) all += (all.empty() ? "" : "\u3000") + n;
          styledText(ctx, st.notes, all).PaddingTop(st.notesTop).BorderTop(st.notesRule, borderColor);
        }
      })
      .Padding(st.introY, st.introX)
      .Radius(st.introRadius)
      .Background(insetBg)
      .Gap(st.introGap)
      .NoShrink();
}

void couponBox(ui::Context& ctx, Model& m, const account::Plan& plan, const account::PlanDesc& desc) {
  std::string title = desc.CouponTitle.empty() ? "优惠码" : desc.CouponTitle;
  PlanDescStyle st = style::planDesc();
  ctx.Key("coupons-" + plan.UUID)
      .Column([&] {
        for (const auto& c : desc.Coupons) {
          ctx.Key("cpn-" + c.Code)
              .Row([&] {
                styledText(ctx, st.couponLabel, title + " · " + c.Label, shopSub()).LineHeight(st.couponLine).Grow();
                // The same key is used for the hover query and for the element, so the colour and
                // underline follow this code's own hover state.
                std::string key = "cpn-code-" + c.Code;
                bool hot = ctx.Hovered(key);
                styledText(ctx.Key(key), st.couponCode, c.Code, hot ? accentColor : shopPick("#354661", "#C9D2E0"))
                    .LineHeight(st.couponLine)
                    .LetterSpacing(st.codeSpacing)
                    .Underline(hot)
                    .NoWrap()
                    .Cursor(ui::Cursor::Hand)
                    .Role(ui::Role::Button)
                    .Tooltip("填入优惠码")
                    .Label("填入优惠码 " + c.Code)
                    .OnClick([&m, plan, code = c.Code] { m.openCheckout(code, plan); });
              })
              .Gap(st.couponRowGap)
              .AlignItems(ui::Align::Center);
        }
      })
      .Padding(st.couponY, st.couponX)
      .Radius(st.couponRadius)
      .Border(st.couponBorder, shopPick("#EDF0F5", "#252A34"))
      .Background(shopPick("#FAFBFC", "#101217"))
      .Gap(st.couponGap);
}

}  // namespace gui
