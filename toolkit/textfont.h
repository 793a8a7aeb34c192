#pragma once
// Font choice: the family list with a CJK fallback, the monospace mapping and the nearest weight.
#include <QFont>
#include <QTextLayout>
#include <QStringList>
#include <string>
#include <vector>

#include "toolkit/text.h"

namespace ui::detail {

struct TextBlock::Lines {
  QTextLayout layout;
  // Rich text: where each run starts (UTF-16 offsets, one more entry for the end), its font, and
  // each line's box (top and height).
  std::vector<int> runStart;
  std::vector<QFont> runFont;
  std::vector<float> lineTop, lineHeight;
};

// A style's font at a zoom, with the metrics the toolkit lays lines out by.
struct FontInfo {
  QFont font;
  float ascent = 0, descent = 0;
  float lineHeight = 0;  // the style's line height (or the font's line spacing)
};
FontInfo ResolveFont(TextEngine& engine, const TextStyle& style, float zoom);

// Rich-text geometry; x and y are relative to the paragraph's content box, width is its width.
float LineOffset(const QTextLine& line, float width, TextAlign align);
// The caret position nearest the point (UTF-16 offset into the paragraph's text).
int RichIndexAt(const TextBlock& b, float x, float y, float width, TextAlign align);
// The run whose glyphs lie under the point, or -1.
int RichRunAt(const TextBlock& b, float x, float y, float width, TextAlign align);
// The run holding the character at a UTF-16 offset.
int RichRunOf(const TextBlock& b, int index);

class FontResolver {
 public:
  // Returns true when the list changed.
  bool SetFamilies(const std::vector<std::string>& families);
  // family: empty for the default list, a monospace name ("monospace", "Menlo", …) for the system's
  // monospace face, anything else is tried first. size is in window pixels.
  QFont Font(const std::string& family, float size, int weight);
  // The weight the font will really be drawn with: the nearest the family offers.
  int NearestWeight(const QString& family, int weight);

 private:
  QStringList Defaults();
  QStringList Monospace();
  std::vector<std::string> configured_;
  QStringList defaults_, mono_;
  bool resolved_ = false, monoResolved_ = false;
  struct Weights {
    QString family;
    std::vector<int> weights;
  };
  std::vector<Weights> weights_;
};

bool IsMonospaceName(const std::string& family);

}  // namespace ui::detail
