#pragma once
// Pieces of the binding that are tested on their own; not for other libraries.
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "core/core.h"

namespace core {

// The library paths to try, in order.
std::vector<std::string> candidates();

// Readers of the engine's replies.
Result<Response> parseResponse(std::string_view reply);
Result<int64_t> parseProbe(std::string_view reply);
// A reply object's non-empty "error" text; anything else is success.
Result<> jsonErr(std::string_view reply);

// Device record helpers.
std::string trimLocal(std::string name);
std::string language();

// devMu and what it guards: the record and whether Startup has run.
struct DeviceState {
  std::mutex mu;
  DeviceInfo info;
  bool started = false;
};
DeviceState& deviceState();

}  // namespace core
