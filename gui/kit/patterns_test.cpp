/*
 * Tests the hand-written matchers in three ways: against fixed examples, against std::regex on
 * random short texts, and on very long texts. The examples pin down the edges of each rule, and
 * the random comparison looks for disagreements nobody listed. The long texts go to the matchers
 * alone, since a backtracking engine may exhaust the stack on them.
 */
#include "gui/kit/patterns.h"

#include <gtest/gtest.h>

#include <random>
#include <regex>
#include <string>

namespace gui {
namespace {

// The name only labels a failure. The text is a std::string so that rows can build their input by
// length, as the 64 and 65 character accounts do.
struct Case {
  const Pattern* pattern;
  const char* name;
  std::string text;
  bool match;
};

TEST(Patterns, AcceptAndRefuse) {
  // Most refused rows lie one step from an accepted one, so a limit that is off by one shows up:
  // 5, 6 and 7 digits, or 33, 34 and 35 characters. The full-width digits are refused because they
  // are several non-ASCII bytes each, and a trailing newline counts as part of the text.
  const Case cases[] = {
      {&emailPattern, "email", "a@b.c", true},
      {&emailPattern, "email", "first.last+tag@mail.example.org", true},
      {&emailPattern, "email", "用户@例子.中国", true},
      {&emailPattern, "email", "a@b..c", true},
      {&emailPattern, "email", "a@b.", false},
      {&emailPattern, "email", "a@.b", false},
      {&emailPattern, "email", "@b.c", false},
      {&emailPattern, "email", "a@bc", false},
      {&emailPattern, "email", "a@@b.c", false},
      {&emailPattern, "email", "a@b@c.d", false},
      {&emailPattern, "email", "a b@c.d", false},
      {&emailPattern, "email", "a@b.c\n", false},
      {&emailPattern, "email", "a@b.c\v", true},  // \s is the ASCII class without \v
      {&emailPattern, "email", "", false},
      {&codePattern, "code", "012345", true},
      {&codePattern, "code", "12345", false},
      {&codePattern, "code", "1234567", false},
      {&codePattern, "code", "12345a", false},
      {&codePattern, "code", "１２３４５６", false},
      {&amountPattern, "amount", "0", true},
      {&amountPattern, "amount", "12.5", true},
      {&amountPattern, "amount", "12.50", true},
      {&amountPattern, "amount", "12.505", false},
      {&amountPattern, "amount", "12.", false},
      {&amountPattern, "amount", ".5", false},
      {&amountPattern, "amount", "-1", false},
      {&amountPattern, "amount", "1,000", false},
      {&amountPattern, "amount", "1.2.3", false},
      {&alipayAccountPattern, "alipay", "13800138000", true},
      {&alipayAccountPattern, "alipay", "user.name+x@mail-1.cn", true},
      {&alipayAccountPattern, "alipay", "abcde", true},
      {&alipayAccountPattern, "alipay", "abcd", false},
      {&alipayAccountPattern, "alipay", std::string(64, 'a'), true},
      {&alipayAccountPattern, "alipay", std::string(65, 'a'), false},
      {&alipayAccountPattern, "alipay", ".abcde", false},
      {&alipayAccountPattern, "alipay", "abc de", false},
      {&trc20Pattern, "trc20", "TLa2f6VPqDgRE67v1736s7bJ8Ray5wYjU7", true},
      {&trc20Pattern, "trc20", "TLa2f6VPqDgRE67v1736s7bJ8Ray5wYjU", false},
      {&trc20Pattern, "trc20", "TLa2f6VPqDgRE67v1736s7bJ8Ray5wYjU70", false},
      {&trc20Pattern, "trc20", "ALa2f6VPqDgRE67v1736s7bJ8Ray5wYjU7", false},
      {&trc20Pattern, "trc20", "TLa2f6VPqDgRE67v1736s7bJ8Ray5wYjO7", false},  // O is not base 58
      {&trc20Pattern, "trc20", "TLa2f6VPqDgRE67v1736s7bJ8Ray5wYj07", false},  // nor 0
      {&trc20Pattern, "trc20", "TLa2f6VPqDgRE67v1736s7bJ8Ray5wYjl7", false},  // nor l
      {&domainPattern, "domain", "example.com", true},
      {&domainPattern, "domain", "a", true},
      {&domainPattern, "domain", "_dmarc.x-y.example", true},
      {&domainPattern, "domain", "a-.com", false},
      {&domainPattern, "domain", "-a.com", false},
      {&domainPattern, "domain", "a..com", false},
      {&domainPattern, "domain", ".com", false},
      {&domainPattern, "domain", "com.", false},
      {&domainPattern, "domain", "Example.com", false},
      {&domainPattern, "domain", "*.example.com", false},
      {&domainPattern, "domain", "", false},
  };
  for (const Case& c : cases) EXPECT_EQ(c.pattern->matches(c.text), c.match) << c.name << " " << c.text;
}

// The hand matchers agree with a regular-expression engine on many short texts. std::regex's \s
// and \d differ from the intended ASCII classes, so the reference expressions spell them out.
TEST(Patterns, AgreeWithTheExpressions) {
  // One expression with the characters to build its samples from. A character repeated in the
  // alphabet is drawn more often: in "a@.." the dot has two chances in four, which makes valid
  // hosts more likely.
  struct Ref {
    const Pattern* pattern;
    const char* expr;
    std::string alphabet, rare;  // rare characters are drawn one time in 40
    size_t minLen, maxLen;
  };
  // The alphabets and lengths are narrow so that random texts often come close to a match. For
  // trc20, one text in three has 34 characters and about one in seven starts with "T"; with no
  // rare character allowed, about 80 of 4000 should match.
  const Ref refs[] = {
      {&emailPattern, R"(^[^@ \t\n\f\r]+@[^@ \t\n\f\r]+\.[^@ \t\n\f\r]+$)", "a@..", " \t\v", 0, 9},
      {&codePattern, R"(^[0-9]{6}$)", "09", "a", 4, 8},
      {&amountPattern, R"(^[0-9]+(\.[0-9]{1,2})?$)", "09.", "-", 0, 7},
      {&alipayAccountPattern, R"(^[A-Za-z0-9][A-Za-z0-9+_.@-]{4,63}$)", "aZ9+_.@-", " #", 3, 8},
      {&trc20Pattern, R"(^T[1-9A-HJ-NP-Za-km-z]{33}$)", "T1zkmHJ", "IOl0", 33, 35},
      {&domainPattern, R"(^[a-z0-9_]([a-z0-9_-]*[a-z0-9_])?(\.[a-z0-9_]([a-z0-9_-]*[a-z0-9_])?)*$)", "a_-.", "A", 0, 8},
  };
  // The fixed seed gives the same texts on every run, so a failure can be repeated. One generator
  // serves all rows, so editing a row also changes the texts of those after it.
  std::mt19937 rng(12345);
  for (const Ref& r : refs) {
    std::regex re(r.expr);
    int matched = 0;
    for (int i = 0; i < 4000; i++) {
      // The + 1 makes maxLen itself reachable: for 4 to 8 the remainder runs from 0 to 4.
      size_t len = r.minLen + rng() % (r.maxLen - r.minLen + 1);
      std::string s;
      for (size_t k = 0; k < len; k++) {
        const std::string& from = rng() % 40 == 0 ? r.rare : r.alphabet;
        s += from[rng() % from.size()];
      }
      // regex_match needs the whole text to match, as the hand matchers do.
      bool want = std::regex_match(s, re);
      matched += want;
      // ASSERT ends the test at the first disagreement instead of reporting thousands that share
      // one cause.
      ASSERT_EQ(r.pattern->matches(s), want) << r.pattern->expr() << " on \"" << s << "\"";
    }
    EXPECT_GT(matched, 0) << r.pattern->expr();  // the sample reached the accepting side too
  }
}

// Long pasted texts are decided without deep recursion or runaway backtracking.
TEST(Patterns, LongInput) {
  // Accepted because dots are ordinary characters on either side of the required dot. The added
  // "@" is a second one at the very end, so the refusal comes only after the whole text has been
  // read.
  std::string dots = "a@" + std::string(200000, '.');
  EXPECT_TRUE(emailPattern.matches(dots));
  EXPECT_FALSE(emailPattern.matches(dots + "@"));
  // The text ends in a dot, so only the empty last label makes it fail; the "c" added below fills
  // that label and turns the answer round.
  std::string labels;
  for (int i = 0; i < 50000; i++) labels += "a-b.";
  EXPECT_FALSE(domainPattern.matches(labels));
  labels += "c";
  EXPECT_TRUE(domainPattern.matches(labels));
  // All the digits are valid and the three decimals at the end decide.
  EXPECT_FALSE(amountPattern.matches(std::string(200000, '1') + ".123"));
}

}  // namespace
}  // namespace gui
