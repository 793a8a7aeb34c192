#pragma once
// Small TCP listeners on 127.0.0.1 that accept every connection and close it at once. The nodes of
// the app data point at them, so latency probes measure a real connect.
#include <memory>
#include <vector>

#include "internal/error.h"

namespace devkit {

class ProbeListeners {
 public:
  // Opens count listeners on ephemeral ports and starts accepting.
  static internal::Result<std::unique_ptr<ProbeListeners>> Open(int count);
  ~ProbeListeners();  // stops accepting and closes every socket
  ProbeListeners(const ProbeListeners&) = delete;
  ProbeListeners& operator=(const ProbeListeners&) = delete;

  const std::vector<int>& Ports() const { return ports_; }

 private:
  struct Impl;
  explicit ProbeListeners(std::unique_ptr<Impl> impl, std::vector<int> ports);
  std::unique_ptr<Impl> impl_;
  std::vector<int> ports_;
};

}  // namespace devkit
