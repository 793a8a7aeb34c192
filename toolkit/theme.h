#pragma once
// The theme record the view hands the toolkit each frame: the colours the toolkit itself draws with
// (default text, placeholders in mutedText, scrollbars, text selection, tooltips) and those a view may read.
#include <string>
#include <vector>

#include "toolkit/geom.h"

namespace ui {

struct Theme {
  bool dark = false;
  Color background = Color::Hex(0xFFFFFF);
  Color surface = Color::Hex(0xF2F2F4);
  Color surfaceHover = Color::Hex(0xE8EAF0);
  Color surfacePressed = Color::Hex(0xE4E6EC);
  Color border = Color::Hex(0xE4E6EC);
  Color text = Color::Hex(0x1D1D1F);
  Color mutedText = Color::Hex(0x6B7080);
  Color accent = Color::Hex(0x3366FF);
  Color accentHover = Color::Hex(0x2A57E0);
  Color accentPressed = Color::Hex(0x2A57E0);
  Color textOnAccent = Color::Hex(0xFFFFFF);
  Color inactiveAccent = Color::Hex(0x3366FF);
  Color danger = Color::Hex(0xDC2626);
  Color warning = Color::Hex(0xD97706);
  Color success = Color::Hex(0x16A34A);
  Color textSelection = Color(0x33, 0x66, 0xFF, 64);
  Color scrollbar = Color::Hex(0xC9CDD6);
  Color tooltip = Color::Hex(0x1F232B);       // tooltip background
  Color tooltipText = Color::Hex(0xFFFFFF);
  float scrollbarWidth = 6;
  float fontSize = 14;
  // Font families tried in order before the system's fallback; empty picks the platform's default
  // (with a CJK face).
  std::vector<std::string> fonts;

  static Theme Light();
  static Theme Dark();
};

}  // namespace ui
