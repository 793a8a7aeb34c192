#include <unistd.h>

#include <cstring>

#include "internal/system.h"

namespace internal {

bool UniqueHandle::valid() const { return h_ >= 0; }

void UniqueHandle::reset(OsHandle h) {
  if (h_ >= 0) ::close(h_);
  h_ = h;
}

std::string OsErrorText(OsError code) { return std::strerror(code); }

Error OsFailure(std::string_view what, OsError code) { return Error(std::string(what) + ": " + OsErrorText(code)); }

}  // namespace internal
