#pragma once
// The crash log: standard error of the process goes to a file, fatal reports land there with a stack.
#include <string>
#include <string_view>

#include "internal/error.h"

namespace internal::crashlog {

// Files larger than this are emptied before the next header is written.
inline constexpr long long kMaxBytes = 1048576;

// Open empties an oversized file, appends "=== <local time> <label> pid <pid>", sends the process's
// standard error to the file and installs the fatal-report handlers. Callers may ignore the result.
Result<> Open(const std::string& path, std::string_view label);

// The header line without its line break, for a given time and pid (exposed for tests).
std::string Header(std::string_view label, long long unixSeconds, long long pid);

}  // namespace internal::crashlog
