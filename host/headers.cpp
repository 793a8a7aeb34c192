/*
 * Picks the first text of a header value, testing a list for emptiness first because front() needs
 * an element.
 */
#include "host/headers.h"

namespace host {

std::string firstHeaderText(const std::vector<std::string>& values) {
  return values.empty() ? std::string() : values.front();
}

std::string firstHeaderText(const internal::json::Value& value) {
  if (value.IsArray()) return value.Items().empty() ? "" : std::string(value.Items()[0].Text());
  return std::string(value.Text());
}

}  // namespace host
