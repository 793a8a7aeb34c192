#include <unistd.h>

#include <cstring>

#include "internal/system.h"

namespace internal {

bool UniqueHandle::valid() const { return h_ >= 0; }

void UniqueHandle::reset(OsHandle h) {
  if (h_ >= 0) ::close(h_);
  h_ = h;
}

// strerror_r: tasks on several threads turn errors into text at once, and strerror's buffer for an
// unknown code is shared.
std::string OsErrorText(OsError code) {
  char buf[256];
  return ::strerror_r(code, buf, sizeof buf);
}

Error OsFailure(std::string_view what, OsError code) { return Error(std::string(what) + ": " + OsErrorText(code)); }

}  // namespace internal
