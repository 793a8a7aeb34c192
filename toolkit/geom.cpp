/*
 * Turns short descriptions into values the rest of the toolkit draws or reports with: colour text
 * into bytes, roles and autofill kinds into strings, an easing and a progress into a curve value.
 * Path methods append to one ordered list of operations, and the larger shapes are built from the
 * same small steps, so call order is the outline's order. The Painter helpers build such a path on
 * the stack and hand it to Fill.
 */
#include <algorithm>
#include <cmath>

#include "toolkit/painter.h"
#include "toolkit/style.h"
#include "toolkit/theme.h"

namespace ui {

namespace {
// Returns -1 for a character that is not a hex digit, which lets Parse reject the whole text.
int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}
}  // namespace

Color Color::Parse(std::string_view text) {
  if (text.empty() || text[0] != '#' || (text.size() != 7 && text.size() != 9)) return Color();
  // Alpha starts at 255, so the seven-character form comes out opaque.
  uint8_t v[4] = {0, 0, 0, 255};
  // The length check leaves an even number of digits, so text[i + 1] exists and k stays below 4. A
  // pair "80" gives 8 * 16 + 0 = 128.
  for (size_t i = 1, k = 0; i < text.size(); i += 2, k++) {
    int hi = HexDigit(text[i]), lo = HexDigit(text[i + 1]);
    if (hi < 0 || lo < 0) return Color();
    v[k] = uint8_t(hi * 16 + lo);
  }
  return Color(v[0], v[1], v[2], v[3]);
}

Rect Rect::Intersect(const Rect& o) const {
  float l = std::max(x, o.x), t = std::max(y, o.y);
  float r = std::min(Right(), o.Right()), b = std::min(Bottom(), o.Bottom());
  // Rectangles that don't meet get a zero size instead of a negative one: spans 0 to 10 and 20 to
  // 25 give l = 20, r = 10 and width 0, so Empty() holds.
  return Rect{l, t, std::max(0.0f, r - l), std::max(0.0f, b - t)};
}

const char* RoleName(Role r) {
  switch (r) {
    case Role::None: return "none";
    case Role::Button: return "button";
    case Role::Switch: return "switch";
    case Role::RadioButton: return "radio button";
    case Role::RadioGroup: return "radio group";
    case Role::CheckBox: return "check box";
    case Role::Tab: return "tab";
    case Role::TabList: return "tab list";
    case Role::Status: return "status";
    case Role::Text: return "text";
    case Role::EditableText: return "editable text";
    case Role::Link: return "link";
    case Role::Dialog: return "dialog";
    case Role::Image: return "image";
    case Role::Group: return "group";
  }
  return "none";
}

const char* AutofillName(Autofill a) {
  switch (a) {
    case Autofill::None: return "";
    case Autofill::Username: return "username";
    case Autofill::Email: return "email";
    case Autofill::CurrentPassword: return "current-password";
    case Autofill::NewPassword: return "new-password";
    case Autofill::OneTimeCode: return "one-time-code";
  }
  return "";
}

namespace {
// x(t) and y(t) of a cubic Bézier from (0, 0) to (1, 1) with control points (x1, y1), (x2, y2).
float Bezier(float p1, float p2, float t) {
  // The end points are 0 and 1, so the term for the first vanishes and that for the last is just t
  // cubed.
  float u = 1 - t;
  return 3 * u * u * t * p1 + 3 * u * t * t * p2 + t * t * t;
}
// Needs x1 and x2 within 0 to 1, or x(t) may not rise steadily. For EaseInOut at x = 0.5, the
// first guess t = 0.5 already gives x(t) = 0.5, and y is 0.5 too.
float CubicBezier(float x1, float y1, float x2, float y2, float x) {
  // Solve x(t) = x by bisection refined with Newton steps; x(t) rises monotonically.
  float lo = 0, hi = 1, t = x;
  for (int i = 0; i < 24; i++) {
    float v = Bezier(x1, x2, t) - x;
    if (std::abs(v) < 1e-6f) break;
    // The root stays between lo and hi: too large an x(t) means t lies past it.
    if (v > 0) hi = t;
    else lo = t;
    float u = 1 - t;
    float d = 3 * u * u * x1 + 6 * u * t * (x2 - x1) + 3 * t * t * (1 - x2);
    // A nearly flat curve would make the Newton step divide by almost zero, so the midpoint is
    // used.
    float next = d > 1e-6f ? t - v / d : (lo + hi) / 2;
    t = (next <= lo || next >= hi) ? (lo + hi) / 2 : next;
  }
  return Bezier(y1, y2, t);
}
}  // namespace

float Ease(Easing e, float t) {
  // Progress outside 0 to 1 holds at the curve's ends, and the solver's starting bracket covers
  // just that range.
  t = std::clamp(t, 0.0f, 1.0f);
  switch (e) {
    case Easing::Linear: return t;
    case Easing::EaseIn: return CubicBezier(0.42f, 0, 1, 1, t);
    case Easing::EaseOut: return CubicBezier(0, 0, 0.58f, 1, t);
    case Easing::EaseInOut: return CubicBezier(0.42f, 0, 0.58f, 1, t);
  }
  return t;
}

Theme Theme::Light() { return Theme(); }

Theme Theme::Dark() {
  // Starts from the same defaults as Light(), so a field not set below keeps its light value.
  Theme t;
  t.dark = true;
  t.background = Color::Hex(0x13151A);
  t.surface = Color::Hex(0x1A1D24);
  t.surfaceHover = Color::Hex(0x252A34);
  t.surfacePressed = Color::Hex(0x2A303B);
  t.border = Color::Hex(0x2A303B);
  t.text = Color::Hex(0xECEEF4);
  t.mutedText = Color::Hex(0xA9B0C0);
  t.accent = Color::Hex(0x4D6BF2);
  t.accentHover = Color::Hex(0x4360E0);
  t.accentPressed = Color::Hex(0x4360E0);
  t.inactiveAccent = Color::Hex(0x4D6BF2);
  t.danger = Color::Hex(0xF87171);
  t.warning = Color::Hex(0xFBBF24);
  t.success = Color::Hex(0x4ADE80);
  t.textSelection = Color(0x4D, 0x6B, 0xF2, 64);
  t.scrollbar = Color::Hex(0x3A3D45);
  t.tooltip = Color::Hex(0x2C313C);
  t.tooltipText = Color::Hex(0xF4F5F8);
  return t;
}

// ---- Path ----

Path& Path::MoveTo(float x, float y) {
  ops_.push_back({Op::Move, {x, y}});
  return *this;
}
Path& Path::LineTo(float x, float y) {
  ops_.push_back({Op::Line, {x, y}});
  return *this;
}
Path& Path::QuadTo(float cx, float cy, float x, float y) {
  ops_.push_back({Op::Quad, {cx, cy, x, y}});
  return *this;
}
Path& Path::CubicTo(float c1x, float c1y, float c2x, float c2y, float x, float y) {
  ops_.push_back({Op::Cubic, {c1x, c1y, c2x, c2y, x, y}});
  return *this;
}
// Angles are in radians from the right-hand side; with y growing downwards, a positive sweep runs
// clockwise.
Path& Path::Arc(float cx, float cy, float radius, float start, float sweep) {
  ops_.push_back({Op::Arc, {cx, cy, radius, start, sweep}});
  return *this;
}
Path& Path::Close() {
  ops_.push_back({Op::Close, {}});
  return *this;
}
Path& Path::Circle(float cx, float cy, float radius) {
  MoveTo(cx + radius, cy);
  Arc(cx, cy, radius, 0, 6.28318530718f);
  return Close();
}
Path& Path::Rectangle(float x, float y, float w, float h, float radius) {
  // No corner may exceed half the shorter side: 100 by 40 with radius 30 gets 20, and the straight
  // left and right edges shrink to nothing.
  radius = std::clamp(radius, 0.0f, std::min(w, h) / 2);
  if (radius <= 0) {
    MoveTo(x, y).LineTo(x + w, y).LineTo(x + w, y + h).LineTo(x, y + h);
    return Close();
  }
  constexpr float kQuarter = 1.5707963268f;
  // Runs clockwise from just after the top-left corner. Each line ends where the next arc begins,
  // so changing an angle or the order would break the outline.
  MoveTo(x + radius, y);
  LineTo(x + w - radius, y);
  Arc(x + w - radius, y + radius, radius, -kQuarter, kQuarter);
  LineTo(x + w, y + h - radius);
  Arc(x + w - radius, y + h - radius, radius, 0, kQuarter);
  LineTo(x + radius, y + h);
  Arc(x + radius, y + h - radius, radius, kQuarter, kQuarter);
  LineTo(x, y + radius);
  Arc(x + radius, y + radius, radius, 2 * kQuarter, kQuarter);
  return Close();
}

void Painter::FillCircle(float cx, float cy, float radius, Color color) {
  Path p;
  p.Circle(cx, cy, radius);
  Fill(p, color);
}

void Painter::FillRect(float x, float y, float w, float h, Color color, float radius) {
  Path p;
  p.Rectangle(x, y, w, h, radius);
  Fill(p, color);
}

}  // namespace ui
