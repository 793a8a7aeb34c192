// Pieces of the unlock board screen.
#include "gui/network/board.h"

#include <string>
#include <string_view>

#include "gui/kit/palette.h"
#include "gui/network/vocab.h"

namespace gui {

namespace {

struct titleLook {
  float size = 24, lineHeight = 1.25f;
  int weight = 800;
};
constexpr titleLook title{};

// The byte length of the UTF-8 sequence that starts with c (1 for a stray byte).
size_t sequenceLength(unsigned char c) {
  if (c >= 0xF0) return 4;
  if (c >= 0xE0) return 3;
  if (c >= 0xC0) return 2;
  return 1;
}

}  // namespace

ui::Element& unlockTitle(ui::Context& ctx) {
  static const gradientStop stops[] = {
      {Color::Hex(0x3B6CF6), 0}, {Color::Hex(0x8B5CF6), 0.55}, {Color::Hex(0xD946A8), 1}};
  constexpr std::string_view name = "AI·流媒体可用状态";
  constexpr int count = 10;  // its code points
  return ctx.Key("unlock-title")
      .Paragraph([&] {
        ctx.Run("各地区 ").TextColor(textColor);
        int j = 0;
        for (size_t i = 0; i < name.size(); j++) {
          size_t n = std::min(sequenceLength(static_cast<unsigned char>(name[i])), name.size() - i);
          ctx.Run(std::string(name.substr(i, n))).TextColor(gradientAt(stops, (j + 0.5) / count));
          i += n;
        }
      })
      .FontSize(title.size)
      .Weight(title.weight)
      .LineHeight(title.lineHeight)
      .NoWrap();
}

}  // namespace gui
