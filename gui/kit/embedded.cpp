/*
 * Finds a built-in file by binary search over the shared table, which works only while the entries
 * stay sorted by path in the order of `string_view`.
 */
#include "gui/kit/embedded.h"

#include <algorithm>

namespace gui {

std::span<const EmbeddedEntry> embeddedFiles() { return {detail::embeddedEntries, detail::embeddedCount}; }

std::optional<std::string_view> embeddedFile(std::string_view path) {
  auto files = embeddedFiles();
  auto it = std::lower_bound(files.begin(), files.end(), path,
                             [](const EmbeddedEntry& e, std::string_view p) { return e.path < p; });
  // The search stops at the first path not below the wanted one, which may be another file.
  if (it == files.end() || it->path != path) return std::nullopt;
  return it->data;
}

}  // namespace gui
