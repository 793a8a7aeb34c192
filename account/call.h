#pragma once
// One-call operations of Client (private to the account library).
#include <string_view>

#include "account/client.h"
#include "account/read.h"

namespace account {

template <typename T>
DataReader Into(T& out) {
  return [&out](const JSON& data) { return ReadInto(data, out); };
}

// Makes an empty result, lets Do fill it and returns it.
template <typename T>
internal::Result<T> Call(const Client& c, std::string_view method, std::string_view path, const Body& body = {}) {
  T out{};
  auto r = c.Do(method, path, body, Into(out));
  if (!r) return std::unexpected(r.error());
  return out;
}

// A JSON object of texts in the given order.
inline JSON Object(std::initializer_list<std::pair<const char*, JSON>> members) {
  JSON o = JSON::Object();
  for (const auto& [k, v] : members) o.Members().emplace_back(k, v);
  return o;
}

// Adds key: value when value is not empty.
inline void SetIf(JSON& o, const char* key, std::string_view value) {
  if (!value.empty()) o.Members().emplace_back(key, JSON(value));
}

}  // namespace account
