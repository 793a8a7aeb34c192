#pragma once
// Files built into the program: line icons, flags, the bitmaps rendered from our own pictures and
// the globe data. Paths: "assets/icons/<name>.svg", "assets/flags/<code>.svg", "assets/appicon.png",
// "assets/tray/connected.png", "assets/tray/idle.png", "assets/globe.json", and the licences of the
// pictures and the globe's shapes under "assets/licenses/".
#include <cstddef>
#include <optional>
#include <span>
#include <string_view>

namespace gui {

struct EmbeddedEntry {
  std::string_view path;
  std::string_view data;
};

// The bytes of an embedded file, or nothing.
std::optional<std::string_view> embeddedFile(std::string_view path);

// Every embedded file, sorted by path.
std::span<const EmbeddedEntry> embeddedFiles();

namespace detail {
extern const EmbeddedEntry embeddedEntries[];
extern const size_t embeddedCount;
}  // namespace detail

}  // namespace gui
