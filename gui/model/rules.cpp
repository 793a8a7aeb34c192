// The rules tab's operations: loading and saving the four boxes, and the rule-file import.
#include <filesystem>

#include "gui/model/model.h"
#include "gui/model/rules.h"
#include "internal/format.h"

namespace gui {

using internal::Sprintf;

namespace {

std::string joined(const std::vector<std::string>& list) {
  std::string out;
  for (const std::string& s : list) {
    if (!out.empty()) out += '\n';
    out += s;
  }
  return out;
}

// The last element of a path, readable whatever bytes it holds.
std::string baseName(const std::string& path) {
  std::string name = std::filesystem::path(path).filename().string();
  return validText(name);
}

}  // namespace

void Model::loadRules() {
  int64_t gen = rules.gen + 1;
  bool picker = rules.picker;
  rules = rulesState{};
  rules.directDomains = joined(Rules.DirectDomains);
  rules.proxyDomains = joined(Rules.ProxyDomains);
  rules.directIPs = joined(Rules.DirectIPs);
  rules.proxyIPs = joined(Rules.ProxyIPs);
  rules.gen = gen;
  rules.picker = picker;
}

void Model::saveRules() {
  if (rules.busy) return;
  auto [record, errs] = rules.edited();
  rules.errs = std::move(errs);
  if (!rules.errs.empty()) return;
  rules.directDomains = joined(record.DirectDomains);
  rules.proxyDomains = joined(record.ProxyDomains);
  rules.directIPs = joined(record.DirectIPs);
  rules.proxyIPs = joined(record.ProxyIPs);
  rules.busy = true;
  bool connected = State == ConnState::Connected;
  auto b = B;
  auto post = resultPost();
  Go([b, post, record, connected] {
    auto r = b->SaveRules(record);
    bool ok = r.has_value();
    post([record, connected, ok](Model& m) {
      m.rules.busy = false;
      m.Rules = record;
      m.rules.msg = !ok         ? "规则已保存，重新连接后生效"
                    : connected ? "规则已保存，已立即生效"
                                : "规则已保存，下次连接成功后自动应用";
    });
  });
}

void Model::openImport() {
  rules.imp = importState{};
  rules.imp.open = true;
}

void Model::closeImport() {
  if (rules.imp.busy) return;
  rules.imp = importState{};
  ++rules.gen;  // a pick still open in the host belongs to the closed dialog
}

void Model::pickRulesFile() {
  // One host dialog at a time, none while an import is stored.
  if (rules.imp.picking || rules.picker || rules.imp.busy) return;
  rules.imp.picking = true;
  rules.picker = true;
  int64_t gen = rules.gen;
  auto b = B;
  auto post = resultPost();
  Go([b, post, gen] {
    auto r = b->PickRulesFile();
    post([r, gen](Model& m) {
      m.rules.picker = false;
      if (m.rules.gen != gen || !m.rules.imp.open) return;  // the dialog was closed meanwhile
      m.rules.imp.picking = false;
      if (m.rules.imp.busy) return;
      if (!r) {
        m.rules.imp = importState{};
        m.rules.imp.open = true;
        m.rules.imp.err = "读取文件失败：" + r.error().Text();
        return;
      }
      if (r->empty()) return;
      m.readRulesFile(*r);
    });
  });
}

void Model::readRulesFile(const std::string& path) {
  if (rules.imp.busy) return;
  rules.imp = importState{};
  rules.imp.open = true;
  rules.imp.picking = rules.picker;  // the host's dialog may still be open: its answer replaces this
  rules.imp.name = baseName(path);
  ruleFile f = readRuleFile(path);
  rules.imp.size = f.size;
  if (!f.err.empty()) {
    rules.imp.err = "读取文件失败：" + validText(f.err);
    return;
  }
  if (f.big) {
    rules.imp.big = true;
    return;
  }
  rules.imp.ci = parseClash(f.text);
  if (rules.imp.ci.Count() == 0)
    rules.imp.err = "没有找到可导入的规则：只支持 DOMAIN、DOMAIN-SUFFIX、IP-CIDR、IP-CIDR6";
}

void Model::importRules() {
  importState& imp = rules.imp;
  if (imp.busy || imp.big || !imp.err.empty() || imp.ci.Count() == 0) return;
  imp.busy = true;
  int64_t n = imp.ci.Count();
  saveImported(imp.ci.Rules, imp.name, [n](Model& m, bool ok) {
    m.rules.imp = importState{};
    if (!ok) {
      // The set is stored but not running: no "已立即生效" before the failure note.
      m.rules.msg = Sprintf("已导入 %d 条规则", n);
      return;
    }
    m.rules.msg = Sprintf("已导入 %d 条规则", n) +
                  (m.State == ConnState::Connected ? "，已立即生效" : "，下次连接成功后自动应用");
  });
}

void Model::removeImported() {
  if (Imported.Count() == 0) return;
  saveImported(backend::Rules{}, "", [](Model& m, bool) { m.rules.msg = "已删除导入的规则"; });
}

void Model::saveImported(const backend::Rules& record, const std::string& source,
                         std::function<void(Model&, bool)> done) {
  auto b = B;
  auto post = resultPost();
  Go([b, post, record, source, done] {
    auto r = b->SaveImported(record, source);
    bool ok = r.has_value();
    post([record, source, done, ok](Model& m) {
      m.rules.imp.busy = false;
      // The host stores before it applies: the set is kept also when applying failed.
      m.Imported = record;
      m.ImportedFrom = source;
      done(m, ok);
      if (!ok) m.rules.msg += "（应用失败，重新连接后生效）";
    });
  });
}

}  // namespace gui
