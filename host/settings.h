#pragma once
// The check in front of OpenURL: addresses reach it from the account service and the app data, so only
// web pages are handed to the system's default handler.
#include <optional>
#include <string>
#include <string_view>

namespace host {

// The address to open when it is an absolute http or https address (scheme in any letter case, a
// host, no control characters, no blank before the path), with surrounding white space trimmed;
// nothing for anything else (relative, javascript:, file:, mailto:, ...).
std::optional<std::string> webAddress(std::string_view address);

}  // namespace host
