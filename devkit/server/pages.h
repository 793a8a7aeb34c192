#pragma once
// HTML pages of the development server: the payment page an order's "pay_url" opens, and the
// support chat page.
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace devkit {

using Json = nlohmann::ordered_json;

std::string HtmlEscape(std::string_view s);
// A JSON string literal that is also safe inside a <script> element.
std::string ScriptString(std::string_view s);

// order: the order record as the API returns it. The page posts back to its own address.
std::string PayPage(const Json& order, std::string_view path);
std::string ChatPage(std::string_view channel, std::string_view email, std::string_view name);
std::string MessagePage(std::string_view title, std::string_view text);

}  // namespace devkit
