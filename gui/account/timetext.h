#pragma once
// The account pages' time and amount texts: plain functions of text and time, in local time.
#include <optional>
#include <string>
#include <string_view>

#include "account/time.h"

namespace gui {

// An RFC 3339 text as local "2024-03-07 09:05"; any other text with its first "T" made a blank and
// cut to 16 bytes (never inside a UTF-8 character).
std::string shortTime(std::string_view text);

// Local "2025/03/07 09:05"; "—" without a time.
std::string slashTime(std::optional<account::Time> t);

// An RFC 3339 text through slashTime; any other through shortTime with every "-" made a "/".
std::string slashTimeOf(std::string_view text);

// The amount without one trailing ".00": "100.00" reads "100", "100.50" stays.
std::string trimYuan(std::string_view text);

}  // namespace gui
