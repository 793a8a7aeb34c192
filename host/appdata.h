#pragma once
// The app-data document that the engine pushes through its callback: the plan usage of the signed-in
// user, the ordinary nodes of the chosen service and the account's dedicated lines. The engine and
// the service have written it in several shapes over time (wrapper keys, key spellings, numbers as
// text, node lists as objects or lists); the reader takes them all.
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "backend/backend.h"
#include "internal/error.h"
#include "internal/json.h"

namespace host {

struct AppData {
  std::optional<backend::User> user;                  // absent: the model keeps its user
  std::optional<std::vector<backend::Server>> servers;  // absent: the model keeps its list
};

// The document into the screens' records: ordinary nodes in document order, then the dedicated lines
// in the order orderedKeys gives (a list in its order; expired lines and hidden nodes left out). Errors: "not JSON: …", the engine's own
// "error" text, "fetching", "no user or servers in …".
internal::Result<AppData> parseAppData(std::string_view document);

// The scalar readers every field goes through.
// A text trimmed of white space; a number in its shortest decimal form without exponent; else "".
std::string str(const internal::json::Value* v);
// A number; true as 1; a text read as a decimal number (0 when it is none, ±infinity when too large);
// else 0.
double num(const internal::json::Value* v);
// The value of the first of keys that the object holds (matched exactly), even a null; else nullptr.
const internal::json::Value* pick(const internal::json::Value& obj, std::initializer_list<std::string_view> keys);
// A list's elements through str, without empty texts and repeats, in list order; else none.
std::vector<std::string> tagsOf(const internal::json::Value* v);

// The member names, repeats included, of the first member called name in the text (depth first, in
// text order) whose value is an object; empty when there is none. Text that breaks off ends the walk
// with the names read so far.
std::vector<std::string> jsonObjectKeys(std::string_view document, std::string_view name);
// The keys of obj (the parsed value of a member called name) in the order the text gives them: those
// jsonObjectKeys yields, once each, then the rest (the text's first such object was another one)
// sorted by byte value.
std::vector<std::string> orderedKeys(std::string_view document, std::string_view name,
                                     const internal::json::Value& obj);

}  // namespace host
