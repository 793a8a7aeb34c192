#include "account/catintro.h"

#include "internal/text.h"

#include <gumbo.h>

#include <algorithm>
#include <set>
#include <unordered_map>
#include <utility>
#include <vector>

#include "account/gumbo_nodes.h"
#include "account/plandesc.h"

namespace account {

using namespace html;

namespace {

bool isItemHeading(const GumboNode* n) {
  GumboTag t = tagOf(n);
  return t == GUMBO_TAG_H3 || t == GUMBO_TAG_H4;
}

// For every element, the number of h3 and h4 headings below it (2 standing for two or more); a
// heading inside a heading is not counted apart. Counted once, so that deep trees stay linear.
using HeadingCounts = std::unordered_map<const GumboNode*, int>;

HeadingCounts countHeadings(const GumboNode* root) {
  HeadingCounts counts;
  std::vector<std::pair<const GumboNode*, bool>> stack{{root, false}};
  while (!stack.empty()) {
    auto [n, below] = stack.back();
    stack.pop_back();
    const GumboVector* v = childrenOf(n);
    if (!v) continue;
    if (!below) {
      stack.push_back({n, true});
      for (unsigned i = 0; i < v->length; ++i) stack.push_back({static_cast<const GumboNode*>(v->data[i]), false});
      continue;
    }
    int sum = 0;
    for (unsigned i = 0; i < v->length && sum < 2; ++i) {
      auto* c = static_cast<const GumboNode*>(v->data[i]);
      if (isItemHeading(c)) {
        ++sum;
      } else if (auto it = counts.find(c); it != counts.end()) {
        sum += it->second;
      }
    }
    counts[n] = std::min(sum, 2);
  }
  return counts;
}

// The only h3 or h4 heading below n, nullptr when there is none or more than one.
const GumboNode* onlyItemHeading(const GumboNode* n, const HeadingCounts& counts) {
  if (auto it = counts.find(n); it == counts.end() || it->second != 1) return nullptr;
  std::vector<const GumboNode*> stack;
  pushChildren(stack, n);
  while (!stack.empty()) {
    const GumboNode* c = stack.back();
    stack.pop_back();
    if (isItemHeading(c)) return c;
    pushChildren(stack, c);
  }
  return nullptr;
}

// Every text of n apart from the heading, cleaned, without blanks and check marks.
std::string descOf(const GumboNode* n, const GumboNode* heading) {
  std::string out;
  std::vector<const GumboNode*> stack;
  pushChildren(stack, n);
  while (!stack.empty()) {
    const GumboNode* c = stack.back();
    stack.pop_back();
    if (isText(c)) {
      std::string t = clean(c->v.text.text);
      if (t.empty() || isCheckMark(t)) continue;
      if (!out.empty()) out += ' ';
      out += t;
    } else if (c != heading && !skipped(c)) {
      pushChildren(stack, c);
    }
  }
  return clean(out);
}

}  // namespace

CategoryIntro ParseCategoryIntro(std::string_view text) {
  CategoryIntro in;
  if (internal::TrimSpace(text).empty()) return in;
  auto doc = HtmlDoc::Parse(std::string(text));
  if (!doc) {
    std::string note = clean(text);
    if (!note.empty()) in.Notes.push_back(std::move(note));
    return in;
  }
  const HeadingCounts headings = countHeadings(doc->Document());
  std::set<std::string> titles;
  auto addItem = [&](std::string title, std::string desc) {
    if (titles.insert(title).second) in.Items.push_back(IntroItem{std::move(title), std::move(desc)});
  };
  // Document order; reaching the title a second time ends the reading.
  std::vector<const GumboNode*> stack{doc->Document()};
  while (!stack.empty()) {
    const GumboNode* n = stack.back();
    stack.pop_back();
    if (isText(n)) {
      std::string t = clean(n->v.text.text);
      if (t.empty()) continue;
      if (t == in.Title) break;
      if (!isCheckMark(t)) in.Notes.push_back(std::move(t));
      continue;
    }
    if (!isElement(n)) {
      pushChildren(stack, n);
      continue;
    }
    GumboTag tag = tagOf(n);
    if (skipped(n) || tag == GUMBO_TAG_HEAD) continue;
    if (tag == GUMBO_TAG_H1 || tag == GUMBO_TAG_H2) {
      std::string t = textOf(n);
      if (in.Title.empty()) {
        in.Title = std::move(t);
      } else if (t == in.Title) {
        break;
      } else if (!t.empty()) {
        in.Notes.push_back(std::move(t));
      }
      continue;
    }
    if (isItemHeading(n)) {
      addItem(textOf(n), "");
      continue;
    }
    if (const GumboNode* h = onlyItemHeading(n, headings)) {
      addItem(textOf(h), descOf(n, h));
      continue;
    }
    pushChildren(stack, n);
  }
  return in;
}

}  // namespace account
