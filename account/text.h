#pragma once
#include "internal/text.h"
// Text helpers of the account client: white-space trimming and URL escaping.
#include <string>
#include <string_view>

#include "internal/error.h"

namespace account {

using internal::TrimSpace;

// One URL path segment: letters, digits and "-_.~$&+:=@" stay, every other byte becomes %XX.
std::string PathEscape(std::string_view s);

// One URL query component: letters, digits and "-_.~" stay, the blank becomes "+", every other
// byte becomes %XX.
std::string QueryEscape(std::string_view s);

// %XX sequences decoded; a "%" not followed by two hex digits stays as it is.
std::string PercentDecode(std::string_view s);

// A caller's value escaped as one path segment. Empty, "." and ".." would make the request
// address another resource, so they are refused with `what` as the error text.
internal::Result<std::string> Segment(std::string_view value, std::string_view what);

}  // namespace account
