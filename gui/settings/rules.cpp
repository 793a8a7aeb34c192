// The rules tab and the import dialog, rebuilt from the Model on each frame.
#include "gui/settings/rules.h"

#include <algorithm>

#include "gui/kit/dialogs.h"
#include "gui/kit/palette.h"
#include "gui/kit/resources.h"
#include "gui/kit/widgets.h"
#include "gui/model/model.h"
#include "internal/format.h"

namespace gui {

using internal::Sprintf;

namespace {

// Limits the height of the error block; the rest are given as a number. Ten errors show as eight
// rows and a line saying two more.
constexpr size_t shownErrors = 8;

// The dialog can import the file it holds.
bool canImport(const importState& imp) {
  // The four tests cover different failures: no file yet, a file over the size limit, a read or
  // parse error, and a file in which no rule was counted.
  return !imp.name.empty() && !imp.big && imp.err.empty() && imp.ci.Count() > 0;
}

// Starts from the look of an empty zone and lets the import state replace texts and colours. The
// order of the branches is the priority: an open picker hides an older result, and a size or read
// error comes before the ready state.
void importZone(ui::Context& ctx, Model& m) {
  const importState& imp = m.rules.imp;
  const Color red = Color::Hex(0xF87171);  // the same in both looks
  std::string main = "点击选择文件，或把文件拖到这里", sub = "文件大小不超过 1MB";
  Color subColor = mutedColor, border = toggleOffBg, bg = insetBg;
  // Built before it is known whether there is a file. With an empty name it would begin with the
  // bare separator, so the error branch checks the name before using it.
  std::string named = imp.name + " · " + fileSize(imp.size);
  if (imp.picking) {
    main = "正在选择文件…";
  } else if (imp.big) {
    main = named;
    sub = "文件超过 1MB，请拆分后再导入";
    subColor = dangerColor;
    border = red;
    bg = dangerSoftBg;
  } else if (!imp.err.empty()) {
    // A picker that fails has an error but no file; the main line then keeps its prompt and just
    // the second line tells what went wrong.
    if (!imp.name.empty()) main = named;
    sub = imp.err;
    subColor = dangerColor;
    border = red;
    bg = dangerSoftBg;
  } else if (canImport(imp)) {
    main = named;
    sub = "点击重新选择";
    border = selectedBorder;
    bg = selectedBg;
  }
  // Placed after the branches so that a drag wins over them. It changes border and background
  // alone: an earlier error text stays readable in its red while a new file hovers.
  if (ctx.DragHover("import-zone")) {
    border = selectedBorder;
    bg = selectedBg;
  }
  // The key must be the one DragHover asks for above, or the highlight would not follow the zone.
  ctx.Key("import-zone")
      .DropZone([&] {
        lineIcon(ctx, &icon("upload"), 26, faintColor);
        // A long file name stays on one line and ends in an ellipsis at 400 wide. The second line
        // has no such limit, because an error message has to be readable in full.
        ctx.Key("import-zone-main").Text(main).FontSize(14).Weight(500).TextColor(textColor).NoWrap().Ellipsis().MaxWidth(400);
        ctx.Key("import-zone-sub").Text(sub).FontSize(12).TextColor(subColor).AlignText(ui::TextAlign::Center);
      })
      .OnDrop([&m](const std::vector<std::string>& paths) {
        // One file per import: of several dropped together the first is read and the others are
        // ignored. An empty list does nothing.
        if (!paths.empty()) m.readRulesFile(paths.front());
      })
      .Padding(22, 16)
      .Radius(12)
      .Border(1.5f, border)
      .Background(bg)
      .Gap(6)
      .AlignItems(ui::Align::Center)
      .Cursor(ui::Cursor::Hand)
      .Role(ui::Role::Button)
      .Label("选择规则文件")
      .OnClick([&m] { m.pickRulesFile(); });
}

}  // namespace

void importDialog(ui::Context& ctx, Model& m) {
  Action close = [&m] { m.closeImport(); };
  modal(ctx, "rules-import", close, 480, 0, [&] {
    const importState& imp = m.rules.imp;
    // Worked out once per frame and used for both the summary panel and the import button, so the
    // two cannot disagree.
    bool ready = canImport(imp);
    ctx.Column([&] {
         ctx.Column([&] {
              ctx.Text("导入规则").FontSize(18).Weight(500).TextColor(textColor);
              ctx.Text("支持 Clash、Shadowrocket（小火箭）等常见格式").FontSize(13).LineHeight(20.0f / 13).TextColor(mutedColor);
            })
             .Gap(6);
         importZone(ctx, m);
         if (ready) {
           ctx.Key("import-found")
               .Column([&] {
                 ctx.Text(Sprintf("已识别 %d 条规则", imp.ci.Count())).FontSize(13).Weight(500).TextColor(textColor);
                 // The count above covers usable rules only; the breakdown also tells of skipped
                 // ones. A file with one direct domain, one proxy CIDR and one GEOIP line reads as
                 // two rules, with one more skipped.
                 ctx.Text(imp.ci.breakdown() + "，导入后单独保存，不会改动你在框里填写的规则")
                     .FontSize(12)
                     .LineHeight(1.5f)
                     .TextColor(mutedColor);
               })
               .Padding(10, 14)
               .Radius(10)
               .Background(insetBg)
               .Gap(4);
         }
         ctx.Text("注意：导入的规则优先于默认规则。如果导入后出现异常，点「删除已导入规则」即可恢复默认。")
             .FontSize(12)
             .LineHeight(1.5f)
             .TextColor(mutedColor);
         ctx.Row([&] {
              ctx.Spacer();
              // Hover is asked for by key before the element is built, so the string must match
              // the Key call that follows.
              bool hot = ctx.Hovered("import-cancel");
              ctx.Key("import-cancel")
                  .Box([&] { ctx.Text("取消").FontSize(14).Weight(500).TextColor(textColor).NoWrap(); })
                  .Height(38)
                  .Padding(0, 16)
                  .Radius(10)
                  .Border(1, buttonBorder)
                  .Background(hot ? surfaceBg : buttonBg)
                  .Center()
                  .Cursor(ui::Cursor::Hand)
                  .Role(ui::Role::Button)
                  .Label("取消")
                  .OnClick(close);
              // An import that is being stored makes the button dead, so a double click cannot
              // start a second one.
              bool live = ready && !imp.busy;
              // Without the live test, a disabled button would still light up under the pointer.
              bool goHot = live && ctx.Hovered("import-go");
              ui::Element& go =
                  ctx.Key("import-go")
                      .Box([&] {
                        // The visible text changes while storing, but the label set below stays
                        // the same, so the button keeps its accessible name.
                        ctx.Text(imp.busy ? "导入中…" : "导入")
                            .FontSize(14)
                            .Weight(darkLook ? 500 : 600)
                            .TextColor(Color::Hex(0xFFFFFF))
                            .NoWrap();
                      })
                      .Height(38)
                      .Padding(0, 18)
                      .Radius(10)
                      .Background(goHot ? primaryHoverBg : primaryBg)
                      .Center()
                      .Role(ui::Role::Button)
                      .Label("导入")
                      .Disabled(!live);
              // The handler is attached only in the live state; otherwise there is nothing to
              // call, apart from the Disabled flag, and the button is faded.
              if (live) {
                go.Cursor(ui::Cursor::Hand).OnClick([&m] { m.importRules(); });
              } else {
                go.Opacity(0.4f);
              }
            })
             .Gap(10)
             .AlignItems(ui::Align::Center);
       })
        .Gap(16)
        .Padding(24);
  });
}

// Draws the box around a string owned by the caller, which the text area edits in place. The key
// has to be unique on the page, since the keys of box, count and text area are made from it.
void ruleBox(ui::Context& ctx, std::string_view key, std::string_view title, std::string_view hint, std::string& text) {
  // A string_view cannot be joined to a literal with +, hence the copy.
  std::string k(key);
  // Counted anew on each build, so the number follows the typing. Blank lines and lines with just
  // a comment do not count: two addresses with a note and a blank line between them give 2.
  size_t n = lines(text).size();
  // Growing from a zero basis gives two boxes in a row equal widths whatever they hold, and the
  // zero minimum width lets them get narrower than their content.
  ctx.Key("rb-" + k)
      .Column([&] {
        ctx.Row([&] {
             ctx.Text(std::string(title)).FontSize(14).Weight(fw(600)).TextColor(textColor).Grow();
             // Zero is shown as "not set" and not as a number. The cast gives Sprintf a signed
             // value for %d.
             ctx.Key("rb-" + k + "-count")
                 .Text(n == 0 ? std::string("未设置") : Sprintf("%d 条", static_cast<int64_t>(n)))
                 .FontSize(12)
                 .TextColor(mutedColor)
                 .NoWrap();
           })
            .AlignItems(ui::Align::Baseline);
        ctx.Text(std::string(hint)).FontSize(12).TextColor(mutedColor);
        ctx.Key(k + "-text")
            .TextArea(text)
            .Height(96)
            .Radius(10)
            .Background(insetBg)
            .Border(1, borderColor)
            .Family("Menlo")
            .FontSize(13)
            .Padding(8, 10)
            .Label(std::string(title));
      })
      .Grow()
      .Basis(0)
      .MinWidth(0)
      .Padding(14, 16)
      .Border(1, borderColor)
      .Radius(14)
      .Background(cardBg)
      .Gap(8);
}

void rulesTab(ui::Context& ctx, Model& m) {
  rulesState& r = m.rules;
  ctx.Row([&] {
       ctx.Column([&] {
            ctx.Text("高级功能，一般无需设置。默认分流规则由我们维护并持续更新，大部分用户直接使用即可。如果个别网站访问不正常，再在这里自定义。")
                .FontSize(13)
                .LineHeight(1.45f)
                .TextColor(mutedColor);
            ctx.Text("注意：自定义规则优先于默认规则。如果设置后出现异常，清空所有框即可恢复默认。")
                .FontSize(13)
                .LineHeight(1.45f)
                .TextColor(mutedColor);
          })
           .Grow()
           .Basis(0)
           .MinWidth(0)
           .Gap(6);
       ctx.Row([&] {
            smallButton(ctx, "导入规则", nullptr, [&m] { m.openImport(); }).Height(32).Radius(9);
            // Looks at the stored set, not at the file in the import dialog: a file that was
            // chosen but not imported leaves the delete button disabled.
            bool none = m.Imported.Count() == 0;
            ui::Element& del = smallButton(ctx, "删除已导入规则", nullptr, [&m] { m.removeImported(); }).Height(32).Radius(9);
            if (none) del.Opacity(0.4f).Disabled();
            // The text switches while saving, and the fixed label keeps the accessible name
            // steady.
            accentButton(ctx, r.busy ? "保存中…" : "保存", nullptr, r.busy, [&m] { m.saveRules(); })
                .Height(32)
                .Radius(9)
                .Label("保存规则");
          })
           .Gap(8)
           .NoShrink();
     })
      .Gap(12)
      .AlignItems(ui::Align::Center);

  // The file name is optional; without one the line ends after the count, with no empty brackets.
  if (m.Imported.Count() > 0) {
    std::string from = m.ImportedFrom.empty() ? "" : "（" + m.ImportedFrom + "）";
    ctx.Key("rules-imported").Text(Sprintf("当前已导入 %d 条规则%s", m.Imported.Count(), from)).FontSize(12).TextColor(mutedColor);
  }
  // Independent of the error block below: a failed save leaves the earlier message in place, so
  // both can be on the page at once.
  if (!r.msg.empty()) {
    ctx.Key("rules-msg").Text(r.msg).FontSize(12).TextColor(successColor).Role(ui::Role::Status);
  }
  if (r.imp.open) importDialog(ctx, m);
  // The banner explains why the rules have no effect in this mode. The boxes below stay editable,
  // so rules can be prepared before switching.
  if (m.Mode == "global") {
    ctx.Key("rules-global")
        .Row([&] {
          ctx.Text("当前是全局模式：所有流量都走代理，自定义规则不生效。切换到规则模式后生效。")
              .FontSize(13)
              .Weight(500)
              .TextColor(warnColor)
              .LineHeight(1.5f)
              .Grow()
              .Basis(0)
              .MinWidth(0);
          smallButton(ctx, "切换到规则模式", nullptr, [&m] { m.setMode("rule"); }).Height(30).NoShrink();
        })
        .Gap(12)
        .AlignItems(ui::Align::Center)
        .Padding(10, 14)
        .Radius(10)
        .Background(warnSoftBg);
  }
  ctx.Text("自定义规则仅在规则模式下生效，全局模式下所有流量都走代理。规则按「直连域名 > 直连 IP > 代理域名 > 代理 IP > 导入的规则」的顺序生效：同一个域名既在直连里又在代理里，会直接连接。每行一条，# 后为注释；域名同时匹配它的子域名。")
      .Padding(10, 14)
      .Radius(10)
      .Background(insetBg)
      .FontSize(13)
      .LineHeight(1.5f)
      .TextColor(mutedColor);
  if (!r.errs.empty()) {
    ctx.Key("rules-errs")
        .Column([&] {
          ctx.Text("以下内容格式不对，请修改后再保存：").FontSize(13).Weight(500).TextColor(dangerColor);
          // Taking the smaller number keeps the loop inside the list when there are fewer than
          // eight errors.
          size_t n = std::min(r.errs.size(), shownErrors);
          for (size_t i = 0; i < n; ++i)
            ctx.Key("err-" + std::to_string(i)).Text(r.errs[i]).FontSize(12).TextColor(dangerColor);
          // Strictly greater: exactly eight errors fill the rows and get no count line.
          if (r.errs.size() > shownErrors) {
            ctx.Key("err-more")
                .Text(Sprintf("…还有 %d 条", static_cast<int64_t>(r.errs.size() - shownErrors)))
                .FontSize(12)
                .TextColor(dangerColor);
          }
        })
        .Gap(4)
        .Padding(10, 14)
        .Radius(10)
        .Background(dangerSoftBg);
  }
  // The boxes pass references into the rules state, so the text that saveRules works on is what is
  // on screen. Direct rules stand above proxy rules, matching their priority.
  ctx.Row([&] {
       ruleBox(ctx, "dd", "直连域名", "每行一个域名，例如 example.com", r.directDomains);
       ruleBox(ctx, "di", "直连 IP", "每行一个 IP 或 CIDR，例如 192.168.0.0/16", r.directIPs);
     })
      .Gap(12)
      .AlignItems(ui::Align::Start);
  ctx.Row([&] {
       ruleBox(ctx, "pd", "代理域名", "每行一个域名，例如 example.org", r.proxyDomains);
       ruleBox(ctx, "pi", "代理 IP", "每行一个 IP 或 CIDR", r.proxyIPs);
     })
      .Gap(12)
      .AlignItems(ui::Align::Start);
}

}  // namespace gui
