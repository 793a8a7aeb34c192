/*
 * Copies the four rule lists field by field between the host's type and the gui's, so neither type
 * depends on the other.
 */
#include "gui/backend.h"
#include "host/rules.h"

namespace host {

gui::Rules guiRules(const Rules& r) {
  return {.DirectDomains = r.DirectDomains, .ProxyDomains = r.ProxyDomains, .DirectIPs = r.DirectIPs,
          .ProxyIPs = r.ProxyIPs};
}

Rules hostRules(const gui::Rules& r) {
  return {.DirectDomains = r.DirectDomains, .ProxyDomains = r.ProxyDomains, .DirectIPs = r.DirectIPs,
          .ProxyIPs = r.ProxyIPs};
}

}  // namespace host
