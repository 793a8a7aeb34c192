// The rule-file parser and the address reader (gui/model/rules_parse.cpp). Invariants: every kept
// value reads back as itself (canonical texts are fixed points), domains match the pattern, no list
// holds a value twice, and the skip reasons are clean UTF-8.
#include <set>

#include "fuzz/check.h"
#include "gui/kit/patterns.h"
#include "gui/model/rules.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view in = fuzz::text(data, size);

  if (auto ip = gui::ipText(in)) {
    fuzz::check(gui::ipText(*ip) == ip, "a canonical address reads back as itself", *ip);
  }

  gui::clashImport ci = gui::parseClash(in);
  std::set<std::string> seen;
  auto values = [&](const std::vector<std::string>& list, bool ip) {
    for (const std::string& v : list) {
      fuzz::check(seen.insert(v).second, "a value is kept once", v);
      if (ip) {
        fuzz::check(gui::ipText(v) == v, "an IP entry is canonical", v);
      } else {
        fuzz::check(gui::domainPattern.matches(v), "a domain entry matches the pattern", v);
      }
    }
  };
  values(ci.Rules.DirectDomains, false);
  values(ci.Rules.ProxyDomains, false);
  values(ci.Rules.DirectIPs, true);
  values(ci.Rules.ProxyIPs, true);
  for (const auto& [reason, count] : ci.Skipped) {
    fuzz::check(fuzz::validUTF8(reason), "a skip reason is valid UTF-8", reason);
    fuzz::check(count > 0, "a skip count is positive");
  }
  fuzz::check(fuzz::validUTF8(ci.breakdown()), "the summary is valid UTF-8");

  gui::parsedLines d = gui::parseDomains(in);
  for (const std::string& v : d.values) fuzz::check(gui::domainPattern.matches(v), "a box domain matches", v);
  gui::parsedLines p = gui::parseIPs(in);
  for (const std::string& v : p.values) fuzz::check(gui::ipText(v) == v, "a box address is canonical", v);
  return 0;
}
