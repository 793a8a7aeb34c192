/*
 * Copies texts to the heap and records each pointer in one mutex-guarded ledger, which decides at
 * release whether a pointer is freed or just counted.
 */
#include "devkit/engine/text.h"

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <unordered_set>

namespace devkit::engine {

namespace {
struct Ledger {
  std::mutex mu;
  std::unordered_set<char*> live;
  int64_t released = 0;
  int64_t foreign = 0;
};
Ledger& ledger() {
  static Ledger* l = new Ledger;  // outlives every thread of the process
  return *l;
}
}  // namespace

char* Out(std::string_view s) {
  char* p = static_cast<char*>(std::malloc(s.size() + 1));
  if (!p) return nullptr;
  std::memcpy(p, s.data(), s.size());
  p[s.size()] = '\0';
  std::lock_guard lock(ledger().mu);
  ledger().live.insert(p);
  return p;
}

void Release(char* p) {
  if (!p) return;
  {
    std::lock_guard lock(ledger().mu);
    if (ledger().live.erase(p) == 0) {
      ledger().foreign++;
      return;
    }
    ledger().released++;
  }
  // Freed only after the erase: otherwise another thread's Out could get the same address and have
  // its new entry removed.
  std::free(p);
}

TextCounts Counts() {
  std::lock_guard lock(ledger().mu);
  return {static_cast<int64_t>(ledger().live.size()), ledger().released, ledger().foreign};
}

}  // namespace devkit::engine
