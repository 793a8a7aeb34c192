#include "account/richtext.h"

#include <gumbo.h>

#include <array>
#include <cstdint>
#include <memory>
#include <utility>

#include "account/gumbo_nodes.h"
#include "account/plandesc.h"
#include "internal/text.h"
#include "internal/utf8.h"

namespace account {

using namespace html;

namespace {

// Announcements may nest deeply (100,000 elements must read), so the tag limits are far above the
// descriptions'; the bytes and the parser's heap stay bounded.
constexpr HtmlLimits kLimits{std::size_t{4} << 20, std::size_t{1} << 18, 1ULL << 38};

constexpr std::array<std::string_view, 21> kBlockTags = {
    "p",  "div", "pre", "blockquote", "table", "tr",     "ul",     "ol",      "li",     "hr",     "h1",
    "h2", "h3",  "h4",  "h5",         "h6",    "figure", "header", "footer", "article", "section"};

constexpr std::array<std::string_view, 11> kSkippedTags = {"head",     "title",  "style",  "script",
                                                           "noscript", "template", "iframe", "object",
                                                           "embed",    "form",   "svg"};

template <std::size_t N>
bool among(const std::array<std::string_view, N>& set, std::string_view tag) {
  for (auto t : set) {
    if (t == tag) return true;
  }
  return false;
}

// The lower-case name of an element; gumbo knows the standard ones by number.
std::string_view tagName(const GumboNode* n) {
  if (n->type == GUMBO_NODE_TEMPLATE) return "template";
  GumboTag tag = n->v.element.tag;
  if (tag != GUMBO_TAG_UNKNOWN) return gumbo_normalized_tagname(tag);
  return {};  // unknown tags are passed through, whatever their name
}

std::string attr(const GumboNode* n, const char* name) {
  const GumboVector& attrs = n->v.element.attributes;
  for (unsigned i = 0; i < attrs.length; ++i) {
    const auto* a = static_cast<const GumboAttribute*>(attrs.data[i]);
    if (std::string_view(a->name) == name) return a->value;
  }
  return {};
}

struct Builder {
  std::vector<richBlock> out;
  std::vector<richRun> runs;
  bool heading = false;
  bool item = false;

  // The run's white space collapsed to single blanks, with a blank kept at either end where the
  // text began or ended with a blank or a line feed.
  static std::string collapse(const std::string& text) {
    std::string body;
    bool gap = false;
    for (std::size_t i = 0; i < text.size();) {
      std::uint32_t cp = 0;
      std::size_t n = internal::utf8::Decode(text, i, cp);
      bool space = n != 0 && internal::IsSpace(cp);
      if (n == 0) n = 1;
      if (space) {
        gap = !body.empty();
      } else {
        if (gap) body += ' ';
        gap = false;
        body.append(text, i, n);
      }
      i += n;
    }
    std::string r;
    if (!text.empty() && (text.front() == ' ' || text.front() == '\n')) r += ' ';
    r += body;
    if (!text.empty() && (text.back() == ' ' || text.back() == '\n')) r += ' ';
    return r;
  }

  void flush() {
    std::vector<richRun> kept;
    for (auto& run : runs) {
      std::string t = collapse(run.text);
      bool solid = !internal::TrimSpace(t).empty();
      if (solid || (!t.empty() && !kept.empty())) kept.push_back({std::move(t), run.bold, std::move(run.href)});
    }
    if (!kept.empty()) {
      std::string& first = kept.front().text;
      first.erase(0, first.find_first_not_of(' ') == std::string::npos ? first.size() : first.find_first_not_of(' '));
      std::string& last = kept.back().text;
      last.erase(last.find_last_not_of(' ') + 1);
      out.push_back({std::move(kept), heading, item, {}});
    }
    runs.clear();
    heading = item = false;
  }
};

// One step of the walk: a node with what its parent handed down, or the end of a block element.
struct Step {
  const GumboNode* node;
  bool bold;
  const std::string* href;  // points into links, which never moves its strings
  bool close;
};

}  // namespace

bool isWebURL(std::string_view t) { return t.starts_with("https://") || t.starts_with("http://"); }

bool isBlock(std::string_view tag) { return among(kBlockTags, tag); }

std::vector<richBlock> richBlocks(std::string_view html) {
  auto doc = HtmlDoc::Parse(std::string(html), kLimits);
  if (!doc) return {};
  Builder b;
  static const std::string kNone;
  std::vector<std::unique_ptr<std::string>> links;  // the addresses of a elements, alive for the walk
  std::vector<Step> stack{{doc->Document(), false, &kNone, false}};
  // Children go on in reverse so that they come off in document order.
  auto pushChildren = [&stack](const GumboNode* n, bool bold, const std::string* href) {
    const GumboVector* v = childrenOf(n);
    if (!v) return;
    for (unsigned i = v->length; i-- > 0;) stack.push_back({childAt(v, i), bold, href, false});
  };
  while (!stack.empty()) {
    Step s = stack.back();
    stack.pop_back();
    if (s.close) {
      b.flush();
      continue;
    }
    const GumboNode* n = s.node;
    if (isText(n)) {
      if (*n->v.text.text) b.runs.push_back({n->v.text.text, s.bold, *s.href});
      continue;
    }
    if (n->type == GUMBO_NODE_DOCUMENT) {
      pushChildren(n, s.bold, s.href);
      continue;
    }
    if (!isElement(n)) continue;
    std::string_view tag = tagName(n);
    if (among(kSkippedTags, tag)) continue;
    if (tag == "br") {
      bool heading = b.heading, item = b.item;
      b.flush();
      b.heading = heading;
      b.item = item;
    } else if (tag == "img") {
      std::string src(internal::TrimSpace(attr(n, "src")));
      if (isWebURL(src)) {
        b.flush();
        b.out.push_back({{}, false, false, std::move(src)});
      }
    } else if (tag == "a") {
      std::string href(internal::TrimSpace(attr(n, "href")));
      const std::string* link = s.href;
      if (isWebURL(href)) {
        links.push_back(std::make_unique<std::string>(std::move(href)));
        link = links.back().get();
      }
      pushChildren(n, s.bold, link);
    } else if (tag == "b" || tag == "strong") {
      pushChildren(n, true, s.href);
    } else if (isBlock(tag)) {
      b.flush();
      b.heading = tag.size() == 2 && tag[0] == 'h' && tag[1] >= '1' && tag[1] <= '6';
      b.item = tag == "li";
      stack.push_back({n, false, nullptr, true});
      pushChildren(n, s.bold, s.href);
    } else {
      pushChildren(n, s.bold, s.href);
    }
  }
  b.flush();
  return std::move(b.out);
}

std::string noticeLine(const Announcement& a) {
  std::string line;
  for (const auto& block : richBlocks(a.Content)) {
    for (const auto& run : block.runs) {
      std::string_view t = internal::TrimSpace(run.text);
      if (t.empty()) continue;
      if (!line.empty()) line += ' ';
      line += t;
    }
  }
  return line;
}

}  // namespace account
