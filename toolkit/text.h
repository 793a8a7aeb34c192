#pragma once
// The text engine: lays out and measures text with Qt's text layout, and keeps the results so that a
// frame that shows the same texts again measures nothing. Painting draws the very lines measured here.
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "toolkit/style.h"

namespace ui::detail {

inline constexpr float kUnbounded = std::numeric_limits<float>::infinity();

struct TextBlock {
  TextBlock();
  ~TextBlock();
  float width = 0;     // widest line
  float height = 0;    // all lines
  float baseline = 0;  // first line's baseline from the top
  int lines = 0;
  bool cut = false;    // shortened with "…"
  std::string shown;   // what is drawn
  struct Lines;        // the Qt text layout
  std::unique_ptr<Lines> qt;
};

class TextEngine {
 public:
  TextEngine();
  ~TextEngine();
  TextEngine(const TextEngine&) = delete;
  TextEngine& operator=(const TextEngine&) = delete;

  // Font families tried before the platform's defaults.
  void SetFamilies(const std::vector<std::string>& families);

  // The text laid out in lines no wider than width (kUnbounded: only hard breaks). Sizes are window
  // pixels: the style's lengths times zoom. With ellipsis set the result is one line cut to width.
  std::shared_ptr<const TextBlock> Layout(std::string_view text, const TextStyle& style, float zoom,
                                          float width);
  // The widest word: the narrowest the text can wrap to.
  float MinContentWidth(std::string_view text, const TextStyle& style, float zoom);

  // A paragraph of runs, each with its own resolved style, laid out together (one baseline per line;
  // lines at least base's line height apart). Colours are part of the layout; backgrounds are not.
  struct Run {
    std::string_view text;
    const TextStyle* style;
  };
  std::shared_ptr<const TextBlock> LayoutRich(const std::vector<Run>& runs, const TextStyle& base, float zoom,
                                              float width);
  float RichMinContentWidth(const std::vector<Run>& runs, const TextStyle& base, float zoom);

  // Drops what no frame has used for a while.
  void EndFrame();
  size_t CacheSize() const;

  struct Impl;
  Impl& Internals() { return *impl_; }

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace ui::detail
