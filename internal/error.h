#pragma once
// Errors are values: a text, an optional cause, and an identity for sentinel errors.
#include <expected>
#include <memory>
#include <string>
#include <string_view>

namespace internal {

class Error {
 public:
  Error() = default;  // an empty error; only for containers, never returned as a failure
  explicit Error(std::string text);
  // text is the whole message; cause is kept for identity tests (Is) and Unwrap.
  Error(std::string text, Error cause);

  // A sentinel: an error with its own identity, compared by Is().
  static Error Sentinel(std::string text) { return Error(std::move(text)); }

  const std::string& Text() const;
  // The wrapped cause, or nullptr.
  const Error* Cause() const;
  bool Empty() const { return !node_; }
  bool SameAs(const Error& other) const { return node_ && node_ == other.node_; }

 private:
  struct Node {
    std::string text;
    std::shared_ptr<const Error> cause;
  };
  std::shared_ptr<const Node> node_;
};

// Is reports whether err, or any error in its chain of causes, is target.
bool Is(const Error& err, const Error& target);

template <typename T = void>
using Result = std::expected<T, Error>;

inline std::unexpected<Error> Fail(std::string text) { return std::unexpected(Error(std::move(text))); }
inline std::unexpected<Error> Fail(Error err) { return std::unexpected(std::move(err)); }

}  // namespace internal
