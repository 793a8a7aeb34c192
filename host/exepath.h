#pragma once
// This program's own executable, as the helper's installer takes it.
#include <string>

#include "internal/error.h"

namespace host {

// The running executable's path, its links resolved when that succeeds (else the path unchanged); an
// error when the system cannot tell the path at all.
internal::Result<std::string> executablePath();

}  // namespace host
