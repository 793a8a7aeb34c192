#pragma once
// Replacing a file whole: a crash or a full disk mid-write never leaves a torn file behind.
#include <string>
#include <string_view>

#include "internal/error.h"

namespace host {

// Writes data to a temporary name in the file's folder, flushes it to the disk and renames it over
// path. On Linux the new file has the permission bits `mode` whatever the umask.
internal::Result<> writeFileAtomic(const std::string& path, std::string_view data, unsigned mode);

// Renames from to to, replacing what is at to. A missing `from` is the error "not found" (notFound set).
internal::Result<> renameReplace(const std::string& from, const std::string& to, bool* notFound = nullptr);

}  // namespace host
