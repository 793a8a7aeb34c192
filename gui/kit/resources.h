#pragma once
// The resources the screens draw, decoded once at start-up: application icon, line icons, flags,
// globe data and window-button glyphs. UI thread only after start-up. References and pointers handed out stay valid
// until the next loadResources.
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "gui/kit/embedded.h"
#include "gui/kit/globe_data.h"
#include "gui/kit/svg.h"
#include "internal/error.h"
#include "toolkit/image.h"

namespace gui {

// Where resources are read from: a file's bytes by embedded path, or nothing.
using FileSource = std::function<std::optional<std::string_view>(std::string_view path)>;

// Decodes the application icon, loads the line icons in their fixed order, decodes the globe data
// ("assets/globe.json"), empties the flag and ring caches, parses the window-button glyphs and sets the light look. The first failure is
// returned with the text the program stops with ("gui: bad app icon: ...", "gui: missing icon
// power", ...), and nothing is changed then; the caller ends the process. The bytes a source
// returns must live as long as the pictures parsed from them.
internal::Result<> loadResources(FileSource files = embeddedFile);

// The 58 line icons, in the order start-up loads them.
std::span<const std::string_view> iconNames();

// A loaded line icon by name; an empty picture for a name that is not one of them.
const SvgPicture& icon(std::string_view name);

// The flag of a country code (blanks trimmed, any letter case; empty means "unknow"); a code with no
// flag of its own gets the "unknow" flag. Parsed on first use and cached per code, failures included;
// nullptr when the file does not parse.
const SvgPicture* flag(std::string_view code);

// The flags asked for so far, by normalised code.
const std::map<std::string, std::optional<SvgPicture>, std::less<>>& flagCache();

// The application icon, 256 × 256, as the toolkit decoded it.
const ui::Bitmap& appPicture();

// The globe's land dots, country outlines and home point.
const GlobeData& globeData();

// Window-button glyphs on a 10 × 10 view box, stroked in the current text colour.
const SvgPicture& minimizeGlyph();
const SvgPicture& maximizeGlyph();
const SvgPicture& closeGlyph();

}  // namespace gui
