#pragma once
// The status poll's traffic accounting: byte totals of the current connection and the rates between
// two samples of a counter source.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

namespace host {

// One reading of a counter source.
struct TrafficSample {
  std::string source;  // "proxy:" and the connection's start, or the interface's name
  uint64_t rx = 0, tx = 0;
  bool wraps32 = false;  // an interface row: 32-bit counters, differences taken modulo 2^32
};

// The accounting between passes.
struct Traffic {
  std::string source;
  uint64_t lastRx = 0, lastTx = 0;
  std::optional<std::chrono::steady_clock::time_point> lastAt;
  uint64_t rx = 0, tx = 0;
};

struct TrafficReading {
  double rxRate = 0, txRate = 0;  // bytes per second
  uint64_t rxTotal = 0, txTotal = 0;
};

// Takes one pass's sample (none when there is nothing to read) into t. connected: the status of the
// pass; without a sample a connection that is gone ends the source.
TrafficReading account(Traffic& t, const std::optional<TrafficSample>& sample, bool connected,
                       std::chrono::steady_clock::time_point now);

}  // namespace host
