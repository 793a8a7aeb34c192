/*
 * Implements errors as handles to shared immutable nodes, so copies keep their identity and Is can
 * walk the causes comparing nodes, not texts.
 */
#include "internal/error.h"

namespace internal {

namespace {
// Gives Text something lasting to refer to when the error has no node.
const std::string& emptyText() {
  static const std::string empty;
  return empty;
}
}  // namespace

Error::Error(std::string text) : node_(std::make_shared<Node>(Node{std::move(text), nullptr})) {}

// An empty cause is dropped, so Cause returns null for it.
Error::Error(std::string text, Error cause)
    : node_(std::make_shared<Node>(
          Node{std::move(text), cause.Empty() ? nullptr : std::make_shared<const Error>(std::move(cause))})) {}

const std::string& Error::Text() const { return node_ ? node_->text : emptyText(); }

const Error* Error::Cause() const { return node_ ? node_->cause.get() : nullptr; }

bool Is(const Error& err, const Error& target) {
  for (const Error* e = &err; e; e = e->Cause()) {
    // An empty target matches nothing, not even an empty err.
    if (e->SameAs(target)) return true;
  }
  return false;
}

}  // namespace internal
