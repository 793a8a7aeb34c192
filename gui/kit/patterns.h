#pragma once
// Validation patterns of typed input. Each is matched by hand against the whole text, in the meaning
// of its expression (\s is the ASCII class [\t\n\f\r ], \d is [0-9]): linear time on any input, no
// backtracking and no recursion.
#include <string_view>

namespace gui {

class Pattern {
 public:
  using Matcher = bool (*)(std::string_view);
  constexpr Pattern(std::string_view expr, Matcher m) : expr_(expr), match_(m) {}
  // The regular expression this pattern stands for.
  constexpr std::string_view expr() const { return expr_; }
  bool matches(std::string_view text) const { return match_(text); }

 private:
  std::string_view expr_;
  Matcher match_;
};

extern const Pattern emailPattern;          // ^[^@\s]+@[^@\s]+\.[^@\s]+$
extern const Pattern codePattern;           // ^[0-9]{6}$
extern const Pattern amountPattern;         // ^\d+(\.\d{1,2})?$
extern const Pattern alipayAccountPattern;  // ^[A-Za-z0-9][A-Za-z0-9+_.@-]{4,63}$
extern const Pattern trc20Pattern;          // ^T[1-9A-HJ-NP-Za-km-z]{33}$
extern const Pattern domainPattern;         // ^[a-z0-9_]([a-z0-9_-]*[a-z0-9_])?(\.[a-z0-9_]([a-z0-9_-]*[a-z0-9_])?)*$

}  // namespace gui
