#pragma once
// The routing rules: domains and IP ranges that go direct or through the proxy.
#include <string>
#include <vector>

#include "backend/backend.h"
#include "internal/error.h"
#include "internal/json.h"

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

// The screens' copy of the four lists and back.
inline backend::Rules guiRules(const Rules& r) {
  return {.DirectDomains = r.DirectDomains, .ProxyDomains = r.ProxyDomains, .DirectIPs = r.DirectIPs,
          .ProxyIPs = r.ProxyIPs};
}
inline Rules hostRules(const backend::Rules& r) {
  return {.DirectDomains = r.DirectDomains, .ProxyDomains = r.ProxyDomains, .DirectIPs = r.DirectIPs,
          .ProxyIPs = r.ProxyIPs};
}

}  // namespace host
