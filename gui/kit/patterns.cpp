/*
 * Decides whether typed text has the form of an email address, a code, an amount, an account, a
 * wallet address or a domain name. Each matcher walks the bytes of a string_view and allocates
 * nothing; the Pattern objects at the end tie it to its expression. The expression text takes no
 * part in matching, so a rule has to be changed in both places. Bytes outside ASCII pass as
 * ordinary characters in an email and are refused by the other matchers.
 */
#include "gui/kit/patterns.h"

namespace gui {
namespace {

// Explicit ranges do not depend on the locale and are well defined for negative chars, which the
// <cctype> functions are not.
bool digit(char c) { return c >= '0' && c <= '9'; }
bool alnum(char c) { return digit(c) || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool space(char c) { return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' '; }

// ^[^@\s]+@[^@\s]+\.[^@\s]+$ : one "@" with something before it, and after it a dot that is
// neither first nor last; no blanks anywhere.
bool email(std::string_view s) {
  size_t at = std::string_view::npos;
  for (size_t i = 0; i < s.size(); i++) {
    if (space(s[i])) return false;
    if (s[i] == '@') {
      if (at != std::string_view::npos) return false;
      at = i;
    }
  }
  if (at == std::string_view::npos || at == 0) return false;
  std::string_view host = s.substr(at + 1);
  // The shortest host is a character, a dot and a character. The check also keeps size() - 2 below
  // from wrapping around.
  if (host.size() < 3) return false;
  // Cutting off both ends leaves the places where a dot counts: "b..c" leaves ".." and passes,
  // ".b." leaves "b" and fails.
  return host.substr(1, host.size() - 2).find('.') != std::string_view::npos;
}

bool code(std::string_view s) {
  if (s.size() != 6) return false;
  for (char c : s)
    if (!digit(c)) return false;
  return true;
}

// ^\d+(\.\d{1,2})?$
bool amount(std::string_view s) {
  size_t i = 0;
  while (i < s.size() && digit(s[i])) i++;
  if (i == 0) return false;
  if (i == s.size()) return true;
  if (s[i] != '.') return false;
  // For "12.50" i is 2, so 5 - 2 - 1 gives two decimals; "12." gives 0 and "12.505" gives 3, both
  // refused.
  size_t frac = s.size() - i - 1;
  if (frac < 1 || frac > 2) return false;
  for (size_t j = i + 1; j < s.size(); j++)
    if (!digit(s[j])) return false;
  return true;
}

// ^[A-Za-z0-9][A-Za-z0-9+_.@-]{4,63}$
bool alipayAccount(std::string_view s) {
  // The length test stands first so that s[0] is not read on empty text. The limits 5 and 64 are
  // the first character plus 4 to 63 more.
  if (s.size() < 5 || s.size() > 64 || !alnum(s[0])) return false;
  for (char c : s.substr(1))
    if (!alnum(c) && c != '+' && c != '_' && c != '.' && c != '@' && c != '-') return false;
  return true;
}

// ^T[1-9A-HJ-NP-Za-km-z]{33}$ : "T" and 33 base-58 digits.
bool trc20(std::string_view s) {
  if (s.size() != 34 || s[0] != 'T') return false;
  for (char c : s.substr(1)) {
    // The gaps in the ranges leave out 0, I, O and l.
    bool ok = (c >= '1' && c <= '9') || (c >= 'A' && c <= 'H') || (c >= 'J' && c <= 'N') || (c >= 'P' && c <= 'Z') ||
              (c >= 'a' && c <= 'k') || (c >= 'm' && c <= 'z');
    if (!ok) return false;
  }
  return true;
}

// Dot-separated labels of [a-z0-9_-], none empty, none beginning or ending with "-".
bool domain(std::string_view s) {
  // The characters allowed at either end of a label; "-" is admitted only by the loop over the
  // whole label.
  auto inner = [](char c) { return (c >= 'a' && c <= 'z') || digit(c) || c == '_'; };
  size_t start = 0;
  while (true) {
    size_t dot = s.find('.', start);
    std::string_view label = s.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
    if (label.empty() || !inner(label.front()) || !inner(label.back())) return false;
    for (char c : label)
      if (!inner(c) && c != '-') return false;
    if (dot == std::string_view::npos) return true;
    // After a trailing dot start equals the size, which substr accepts; the label is then empty
    // and the next round refuses "com.".
    start = dot + 1;
  }
}

}  // namespace

// The extern declarations in the header give these const objects external linkage; without them
// they would be local to this file.
const Pattern emailPattern(R"(^[^@\s]+@[^@\s]+\.[^@\s]+$)", email);
const Pattern codePattern(R"(^[0-9]{6}$)", code);
const Pattern amountPattern(R"(^\d+(\.\d{1,2})?$)", amount);
const Pattern alipayAccountPattern(R"(^[A-Za-z0-9][A-Za-z0-9+_.@-]{4,63}$)", alipayAccount);
const Pattern trc20Pattern(R"(^T[1-9A-HJ-NP-Za-km-z]{33}$)", trc20);
const Pattern domainPattern(R"(^[a-z0-9_]([a-z0-9_-]*[a-z0-9_])?(\.[a-z0-9_]([a-z0-9_-]*[a-z0-9_])?)*$)", domain);

}  // namespace gui
