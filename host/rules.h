#pragma once
// The routing rules: domains and IP ranges that go direct or through the proxy.
#include <string>
#include <vector>

#include "internal/error.h"
#include "internal/json.h"

namespace gui {
struct Rules;
}

namespace host {

struct Rules {
  std::vector<std::string> DirectDomains;  // "directDomains"
  std::vector<std::string> ProxyDomains;   // "proxyDomains"
  std::vector<std::string> DirectIPs;      // "directIPs"
  std::vector<std::string> ProxyIPs;       // "proxyIPs"

  bool Empty() const { return DirectDomains.empty() && ProxyDomains.empty() && DirectIPs.empty() && ProxyIPs.empty(); }
  bool operator==(const Rules&) const = default;
};

// An object with the four lists, each left out when it is empty ({} when all are).
internal::json::Value rulesJson(const Rules& r);

// Reads the four lists from an object into r; a list of the wrong kind keeps its value and gives the error.
internal::Result<> readRules(const internal::json::Value& obj, Rules& r);

// The screens' copy of the four lists (gui/backend.h) and back; in rules_gui.cpp, which comes with the
// screens' library.
gui::Rules guiRules(const Rules& r);
Rules hostRules(const gui::Rules& r);

}  // namespace host
