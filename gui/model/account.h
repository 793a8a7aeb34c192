#pragma once
// The account: its services, devices and plan details, the change-password and device-limit dialogs,
// the service picker (operations: account.cpp; the connect's device-limit guard: devlimit.h).
#include <cstdint>
#include <optional>
#include <string>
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
  bool busy = false;  // a switch or a revoke runs
  std::optional<account::Device> confirm;
  bool confirmOthers = false;
  std::string devMsg;
  bool picking = false;  // the service picker is open
  int64_t pick = 0;      // chosen in the picker; 0 for none
  pwdState pwd;
};

struct svcState {
  int64_t forID = 0;
};

// The number of distinct devices signed in on a service: by trimmed lower-case name, platform and
// architecture, or by "#" and the id for a nameless device.
int64_t deviceCount(const std::vector<account::Device>& devices, int64_t serviceID);

}  // namespace gui
