#pragma once
// The account: its services, devices and plan details, the change-password and device-limit dialogs,
// the service picker (operations: account.cpp; the connect's device-limit guard: devlimit.h).
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "account/api.h"
#include "gui/records.h"

namespace gui {

// Change-password dialog.
struct pwdState {
  bool open = false;
  bool busy = false;
  std::string current, next, again;
  std::string err;
  bool done = false;
};

// Device-limit dialog.
struct devLimitState {
  bool checking = false;  // the connect task's guard runs
  bool open = false;
  int64_t limit = 0;
  int64_t used = 0;
};

// The account's services, devices and plan details.
struct acctState {
  bool loading = false;  // a full load runs
  bool loaded = false;
  std::string err;
  std::vector<Service> services;  // in the service's order
  int64_t selected = 0;           // the service the account uses
  std::vector<account::Device> devices;
  std::vector<account::MyService> my;
  bool myOK = false;
  bool busy = false;      // a service switch runs
  bool revoking = false;  // a sign-out of devices runs; a revoke never waits for it
  int64_t seq = 0;        // raised by every full load; an older load's result is dropped
  std::optional<account::Device> confirm;
  bool confirmOthers = false;
  std::string devMsg;
  bool picking = false;  // the service picker is open
  int64_t pick = 0;      // chosen in the picker; 0 for none
  pwdState pwd;
};

// One group of the devices page: the sign-ins of one service (id 0: of none), built afresh on every
// frame by Model::deviceGroups.
struct devGroup {
  int64_t id = 0;
  std::string name;
  bool current = false;  // the service in use
  int64_t limit = -1;    // above 0 a limit, 0 unlimited, -1 unknown
  int64_t used = 0;      // deviceCount of the devices
  std::vector<account::Device> devices;

  std::string countText() const;
  bool full() const { return limit > 0 && used >= limit; }
};

// The signed-in service's details (operations: store_addon.cpp).
struct svcState {
  std::optional<account::MyService> info;  // as last loaded
  int64_t forID = 0;                       // the service info was (or is being) loaded for; 0: none
  bool loading = false;
  std::string err;  // why the last load failed; the next add-on press loads again
};

// The number of distinct devices signed in on a service: by trimmed lower-case name, platform and
// architecture, or by "#" and the id for a nameless device.
int64_t deviceCount(const std::vector<account::Device>& devices, int64_t serviceID);

// "已登录 2 / 最多 3 台", "已登录 2 台 · 不限设备数" (limit 0) or "已登录 2 台" (limit unknown).
std::string countText(const devGroup& g);
// How long ago an RFC 3339 time was, from now: "刚刚", "5 分钟前", "3 小时前", "12 天前", and from 30 days
// on the local date; a text that is no such time goes through shortTime.
std::string ago(Time now, std::string_view text);
// "macOS 14.5（Apple 芯片）", "Windows（Intel）": the platform's name, the version and the architecture.
std::string osLabel(const account::Device& d);
// The device's name, or "未知设备".
std::string deviceTitle(const account::Device& d);

}  // namespace gui
