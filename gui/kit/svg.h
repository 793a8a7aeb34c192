#pragma once
// A parsed SVG picture: its text, checked to be a well-formed SVG document, and its view box. The
// toolkit draws it; line icons and glyphs stroke in the current text colour.
#include <memory>
#include <string>
#include <string_view>

#include "internal/error.h"
#include "toolkit/image.h"

namespace gui {

struct SvgPicture {
  std::string_view data;  // the document; points into `owned` or into storage that lives for the process
  float x = 0, y = 0, width = 0, height = 0;  // view box
  std::shared_ptr<const std::string> owned;

  bool empty() const { return data.empty(); }

  // The toolkit's picture of the document, made on the first call and shared by every copy of this
  // picture; empty when the toolkit cannot read it. UI thread only.
  const ui::Svg& drawable() const;

 private:
  struct Drawn {
    bool tried = false;
    ui::Svg svg;
  };
  std::shared_ptr<Drawn> drawn_ = std::make_shared<Drawn>();
};

// Parses a document whose bytes live for the whole process (embedded files, fixed texts).
internal::Result<SvgPicture> parseSvg(std::string_view data);
// Parses a document made at run time; the picture keeps its own copy.
internal::Result<SvgPicture> parseOwnedSvg(std::string text);

}  // namespace gui
