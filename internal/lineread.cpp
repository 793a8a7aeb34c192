#include "internal/lineread.h"

namespace internal {

Result<std::string> ReadLine(std::string& pending, size_t max, const ReadSome& more, const Error& tooLong) {
  size_t scanned = 0;
  for (;;) {
    size_t nl = pending.find('\n', scanned);
    if (nl != std::string::npos) {
      if (nl > max) return Fail(tooLong);
      // Mostly the line ends what was read: its bytes then change hands without a copy.
      std::string line;
      if (nl + 1 == pending.size()) {
        line = std::move(pending);
        line.pop_back();
        pending.clear();
      } else {
        line = pending.substr(0, nl);
        pending.erase(0, nl + 1);
      }
      return line;
    }
    if (pending.size() > max) return Fail(tooLong);
    scanned = pending.size();
    char chunk[4096];
    auto n = more(chunk, sizeof chunk);
    if (!n) return Fail(n.error());
    pending.append(chunk, *n);
  }
}

}  // namespace internal
