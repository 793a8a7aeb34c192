#pragma once
// What an element looks like and how it is laid out. All lengths are device-independent pixels;
// the toolkit multiplies them by the zoom when it lays out and paints.
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "toolkit/geom.h"

namespace ui {

// An unset length ("auto").
inline constexpr float kAuto = std::numeric_limits<float>::quiet_NaN();
inline bool IsAuto(float v) { return std::isnan(v); }

enum class Direction : uint8_t { Row, Column };

// Cross-axis alignment of a container's children (AlignItems) or of one child (AlignSelf).
enum class Align : uint8_t { Auto, Start, End, Center, Stretch, Baseline };

// Main-axis distribution of free space.
enum class Justify : uint8_t { Start, End, Center, SpaceBetween, SpaceAround, SpaceEvenly };

enum class TextAlign : uint8_t { Start, Center, End };

enum class Cursor : uint8_t { Default, Arrow, Hand, Busy, ZoomIn, ZoomOut, Text };

// How a picture fills its box: Contain keeps it whole, Cover fills and crops, Fill stretches.
enum class Fit : uint8_t { Contain, Cover, Fill };

// Accessible roles; the harness finds elements by them.
enum class Role : uint8_t {
  None,
  Button,
  Switch,
  RadioButton,
  RadioGroup,
  CheckBox,
  Tab,
  TabList,
  Status,
  Text,
  EditableText,
  Link,
  Dialog,
  Image,
  Group,
};
const char* RoleName(Role r);

// What a text input holds, for the system's autofill and for accessibility.
enum class Autofill : uint8_t { None, Username, Email, CurrentPassword, NewPassword, OneTimeCode };
// The token an autofill hint is known by ("email", "current-password", …; empty for none).
const char* AutofillName(Autofill a);

// Timing curves of animation values (those of CSS: ease-in-out is cubic-bezier(0.42, 0, 0.58, 1)).
enum class Easing : uint8_t { Linear, EaseIn, EaseOut, EaseInOut };
// The curve's value at t in 0 … 1.
float Ease(Easing e, float t);

// Where a popover sits against its anchor: below or above it, its start, centre or end edge lined
// up with the anchor's, gap pixels away. It flips to the other side when that side has no room, and
// is kept inside the window.
struct PopoverPlacement {
  enum class Side : uint8_t { Below, Above };
  Side side = Side::Below;
  Align align = Align::Start;
  float gap = 6;
};

struct Shadow {
  float x = 0, y = 0;  // offset
  float blur = 0;      // blur radius (the Gaussian's sigma is half of it)
  float spread = 0;    // grows (or, negative, shrinks) the shape before blurring
  Color color;
  friend bool operator==(const Shadow&, const Shadow&) = default;
};

struct GradientStop {
  float at = 0;  // 0 … 1 along the gradient line
  Color color;
  friend bool operator==(const GradientStop&, const GradientStop&) = default;
};

// A linear gradient; angle in degrees as in CSS: 0 runs upwards, 90 to the right, 180 downwards.
struct Gradient {
  float angle = 180;
  std::vector<GradientStop> stops;
  friend bool operator==(const Gradient&, const Gradient&) = default;
};

struct BorderSide {
  float width = 0;
  Color color;
  friend bool operator==(const BorderSide&, const BorderSide&) = default;
};

// Text properties. Each one is inherited from the nearest ancestor that sets it; what no ancestor
// sets comes from the theme (text colour, font size) or the defaults here.
struct TextStyle {
  enum Field : uint16_t {
    kColor = 1 << 0,
    kSize = 1 << 1,
    kWeight = 1 << 2,
    kLineHeight = 1 << 3,
    kLetterSpacing = 1 << 4,
    kFamily = 1 << 5,
    kAlign = 1 << 6,
    kWrap = 1 << 7,
    kEllipsis = 1 << 8,
    kUnderline = 1 << 9,
    kTabular = 1 << 10,
  };
  Color color;
  float size = 14;
  int weight = 400;          // 100 … 900
  float lineHeight = 0;      // multiple of the size when > 0 and lineHeightPx is 0
  float lineHeightPx = 0;    // absolute line height when > 0
  float letterSpacing = 0;   // added after every character
  std::string family;        // empty: the theme's family; "monospace" or "Menlo": the system's monospace
  TextAlign align = TextAlign::Start;
  bool wrap = true;          // false: one line per hard line break
  bool ellipsis = false;     // one line, cut at the end with "…" when it does not fit
  bool underline = false;
  bool tabular = false;      // every digit takes the advance of the widest digit
  uint16_t set = 0;          // which fields this element sets
};

// Layout and decoration of one element.
struct Style {
  // Sizes are border-box sizes: they include padding and borders.
  float width = kAuto, height = kAuto;
  float minWidth = kAuto, minHeight = kAuto;  // auto: content-based for flex items, 0 when clipped
  float maxWidth = kAuto, maxHeight = kAuto;
  float grow = 0, shrink = 1, basis = kAuto;
  float aspectRatio = 0;  // width / height when > 0
  Edges padding, margin;
  float rowGap = 0, columnGap = 0;  // between lines and between children along a row
  Direction direction = Direction::Column;
  Align alignItems = Align::Stretch;
  Align alignSelf = Align::Auto;
  Justify justify = Justify::Start;
  bool wrap = false;
  // Absolute placement against the parent's padding box; offsets left auto are not used.
  bool absolute = false;
  float top = kAuto, right = kAuto, bottom = kAuto, left = kAuto;
  bool clip = false;  // children are clipped to the (rounded) border box
  // Decoration
  Color background;
  Gradient gradient;  // painted over the background when it has stops
  BorderSide border[4];  // top, right, bottom, left
  float radius = 0;
  std::vector<Shadow> shadows;
  float opacity = 1;
  // Dividers drawn between in-flow children; each takes its width along the main axis.
  float dividerWidth = 0;
  Color dividerColor;
  // Interaction
  Cursor cursor = Cursor::Default;
  bool passThrough = false;  // hit testing skips this element and everything inside it
  bool inert = false;        // own click handler and cursor are ignored
  bool dragArea = false;     // pressing here (not on a clickable child) moves the window
};

}  // namespace ui
