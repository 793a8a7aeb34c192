#pragma once
// What the binding needs of the operating system: dynamic libraries, the executable's path and the
// host name.
#include <optional>
#include <string>

#include "internal/error.h"

namespace core::sys {

// Loads the library at path; the error is the system's own text.
internal::Result<void*> openLibrary(const std::string& path);
// The export's address, or nullptr when the library has none of that name.
void* findSymbol(void* library, const char* name);
// The running program's file, as the system reports it.
std::optional<std::string> executablePath();
// The computer's host name; empty when it cannot be read.
std::string hostName();
// An environment variable as UTF-8; empty when unset.
std::string getenv(const char* name);

}  // namespace core::sys
