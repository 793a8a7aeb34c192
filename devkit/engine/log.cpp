/*
 * Filters log lines by severity and hands each one that passes to a single sink, the installed
 * callback or else standard error. A lower number is more severe, so a line passes when its level
 * is not above the threshold. Both settings are atomics, so they may change while other threads
 * log.
 */
#include "devkit/engine/log.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace devkit::engine {

namespace {
std::atomic<intptr_t (*)(const char*)> logger{nullptr};
std::atomic<bool> debugOn{false};

// -1 means off.
int threshold() {
  // Read again for each line. An unknown value falls through to the default, as an unset one does.
  const char* v = std::getenv("VORN_LOG");
  std::string f = v ? v : "";
  if (f == "off") return -1;
  if (f == "error") return 0;
  if (f == "warn") return 1;
  if (f == "info") return 2;
  if (f == "debug") return 3;
  return debugOn ? 3 : 2;
}

const char* name(Level l) {
  switch (l) {
    case Level::Error: return "error";
    case Level::Warn: return "warn";
    case Level::Info: return "info";
    case Level::Debug: return "debug";
  }
  return "?";
}
}  // namespace

void Log(Level level, std::string_view line) {
  if (static_cast<int>(level) > threshold()) return;
  std::string text = std::string("vornapp-engine: ") + name(level) + ": " + std::string(line);
  // Loaded once, so the pointer tested is the pointer called.
  if (auto cb = logger.load()) {
    cb(text.c_str());
    return;
  }
  text += '\n';
  std::fwrite(text.data(), 1, text.size(), stderr);
}

void SetLogger(intptr_t (*cb)(const char*)) { logger = cb; }
void SetDebugLog(bool on) { debugOn = on; }

}  // namespace devkit::engine
