// The account's services and plan details, and the one way to count a service's devices.
#include <set>

#include "gui/model/model.h"
#include "gui/kit/text.h"

namespace gui {

int64_t deviceCount(const std::vector<account::Device>& devices, int64_t serviceID) {
  std::set<std::string> keys;
  for (const auto& d : devices) {
    if (d.ServiceID != serviceID) continue;
    std::string name(trimSpace(d.DeviceName));
    if (name.empty()) {
      keys.insert("#" + std::to_string(d.ID));
    } else {
      keys.insert(asciiLower(name) + "|" + d.Platform + "|" + d.OSArch);
    }
  }
  return int64_t(keys.size());
}

void Model::loadServices() {
  auto shop = B->Shop();
  auto post = resultPost();
  Go([shop, post] {
    auto list = shop->Services();
    if (!list) return;  // the full load of the account tab reports errors
    auto my = shop->MyServices();
    post([list, my](Model& m) {
      if (m.acct.loaded || m.acct.loading) return;
      if (my) {
        m.acct.my = *my;
        m.acct.myOK = true;
      }
      m.acct.services.clear();
      for (const auto& s : list->Services) m.acct.services.push_back(fromAccount(s));
      m.acct.selected = list->ServiceID;
    });
  });
}

}  // namespace gui
