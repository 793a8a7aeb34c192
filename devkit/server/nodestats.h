#pragma once
// The node-statistics board: every figure is a pure function of the node table and the time, so
// the board moves like a live one and still gives the same answer twice for the same second.
#include <cstdint>

#include <nlohmann/json.hpp>

namespace devkit {

using Json = nlohmann::ordered_json;

// monitor: the "monitor" list of the demo data. The result is the bare document
// {"servers": [...], "updated": "..."}.
Json NodeStatsAt(const Json& monitor, int64_t unix);

}  // namespace devkit
