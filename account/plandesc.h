#pragma once
// Structured reading of a plan's HTML description: highlighted figures, check-marked feature lines,
// a short guarantee, coupon codes and the remaining notes. The store draws native widgets from it.
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

struct GumboInternalNode;
struct GumboInternalOutput;

namespace account {

struct PlanStat {
  std::string Value{};  // the bold part
  std::string Label{};
  bool operator==(const PlanStat&) const = default;
};

// A run of feature lines of the same weight.
struct PlanFeatureGroup {
  bool Strong = false;
  std::vector<std::string> Features{};
  bool operator==(const PlanFeatureGroup&) const = default;
};

struct PlanCoupon {
  std::string Label{};  // the text shown beside the code
  std::string Code{};
  bool operator==(const PlanCoupon&) const = default;
};

struct PlanDesc {
  std::string Guarantee{};
  std::vector<PlanStat> Stats{};
  std::vector<PlanFeatureGroup> Groups{};
  std::string CouponTitle{};
  std::vector<PlanCoupon> Coupons{};
  std::vector<std::string> Notes{};
  bool operator==(const PlanDesc&) const = default;
};

// ParsePlanDesc never fails: unreadable HTML gives at worst its cleaned text as one note.
PlanDesc ParsePlanDesc(std::string_view text);

// Reading helpers, shared with the category-introduction parser.

using HtmlNode = GumboInternalNode;

// What a parse is given at most: the text's bytes, its tag tokens and their product (tree building
// costs up to tags × depth).
struct HtmlLimits {
  std::size_t maxBytes;
  std::size_t maxTags;
  unsigned long long maxTagBytes;
};

// A parsed HTML5 document. Its memory is released in one sweep, never by walking the tree.
class HtmlDoc {
 public:
  // Parses text as a complete document; nullptr when the parser fails, when the text is beyond what
  // it is given (too large, or so many tags that tree building could take quadratic time), or when
  // the tree outgrows the heap limit.
  static std::unique_ptr<HtmlDoc> Parse(std::string text);
  static std::unique_ptr<HtmlDoc> Parse(std::string text, const HtmlLimits& limits);
  ~HtmlDoc();
  HtmlDoc(const HtmlDoc&) = delete;
  HtmlDoc& operator=(const HtmlDoc&) = delete;

  const HtmlNode* Document() const;

 private:
  struct Heap;
  HtmlDoc();
  std::string text_;  // the parser's nodes point into it
  std::unique_ptr<Heap> heap_;
  GumboInternalOutput* out_ = nullptr;
};

// replaceOutOfRangeCharRefs: every numeric character reference ("&#…" or "&#x…", with or without
// its ';') whose value is beyond U+10FFFF becomes "&#xFFFD;", what HTML5 makes of it; gumbo adds such
// values up in an int that wraps and puts its low byte into the text. The rest of the text, and the
// whole text when it holds no such reference, is left as it is.
std::string replaceOutOfRangeCharRefs(std::string text);
// clean: runs of ASCII white space become one blank, then Unicode white space is trimmed from both
// ends (a no-break space inside the text stays).
std::string clean(std::string_view text);
// textOf: the cleaned text of a subtree, one blank after each text node, skipping svg, style and
// script elements with everything below them.
std::string textOf(const HtmlNode* node);
// isCheckMark: text is exactly one of the check marks ✓ ✔ √ ✅.
bool isCheckMark(std::string_view text);

}  // namespace account
