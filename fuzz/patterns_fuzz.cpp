// The validation patterns (gui/patterns): the hand-written matchers agree with std::regex on the
// expression each one stands for. The first byte picks the pattern; std::regex recurses, so the
// comparison stops at short texts while the matcher itself sees every length.
#include <array>
#include <regex>

#include "fuzz/check.h"
#include "gui/kit/patterns.h"

namespace {

// The patterns' \s is the ASCII class [\t\n\f\r ]; std::regex's also takes \v.
std::string ecmaScript(std::string_view expr) {
  std::string out;
  for (size_t i = 0; i < expr.size(); i++) {
    if (expr.substr(i, 2) == "\\s") {
      out += "\\t\\n\\f\\r ";
      i++;
    } else {
      out += expr[i];
    }
  }
  return out;
}

struct Case {
  const gui::Pattern* pattern;
  std::regex reference;
};

std::vector<Case> cases() {
  std::vector<Case> out;
  for (const gui::Pattern* p : {&gui::emailPattern, &gui::codePattern, &gui::amountPattern, &gui::alipayAccountPattern,
                                &gui::trc20Pattern, &gui::domainPattern})
    out.push_back({p, std::regex(ecmaScript(p->expr()), std::regex::ECMAScript)});
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::vector<Case> all = cases();
  if (size < 1) return 0;
  const Case& c = all[data[0] % all.size()];
  std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
  bool got = c.pattern->matches(text);
  if (text.size() <= 256) {
    bool want = std::regex_match(text, c.reference);
    fuzz::check(got == want, "the matcher agrees with its expression",
                std::string(c.pattern->expr()) + (want ? " matches " : " does not match ") + text);
  }
  return 0;
}
