#pragma once
// Reading the headers of an answer: as lists of texts (the account client's Response) or as the
// engine's JSON (a text, or a list of texts).
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "internal/ascii.h"
#include "internal/json.h"

namespace host {

// The first text of a header's value; "" for an empty list.
std::string firstHeaderText(const std::vector<std::string>& values);
std::string firstHeaderText(const internal::json::Value& value);

// The first value of a header: the name as given, else the first compared without letter case; ""
// when missing.
template <typename Value>
std::string headerValue(const std::map<std::string, Value>& headers, std::string_view name) {
  auto it = headers.find(std::string(name));
  if (it == headers.end()) {
    for (it = headers.begin(); it != headers.end(); ++it)
      if (internal::EqualFold(it->first, name)) break;
  }
  return it == headers.end() ? std::string() : firstHeaderText(it->second);
}

}  // namespace host
