// The device-limit guard of the connect task.
#include <condition_variable>
#include <mutex>

#include "gui/model/devlimit.h"
#include "gui/model/model.h"
#include "internal/format.h"

namespace gui {
namespace {

using std::chrono::milliseconds;

// A duration as the logs print one: "0s", "850ms", "1s", "1.234s", "2m3.5s", "1h0m0s".
std::string durationText(milliseconds d) {
  int64_t ms = d.count();
  if (ms == 0) return "0s";
  std::string sign = ms < 0 ? "-" : "";
  // Adding 1 before negating keeps the smallest int64_t in range, whose plain negation would
  // overflow; the 1 is added back once the value is unsigned.
  uint64_t a = ms < 0 ? uint64_t(-(ms + 1)) + 1 : uint64_t(ms);
  if (a < 1000) return sign + std::to_string(a) + "ms";
  // 123500 ms gives h 0, m 2, s 3 and frac 500; the zeros stripped below leave "5", so the text is
  // "2m3.5s".
  uint64_t h = a / 3600000, m = a / 60000 % 60, s = a / 1000 % 60, frac = a % 1000;
  std::string secs = std::to_string(s);
  if (frac) {
    std::string f = internal::Sprintf("%03d", frac);
    while (f.back() == '0') f.pop_back();
    secs += "." + f;
  }
  std::string out = sign;
  if (h) out += std::to_string(h) + "h";
  // Once hours are printed the minutes are too, even when zero, as in "1h0m0s".
  if (h || m) out += std::to_string(m) + "m";
  return out + secs + "s";
}

// What the two fetches hand back; filled once each.
struct Fetches {
  std::mutex mu;
  std::condition_variable cv;
  std::optional<internal::Result<std::vector<account::MyService>>> services;
  std::optional<internal::Result<std::vector<account::Device>>> devices;
};

}  // namespace

DeviceCheck overDeviceLimit(const std::shared_ptr<Backend>& backend, const std::shared_ptr<account::Shop>& shop,
                            int64_t serviceID, const GoFunc& go, milliseconds timeout) {
  auto start = std::chrono::steady_clock::now();
  auto elapsed = [&] {
    return std::chrono::round<milliseconds>(std::chrono::steady_clock::now() - start);
  };
  auto gaveUp = [&](const std::string& why) {
    logLine(backend.get(), internal::Sprintf("[connect] device check skipped: %v (%v)", why, durationText(elapsed())));
    return DeviceCheck{};
  };

  // Shared with the fetches, which may finish long after the guard has given up.
  auto f = std::make_shared<Fetches>();
  // The request runs before the lock is taken, so a slow answer never holds up the guard or the
  // other fetch.
  go([f, shop] {
    auto r = shop->MyServices();
    std::lock_guard lock(f->mu);
    f->services = std::move(r);
    f->cv.notify_all();
  });
  go([f, shop] {
    auto r = shop->Devices();
    std::lock_guard lock(f->mu);
    f->devices = std::move(r);
    f->cv.notify_all();
  });

  std::vector<account::MyService> services;
  std::vector<account::Device> devices;
  {
    std::unique_lock lock(f->mu);
    // Must be called with mu held. The pointer leads into the shared result, and an error from the
    // services wins over one from the devices.
    auto failed = [&]() -> const internal::Error* {
      if (f->services && !*f->services) return &f->services->error();
      if (f->devices && !*f->devices) return &f->devices->error();
      return nullptr;
    };
    // The deadline counts from start, so time spent inside go uses up the timeout too. One failed
    // fetch ends the wait without the other's answer.
    bool done = f->cv.wait_until(lock, start + timeout,
                                 [&] { return failed() || (f->services && f->devices); });
    if (!done) {
      lock.unlock();
      return gaveUp("timed out after " + durationText(timeout));
    }
    if (const internal::Error* e = failed()) {
      std::string text = e->Text();
      lock.unlock();
      return gaveUp(text);
    }
    services = **f->services;
    devices = **f->devices;
  }

  DeviceCheck c;
  for (const auto& s : services) {
    // An ID that is not in the list leaves the limit at 0, which counts as unlimited below.
    if (s.ID == serviceID) c.limit = s.DeviceLimit;
  }
  c.count = deviceCount(devices, serviceID);
  logLine(backend.get(),
          internal::Sprintf("[connect] device check: %d of %d (%v)", c.count, c.limit, durationText(elapsed())));
  // Reaching the limit is still allowed: 3 of 3 passes, 4 of 3 is over.
  c.over = c.limit > 0 && c.count > c.limit;
  return c;
}

}  // namespace gui
