#pragma once
// Reading a declared field of a JSON object the way all of the program's JSON is read: the key matches
// exactly, else without regard to letter case; a missing key leaves the field alone; null leaves a plain
// field unchanged and empties a list, map or optional field. A value of the wrong kind leaves the field
// unchanged and is recorded as the reader's first error, so the caller decides what a failure means.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/error.h"
#include "internal/json.h"

namespace host {

class FieldReader {
 public:
  // obj should be an object; anything else reads as having no keys.
  explicit FieldReader(const internal::json::Value& obj) : obj_(obj) {}

  void text(std::string_view key, std::string& out);
  void flag(std::string_view key, bool& out);
  void flag(std::string_view key, std::optional<bool>& out);
  void integer(std::string_view key, int64_t& out);
  void integer(std::string_view key, int& out);
  void texts(std::string_view key, std::vector<std::string>& out);
  void textMap(std::string_view key, std::map<std::string, std::string>& out);
  // The member itself when it is present and not null, else nullptr (for nested records).
  const internal::json::Value* object(std::string_view key);

  // Records a failure of a nested reader under this one.
  void fail(const internal::Error& err);
  const std::optional<internal::Error>& error() const { return err_; }

 private:
  const internal::json::Value* find(std::string_view key) const { return obj_.Find(key); }
  void wrongKind(std::string_view key, const char* want, const internal::json::Value& got);

  const internal::json::Value& obj_;
  std::optional<internal::Error> err_;
};

}  // namespace host
