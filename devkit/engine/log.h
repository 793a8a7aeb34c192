#pragma once
// The engine's log. Its filter is the environment variable VORN_LOG: "off" (nothing), "error",
// "warn", "info" (the default) or "debug". Lines go to standard error, or to the logger callback
// when one was installed through vorn_InitLogger.
#include <cstdint>
#include <string_view>

namespace devkit::engine {

enum class Level { Error = 0, Warn = 1, Info = 2, Debug = 3 };

void Log(Level level, std::string_view line);
void SetLogger(intptr_t (*cb)(const char*));
// Debug switch of the engine: raises the default level to debug (VORN_LOG still wins).
void SetDebugLog(bool on);

}  // namespace devkit::engine
