#pragma once
// Custom drawing for canvas elements. Coordinates are device-independent pixels from the canvas's
// top-left corner; the toolkit applies zoom and pixel ratio.
#include <cstdint>
#include <string_view>
#include <vector>

#include "toolkit/geom.h"
#include "toolkit/style.h"

namespace ui {

class Bitmap;
class Svg;

// A path of lines and curves. Angles are radians, clockwise on screen, 0 pointing right.
class Path {
 public:
  Path& MoveTo(float x, float y);
  Path& LineTo(float x, float y);
  Path& QuadTo(float cx, float cy, float x, float y);
  Path& CubicTo(float c1x, float c1y, float c2x, float c2y, float x, float y);
  // An arc of the circle around (cx, cy); it is joined to the current point by a line, if any.
  Path& Arc(float cx, float cy, float radius, float start, float sweep);
  Path& Close();
  // Closed shapes added as their own sub-paths.
  Path& Circle(float cx, float cy, float radius);
  Path& Rectangle(float x, float y, float w, float h, float radius = 0);

  bool Empty() const { return ops_.empty(); }

  enum class Op : uint8_t { Move, Line, Quad, Cubic, Arc, Close };
  struct Cmd {
    Op op;
    float v[6];
  };
  const std::vector<Cmd>& Commands() const { return ops_; }

 private:
  std::vector<Cmd> ops_;
};

enum class LineCap : uint8_t { Butt, Round, Square };
enum class LineJoin : uint8_t { Miter, Round, Bevel };

struct Stroke {
  float width = 1;
  Color color;
  std::vector<float> dashes;  // on, off, on, off … in pixels; empty: solid
  float dashOffset = 0;       // pixels into the pattern where the stroke starts
  LineCap cap = LineCap::Butt;
  LineJoin join = LineJoin::Miter;
};

class Painter {
 public:
  virtual ~Painter() = default;

  // The canvas size.
  virtual Size Area() const = 0;
  // The frame's time as Unix milliseconds (the toolkit's clock).
  virtual int64_t FrameMillis() const = 0;

  virtual void Fill(const Path& path, Color color) = 0;
  virtual void Draw(const Path& path, const Stroke& stroke) = 0;
  virtual void FillCircle(float cx, float cy, float radius, Color color);
  virtual void FillRect(float x, float y, float w, float h, Color color, float radius = 0);

  // Text in the given style (unset fields come from the canvas element's inherited text style).
  virtual Size MeasureText(std::string_view text, const TextStyle& style) = 0;
  // Draws one line of text with its top-left corner at (x, y).
  virtual void DrawText(std::string_view text, float x, float y, const TextStyle& style) = 0;
  virtual void DrawBitmap(const Bitmap& bitmap, Rect target, Fit fit = Fit::Contain) = 0;
  // tint: fill the picture's shape with one colour (icons); transparent keeps its own colours.
  virtual void DrawSvg(const Svg& svg, Rect target, Color tint = Color()) = 0;

  virtual void Save() = 0;
  virtual void Restore() = 0;
  virtual void Translate(float dx, float dy) = 0;
  virtual void Scale(float sx, float sy) = 0;
  virtual void Rotate(float radians) = 0;
  virtual void SetOpacity(float opacity) = 0;  // multiplies with the current opacity
  virtual void ClipRect(Rect r) = 0;
};

}  // namespace ui
