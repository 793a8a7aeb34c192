#pragma once
// Walking gumbo's tree, for the description parsers; their sources alone include it.
#include <gumbo.h>

#include <vector>

namespace account::html {

inline const GumboVector* childrenOf(const GumboNode* n) {
  switch (n->type) {
    case GUMBO_NODE_DOCUMENT:
      return &n->v.document.children;
    case GUMBO_NODE_ELEMENT:
    case GUMBO_NODE_TEMPLATE:
      return &n->v.element.children;
    default:
      return nullptr;
  }
}

inline const GumboNode* childAt(const GumboVector* v, unsigned i) {
  return static_cast<const GumboNode*>(v->data[i]);
}

inline bool isElement(const GumboNode* n) { return n->type == GUMBO_NODE_ELEMENT || n->type == GUMBO_NODE_TEMPLATE; }

inline bool isText(const GumboNode* n) {
  return n->type == GUMBO_NODE_TEXT || n->type == GUMBO_NODE_WHITESPACE || n->type == GUMBO_NODE_CDATA;
}

inline GumboTag tagOf(const GumboNode* n) { return isElement(n) ? n->v.element.tag : GUMBO_TAG_UNKNOWN; }

inline bool isTag(const GumboNode* n, GumboTag tag) { return tagOf(n) == tag; }

// Elements whose text is never read: svg, style and script.
inline bool skipped(const GumboNode* n) {
  GumboTag t = tagOf(n);
  return t == GUMBO_TAG_SVG || t == GUMBO_TAG_STYLE || t == GUMBO_TAG_SCRIPT;
}

// Pushes the children of n so that they pop in document order.
inline void pushChildren(std::vector<const GumboNode*>& stack, const GumboNode* n) {
  const GumboVector* v = childrenOf(n);
  if (!v) return;
  for (unsigned i = v->length; i-- > 0;) stack.push_back(childAt(v, i));
}

}  // namespace account::html
