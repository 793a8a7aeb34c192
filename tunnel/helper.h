#pragma once
// The helper service's entry: the process started by the service manager with the argument "helper".
#include "internal/error.h"

namespace tunnel {

// Runs the service until the service manager stops it (no error then). Outside the service manager
// it fails with "the helper runs as the Windows service vornapp-helper" (Linux: "... as the systemd
// service vornapp-helper"). The host turns an error into exit code 1.
internal::Result<> RunHelper();

}  // namespace tunnel
