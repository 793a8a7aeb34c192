#include "account/plandesc.h"

#include "internal/text.h"

#include <gumbo.h>

#include <algorithm>
#include <csetjmp>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "account/gumbo_nodes.h"

namespace account {

using namespace html;

// ---- the parsed document ---------------------------------------------------------------------

namespace {

// Limits on what the tree builder is given. HTML5 tree building costs up to (tags × depth) for
// the scope checks and (characters × depth) for reformatting, and the depth can reach the number
// of tags, so a hostile text of a few hundred kilobytes could take minutes. Real descriptions
// stay far below these.
constexpr std::size_t kMaxBytes = std::size_t{4} << 20;
constexpr std::size_t kMaxTags = 4096;
constexpr std::uint64_t kMaxTagBytes = std::uint64_t{1} << 28;  // tags × bytes
// Misnested formatting elements are cloned again and again; the heap limit stops that blow-up.
constexpr std::size_t kHeapBase = std::size_t{32} << 20;
constexpr std::size_t kHeapPerByte = 16;

// An upper bound on the tag tokens of a text: every start or end tag begins with "<" or "</"
// followed by an ASCII letter.
std::size_t countTags(std::string_view s) {
  std::size_t n = 0;
  const char* p = s.data();
  const char* end = p + s.size();
  while (p < end) {
    const void* hit = std::memchr(p, '<', static_cast<std::size_t>(end - p));
    if (!hit) break;
    p = static_cast<const char*>(hit) + 1;
    const char* q = p;
    if (q < end && *q == '/') ++q;
    if (q < end && ((*q >= 'a' && *q <= 'z') || (*q >= 'A' && *q <= 'Z'))) ++n;
  }
  return n;
}

}  // namespace

// Every block the parser takes is linked here, so a parse can be dropped at any point and the
// whole tree released without walking it.
struct HtmlDoc::Heap {
  struct alignas(std::max_align_t) Block {
    Block* prev;
    Block* next;
    std::size_t size;
  };
  Heap() = default;
  Heap(const Heap&) = delete;  // the list's ends point at head
  Heap& operator=(const Heap&) = delete;

  Block head{&head, &head, 0};
  std::size_t live = 0;
  std::size_t limit = 0;
  std::jmp_buf over;

  static void* Alloc(void* self, std::size_t n) {
    auto* h = static_cast<Heap*>(self);
    // Over the limit: leave the parser for good; Parse releases what was taken.
    if (n > h->limit - h->live || n > SIZE_MAX - sizeof(Block)) std::longjmp(h->over, 1);
    auto* b = static_cast<Block*>(std::malloc(sizeof(Block) + n));
    if (!b) std::longjmp(h->over, 1);
    b->size = n;
    b->prev = h->head.prev;
    b->next = &h->head;
    h->head.prev->next = b;
    h->head.prev = b;
    h->live += n;
    return b + 1;
  }

  static void Free(void* self, void* p) {
    if (!p) return;
    auto* h = static_cast<Heap*>(self);
    auto* b = static_cast<Block*>(p) - 1;
    b->prev->next = b->next;
    b->next->prev = b->prev;
    h->live -= b->size;
    std::free(b);
  }

  void ReleaseAll() {
    for (Block* b = head.next; b != &head;) {
      Block* next = b->next;
      std::free(b);
      b = next;
    }
    head.prev = head.next = &head;
    live = 0;
  }

  // Kept apart so that nothing with a destructor lives between setjmp and the parser's frames.
  static GumboOutput* Run(Heap* heap, const GumboOptions* options, const char* text, std::size_t size) {
    if (setjmp(heap->over) != 0) return nullptr;
    return gumbo_parse_with_options(options, text, size);
  }

  ~Heap() { ReleaseAll(); }
};

namespace {

// The value of c as a digit of a reference, -1 when it is none.
int refDigit(char c, bool hex) {
  if (c >= '0' && c <= '9') return c - '0';
  if (hex && c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (hex && c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::string replaceOutOfRangeCharRefs(std::string text) {
  constexpr std::string_view kRef = "&#";
  std::string out;
  std::size_t copied = 0;  // text before this is in out
  for (std::size_t i = text.find(kRef); i != std::string::npos; i = text.find(kRef, i)) {
    std::size_t j = i + kRef.size();
    const bool hex = j < text.size() && (text[j] == 'x' || text[j] == 'X');
    if (hex) ++j;
    const std::size_t digits = j;
    std::uint32_t value = 0;
    bool over = false;  // once over, the value stops growing, so long runs cannot overflow it
    for (int d; j < text.size() && (d = refDigit(text[j], hex)) >= 0; ++j) {
      if (!over) {
        value = value * (hex ? 16 : 10) + static_cast<std::uint32_t>(d);
        over = value > 0x10FFFF;
      }
    }
    if (j > digits && over) {
      if (j < text.size() && text[j] == ';') ++j;
      out.append(text, copied, i - copied).append("&#xFFFD;");
      copied = j;
    }
    i = j;
  }
  if (copied == 0) return text;
  out.append(text, copied);
  return out;
}

HtmlDoc::HtmlDoc() : heap_(std::make_unique<Heap>()) {}
HtmlDoc::~HtmlDoc() = default;  // the heap frees every node; the parser's own teardown recurses

std::unique_ptr<HtmlDoc> HtmlDoc::Parse(std::string text) {
  return Parse(std::move(text), HtmlLimits{kMaxBytes, kMaxTags, kMaxTagBytes});
}

std::unique_ptr<HtmlDoc> HtmlDoc::Parse(std::string text, const HtmlLimits& limits) {
  std::size_t tags = countTags(text);
  if (text.size() > limits.maxBytes || tags > limits.maxTags ||
      static_cast<std::uint64_t>(tags) * text.size() > limits.maxTagBytes) {
    return nullptr;
  }
  std::unique_ptr<HtmlDoc> doc(new HtmlDoc());
  doc->text_ = replaceOutOfRangeCharRefs(std::move(text));
  doc->heap_->limit = kHeapBase + kHeapPerByte * doc->text_.size();
  GumboOptions options = kGumboDefaultOptions;
  options.allocator = &Heap::Alloc;
  options.deallocator = &Heap::Free;
  options.userdata = doc->heap_.get();
  options.max_errors = 0;  // errors are not read; each one copies the open-element stack
  doc->out_ = Heap::Run(doc->heap_.get(), &options, doc->text_.data(), doc->text_.size());
  if (!doc->out_ || !doc->out_->document) return nullptr;
  return doc;
}

const HtmlNode* HtmlDoc::Document() const { return out_->document; }

// ---- reading helpers -------------------------------------------------------------------------

namespace {

bool hasElementChild(const GumboNode* n) {
  const GumboVector* v = childrenOf(n);
  if (!v) return false;
  for (unsigned i = 0; i < v->length; ++i) {
    if (isElement(childAt(v, i))) return true;
  }
  return false;
}

// has: node, or any element below it, has the tag.
bool has(const GumboNode* node, GumboTag tag) {
  std::vector<const GumboNode*> stack{node};
  while (!stack.empty()) {
    const GumboNode* n = stack.back();
    stack.pop_back();
    if (!isElement(n)) continue;
    if (n->v.element.tag == tag) return true;
    pushChildren(stack, n);
  }
  return false;
}

bool isBlank(unsigned char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }



// Lower case as far as a match against ASCII text can tell: besides A-Z only U+0130 and the Kelvin
// sign U+212A lower to ASCII letters.
std::string lowerForMatch(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (c >= 'A' && c <= 'Z') {
      out += static_cast<char>(c - 'A' + 'a');
    } else if (s.substr(i, 2) == "\xC4\xB0") {
      out += 'i';
      ++i;
    } else if (s.substr(i, 3) == "\xE2\x84\xAA") {
      out += 'k';
      i += 2;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

bool isCouponCode(std::string_view s) {
  if (s.size() < 2 || s.size() > 32) return false;
  return std::all_of(s.begin(), s.end(), [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
           c == '-';
  });
}

}  // namespace


std::string clean(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  bool blank = false;
  for (char c : text) {
    if (isBlank(static_cast<unsigned char>(c))) {
      if (!blank) out += ' ';
      blank = true;
    } else {
      out += c;
      blank = false;
    }
  }
  std::string_view t = internal::TrimSpace(out);
  return std::string(t);
}

std::string textOf(const HtmlNode* node) {
  std::string raw;
  std::vector<const GumboNode*> stack{node};
  while (!stack.empty()) {
    const GumboNode* n = stack.back();
    stack.pop_back();
    if (isText(n)) {
      raw += n->v.text.text;
      raw += ' ';
    } else if (!skipped(n)) {
      pushChildren(stack, n);
    }
  }
  return clean(raw);
}

bool isCheckMark(std::string_view t) { return t == "✓" || t == "✔" || t == "√" || t == "✅"; }

// ---- the plan description --------------------------------------------------------------------

namespace {

// bold: a strong or b element, or one whose first style attribute sets a bold font weight.
bool bold(const GumboNode* node) {
  if (!isElement(node)) return false;
  GumboTag tag = node->v.element.tag;
  if (tag == GUMBO_TAG_STRONG || tag == GUMBO_TAG_B) return true;
  const GumboAttribute* style = gumbo_get_attribute(&node->v.element.attributes, "style");
  if (!style) return false;
  std::string v = lowerForMatch(style->value);
  // "font-weight: 800" (with the blank) does not count.
  for (const char* w : {"font-weight:600", "font-weight:700", "font-weight:800", "font-weight:bold",
                        "font-weight: 600", "font-weight: 700", "font-weight: bold"}) {
    if (v.find(w) != std::string::npos) return true;
  }
  return false;
}

// kids: the element children in order.
std::vector<const GumboNode*> kids(const GumboNode* node) {
  std::vector<const GumboNode*> out;
  const GumboVector* v = childrenOf(node);
  if (!v) return out;
  for (unsigned i = 0; i < v->length; ++i) {
    if (isElement(childAt(v, i))) out.push_back(childAt(v, i));
  }
  return out;
}

// codePoints counts the Unicode characters of UTF-8 text.
std::size_t codePoints(std::string_view t) {
  return static_cast<std::size_t>(
      std::count_if(t.begin(), t.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

struct Line {
  std::string text;
  bool strong = false;
};

// A check-marked line: a check mark, then the parts of the line.
std::optional<Line> feature(const std::vector<const GumboNode*>& k) {
  if (k.size() < 2 || !isCheckMark(textOf(k[0]))) return std::nullopt;
  Line line;
  std::string joined;
  for (std::size_t i = 1; i < k.size(); ++i) {
    std::string t = textOf(k[i]);
    if (t.empty()) continue;
    if (!joined.empty()) joined += ' ';
    joined += t;
    if (bold(k[i]) || has(k[i], GUMBO_TAG_STRONG) || has(k[i], GUMBO_TAG_B)) line.strong = true;
  }
  line.text = clean(joined);
  if (line.text.empty()) return std::nullopt;
  return line;
}

// A highlighted figure: a bold value, then a plain caption.
std::optional<PlanStat> statOf(const std::vector<const GumboNode*>& k) {
  if (k.size() != 2 || !bold(k[0]) || bold(k[1])) return std::nullopt;
  PlanStat s{textOf(k[0]), textOf(k[1])};
  if (s.Value.empty() || s.Label.empty()) return std::nullopt;
  return s;
}

// A coupon line: a plain label, then the bold code.
std::optional<PlanCoupon> coupon(const GumboNode* n) {
  std::vector<const GumboNode*> k = kids(n);
  if (k.size() != 2 || bold(k[0]) || !bold(k[1])) return std::nullopt;
  PlanCoupon c{textOf(k[0]), textOf(k[1])};
  if (c.Label.empty() || !isCouponCode(c.Code)) return std::nullopt;
  return c;
}

void addLine(PlanDesc& d, Line line) {
  if (!d.Groups.empty() && d.Groups.back().Strong == line.strong) {
    d.Groups.back().Features.push_back(std::move(line.text));
  } else {
    d.Groups.push_back(PlanFeatureGroup{line.strong, {std::move(line.text)}});
  }
}

void addNote(PlanDesc& d, std::string text) {
  if (!text.empty()) d.Notes.push_back(std::move(text));
}

// Walks from start in document order; what a node gives is decided when it is reached.
void walk(PlanDesc& d, const GumboNode* start) {
  std::vector<const GumboNode*> stack{start};
  while (!stack.empty()) {
    const GumboNode* n = stack.back();
    stack.pop_back();
    if (!isElement(n)) {
      if (isText(n) && n->parent && hasElementChild(n->parent)) addNote(d, clean(n->v.text.text));
      continue;
    }
    if (skipped(n)) continue;
    std::vector<const GumboNode*> k = kids(n);
    if (auto line = feature(k)) {
      addLine(d, std::move(*line));
      continue;
    }
    if (auto stat = statOf(k)) {
      d.Stats.push_back(std::move(*stat));
      continue;
    }
    if (d.Guarantee.empty() && k.size() >= 2 && has(n, GUMBO_TAG_SVG) && !has(n, GUMBO_TAG_STRONG)) {
      std::string t = textOf(n);
      if (!t.empty() && codePoints(t) <= 40) {
        d.Guarantee = std::move(t);
        continue;
      }
    }
    std::vector<std::optional<PlanCoupon>> lines;
    bool anyCoupon = false;
    for (const GumboNode* c : k) {
      lines.push_back(coupon(c));
      anyCoupon = anyCoupon || lines.back().has_value();
    }
    if (anyCoupon) {
      for (std::size_t i = 0; i < k.size() && d.CouponTitle.empty(); ++i) {
        if (!lines[i]) d.CouponTitle = textOf(k[i]);
      }
      if (d.CouponTitle.empty()) d.CouponTitle = "优惠码";
      for (auto& c : lines) {
        if (c) d.Coupons.push_back(std::move(*c));
      }
      continue;
    }
    if (!k.empty()) {
      pushChildren(stack, n);
    } else {
      addNote(d, textOf(n));
    }
  }
}

void dedupe(PlanDesc& d) {
  std::set<std::string> labels;
  std::vector<PlanStat> stats;
  for (auto& s : d.Stats) {
    if (labels.insert(s.Label).second) stats.push_back(std::move(s));
  }
  d.Stats = std::move(stats);

  std::set<std::string> seen;
  std::vector<PlanFeatureGroup> groups;
  for (auto& g : d.Groups) {
    std::vector<std::string> kept;
    for (auto& f : g.Features) {
      if (seen.insert(f).second) kept.push_back(std::move(f));
    }
    if (kept.empty()) continue;
    if (!groups.empty() && groups.back().Strong == g.Strong) {
      auto& into = groups.back().Features;
      into.insert(into.end(), std::make_move_iterator(kept.begin()), std::make_move_iterator(kept.end()));
    } else {
      groups.push_back(PlanFeatureGroup{g.Strong, std::move(kept)});
    }
  }
  d.Groups = std::move(groups);

  std::set<std::string> codes;
  std::vector<PlanCoupon> coupons;
  for (auto& c : d.Coupons) {
    if (codes.insert(lowerForMatch(c.Code)).second) coupons.push_back(std::move(c));
  }
  d.Coupons = std::move(coupons);
}

const GumboNode* findBody(const GumboNode* root) {
  std::vector<const GumboNode*> stack{root};
  while (!stack.empty()) {
    const GumboNode* n = stack.back();
    stack.pop_back();
    if (isTag(n, GUMBO_TAG_BODY)) return n;
    pushChildren(stack, n);
  }
  return nullptr;
}

}  // namespace

PlanDesc ParsePlanDesc(std::string_view text) {
  PlanDesc d;
  if (internal::TrimSpace(text).empty()) return d;
  std::string wrapped;
  wrapped.reserve(text.size() + 11);
  wrapped.append("<div>").append(text).append("</div>");
  auto doc = HtmlDoc::Parse(std::move(wrapped));
  if (!doc) {
    addNote(d, clean(text));
    return d;
  }
  if (const GumboNode* body = findBody(doc->Document())) {
    const GumboVector* v = childrenOf(body);
    for (unsigned i = 0; i < v->length; ++i) {
      const GumboNode* c = childAt(v, i);
      if (isElement(c) && !hasElementChild(c)) {
        addNote(d, textOf(c));
      } else {
        walk(d, c);
      }
    }
  }
  dedupe(d);
  return d;
}

}  // namespace account
