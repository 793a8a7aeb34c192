// The account's services, devices and plan details, the devices page's groups and texts, and the one
// way to count a service's devices.
#include <set>

#include "gui/account/timetext.h"
#include "gui/kit/text.h"
#include "gui/model/model.h"
#include "internal/format.h"

namespace gui {

using internal::Sprintf;

// Sign-ins with the same name, platform and architecture count as one device, ignoring ASCII case
// in the name: "Mac" and "mac", both macos and arm64, give 1. Nameless ones cannot be matched and
// count separately by ID.
int64_t deviceCount(const std::vector<account::Device>& devices, int64_t serviceID) {
  std::set<std::string> keys;
  for (const auto& d : devices) {
    if (d.ServiceID != serviceID) continue;
    std::string name(trimSpace(d.DeviceName));
    if (name.empty()) {
      // A key made from an ID contains no "|", while one made from a name has two, so the kinds
      // cannot collide in the set.
      keys.insert("#" + std::to_string(d.ID));
    } else {
      keys.insert(asciiLower(name) + "|" + d.Platform + "|" + d.OSArch);
    }
  }
  return int64_t(keys.size());
}

std::string devGroup::countText() const { return gui::countText(*this); }

// With 2 used, a limit of 5 reads "已登录 2 / 最多 5 台" and a limit of 0 says the number is unlimited.
// A negative limit stands for an unknown one, so only the count is shown.
std::string countText(const devGroup& g) {
  if (g.limit > 0) return Sprintf("已登录 %d / 最多 %d 台", g.used, g.limit);
  if (g.limit == 0) return Sprintf("已登录 %d 台 · 不限设备数", g.used);
  return Sprintf("已登录 %d 台", g.used);
}

// Text that does not parse goes to shortTime as it is. The casts round down, so 90 minutes read as
// 1 hour and 47 hours as 1 day.
std::string ago(Time now, std::string_view text) {
  auto t = account::ParseTime(text);
  if (!t) return shortTime(text);
  using namespace std::chrono;
  // In the account's microseconds: years far off still fit, as they would not in the clock's unit.
  auto d = time_point_cast<microseconds>(now) - *t;
  if (d < minutes(1)) return "刚刚";  // the future too: a clock a little ahead of ours
  if (d < hours(1)) return Sprintf("%d 分钟前", duration_cast<minutes>(d).count());
  if (d < hours(24)) return Sprintf("%d 小时前", duration_cast<hours>(d).count());
  if (d < days(30)) return Sprintf("%d 天前", duration_cast<days>(d).count());
  return shortTime(text).substr(0, 10);  // the local "YYYY-MM-DD"
}

// An unknown platform or architecture is shown as received, and empty parts are left out. For
// example, darwin, 14.5 and arm64 give "macOS 14.5（Apple 芯片）", while linux with aarch64 and no
// version gives "Linux（ARM）".
std::string osLabel(const account::Device& d) {
  std::string name = d.Platform;
  if (d.Platform == "ios") name = "iOS";
  else if (d.Platform == "linux") name = "Linux";
  else if (d.Platform == "macos" || d.Platform == "darwin") name = "macOS";
  else if (d.Platform == "android") name = "Android";
  else if (d.Platform == "windows") name = "Windows";
  if (!d.OSVersion.empty()) name += " " + d.OSVersion;

  std::string arch = d.OSArch;
  if (arch == "x64" || arch == "amd64" || arch == "x86_64") {
    arch = "Intel";
  } else if (arch == "arm64" || arch == "aarch64") {
    arch = d.Platform == "darwin" || d.Platform == "macos" ? "Apple 芯片" : "ARM";
  }
  return arch.empty() ? name : name + "（" + arch + "）";
}

std::string deviceTitle(const account::Device& d) { return d.DeviceName.empty() ? "未知设备" : d.DeviceName; }

// An ID missing from the list still gets a title, such as "服务 7", which deviceGroups needs for
// devices on services the account no longer lists. 0 means no service and gives an empty title.
std::string Model::serviceTitle(int64_t id) const {
  if (id == 0) return "";
  for (const auto& s : acct.services) {
    if (s.ID == id) return s.Title();
  }
  return Sprintf("服务 %d", id);
}

// Groups are created first, in display order: the current service, the other listed ones, unlisted
// ones, then sign-ins without a service. Devices and counts are filled in afterwards.
std::vector<devGroup> Model::deviceGroups() const {
  // The model's own service takes precedence; the account's selection is used only while there is
  // none.
  int64_t sel = Service ? Service->ID : acct.selected;
  std::vector<devGroup> groups;
  auto has = [&](int64_t id) {
    for (const auto& g : groups)
      if (g.id == id) return true;
    return false;
  };
  auto add = [&](int64_t id, std::string name) {
    devGroup g;
    g.id = id;
    g.name = std::move(name);
    g.current = id == sel && id != 0;
    groups.push_back(std::move(g));
  };
  for (const auto& s : acct.services)
    if (s.ID == sel) add(s.ID, s.Title());
  for (const auto& s : acct.services)
    if (!has(s.ID)) add(s.ID, s.Title());
  // Services the list lacks in device order, then the sign-ins that use none.
  for (const auto& d : acct.devices)
    if (d.ServiceID != 0 && !has(d.ServiceID)) add(d.ServiceID, serviceTitle(d.ServiceID));
  for (const auto& d : acct.devices)
    if (d.ServiceID == 0 && !has(0)) add(0, "未选择套餐");

  for (const auto& d : acct.devices) {
    // The loops above made a group for every ServiceID that occurs, so each device finds one, and
    // the break keeps it from landing in two.
    for (auto g = groups.rbegin(); g != groups.rend(); ++g) {
      if (g->id == d.ServiceID) {
        g->devices.push_back(d);
        break;
      }
    }
  }
  for (auto& g : groups) {
    // Can be lower than the number of devices listed, because deviceCount merges repeated
    // sign-ins.
    g.used = deviceCount(g.devices, g.id);
    // Without plan details, or for the group without a service, the limit keeps its initial value.
    if (!acct.myOK || g.id == 0) continue;
    for (const auto& s : acct.my) {
      // The service sends 0 or less for a plan without a limit.
      if (s.ID == g.id) g.limit = s.DeviceLimit > 0 ? s.DeviceLimit : 0;
    }
  }
  return groups;
}

// The task works on captured copies and touches the model only in the posted callback. If services
// or devices fail, the lists from the last good load stay in place and only the error changes.
void Model::loadAccount() {
  acct.loading = true;
  acct.err.clear();
  // If load 2 starts while load 1 runs, the counter stands at 2 and the result of load 1 is
  // dropped, leaving the loading flag to load 2.
  int64_t seq = ++acct.seq;
  auto shop = B->Shop();
  auto post = resultPost();
  Go([shop, post, seq] {
    std::optional<internal::Error> err;
    account::ServiceList list;
    std::vector<account::Device> devices;
    std::optional<std::vector<account::MyService>> my;
    if (auto l = shop->Services(); !l) {
      err = l.error();
    } else if (auto d = shop->Devices(); !d) {
      list = std::move(*l);
      err = d.error();
    } else {
      list = std::move(*l);
      devices = std::move(*d);
      // Plan details are optional: a failure here is not reported, and the details from before are
      // kept.
      if (auto s = shop->MyServices()) my = std::move(*s);
    }
    post([seq, err, list, devices, my](Model& m) {
      // A newer load runs or has landed: this one would bring back what that one no longer has.
      if (seq != m.acct.seq) return;
      m.acct.loading = false;
      if (err) {
        m.acct.err = sessionErr(*err);
        return;
      }
      m.acct.loaded = true;
      if (my) {
        m.acct.my = *my;
        m.acct.myOK = true;
      }
      m.acct.services.clear();
      for (const auto& s : list.Services) m.acct.services.push_back(fromAccount(s));
      m.acct.selected = list.ServiceID;
      m.acct.devices = devices;
    });
  });
}

// A lighter load without devices, which leaves the loading flag and the error alone.
void Model::loadServices() {
  auto shop = B->Shop();
  auto post = resultPost();
  Go([shop, post] {
    auto list = shop->Services();
    if (!list) return;  // the full load of the account tab reports errors
    auto my = shop->MyServices();
    post([list, my](Model& m) {
      // Checked on arrival rather than at the start, since a full load may have begun meanwhile
      // and its result takes precedence.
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

// Does nothing for the service already selected or while another switch runs. The selection
// changes only once the backend has agreed, so a failure leaves everything as it was.
void Model::switchService(const backend::Service& service) {
  if (service.ID == acct.selected || acct.busy) return;
  acct.busy = true;
  auto b = B;
  auto post = resultPost();
  Go([b, post, service] {
    auto r = b->ChooseService(service);
    post([service, r](Model& m) {
      m.acct.busy = false;
      if (!r) {
        m.Toast("切换服务失败：" + sessionErr(r.error()));
        return;
      }
      m.acct.selected = service.ID;
      m.Service = service;
      // No usage and no nodes until the engine's next app data for the new service.
      m.User.reset();
      m.Servers.clear();
      m.conn.latencies.clear();
      m.Toast("已切换到 " + service.Title());
    });
  });
}

void Model::revokeDevice(const account::Device& device) {
  account::Device d = device;  // the caller may hand in acct.confirm itself, cleared here
  acct.confirm.reset();
  acct.revoking = true;
  auto shop = B->Shop();
  auto post = resultPost();
  Go([shop, post, d] {
    auto r = shop->RevokeDevice(d.ID);
    post([d, r](Model& m) {
      m.acct.revoking = false;
      if (!r) {
        m.Toast("下线失败：" + sessionErr(r.error()));
        return;
      }
      m.acct.devMsg = deviceTitle(d) + " 已下线";
      // The list is fetched again instead of being edited here. This may overlap a running load,
      // whose older result is then discarded by its sequence number.
      m.loadAccount();
    });
  });
}

// Shares the revoking flag with revokeDevice and also reloads after success; on failure the user
// gets a toast and the list stays.
void Model::revokeOthers() {
  acct.confirmOthers = false;
  acct.revoking = true;
  auto shop = B->Shop();
  auto post = resultPost();
  Go([shop, post] {
    auto r = shop->RevokeOtherDevices();
    post([r](Model& m) {
      m.acct.revoking = false;
      if (!r) {
        m.Toast("下线失败：" + sessionErr(r.error()));
        return;
      }
      m.acct.devMsg = "其他设备已全部下线";
      m.loadAccount();
    });
  });
}

// Clears the message of an earlier sign-out before the page shows, and relies on a load already
// under way instead of starting a second.
void Model::openDevices() {
  page = Page::Devices;
  acct.devMsg.clear();
  if (!acct.loading) loadAccount();
}

}  // namespace gui
