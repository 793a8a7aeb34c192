#pragma once
// The device-limit guard of a connect (devlimit.cpp); only the connect task needs it, so it is not in
// the Model's headers.
#include <chrono>
#include <cstdint>
#include <memory>

#include "account/shop.h"
#include "gui/records.h"
#include "gui/task.h"

namespace gui {

// The device-limit guard, run on the connect task: the plan's limit, the devices signed in and whether
// the account is over it. Any error or no answer within 1 s lets the connection through (0, 0, false).
struct DeviceCheck {
  int64_t limit = 0;
  int64_t count = 0;
  bool over = false;
};
DeviceCheck overDeviceLimit(const std::shared_ptr<Backend>& backend, const std::shared_ptr<account::Shop>& shop,
                            int64_t serviceID, const GoFunc& go,
                            std::chrono::milliseconds timeout = std::chrono::seconds(1));

}  // namespace gui
