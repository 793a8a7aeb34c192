/*
 * Looks for the autostart marker by exact comparison, at any position.
 */
#include "host/autostart.h"

namespace host {

bool startedAtLogin(std::span<const std::string> args) {
  for (const auto& a : args)
    if (a == kAutostartArg) return true;
  return false;
}

}  // namespace host
