#pragma once
// Paints a laid-out frame with QPainter, and finds what changed on screen between two frames.
#include <cstdint>
#include <memory>
#include <vector>

#include "toolkit/geom.h"

class QPainter;

namespace ui::detail {

class Engine;

// The part of the window a frame changed (window pixels): everything, or the rectangles.
struct Damage {
  bool full = false;
  std::vector<Rect> rects;
  bool Empty() const { return !full && rects.empty(); }
  void Add(const Rect& r);
  void Merge(const Damage& d);
  void Clear() {
    full = false;
    rects.clear();
  }
};

// A rectangle grown out to whole window pixels.
Rect DamagePixels(const Rect& r);

class Renderer {
 public:
  Renderer();
  ~Renderer();
  // p draws in window pixels on a device with the engine's pixel ratio. With a damage, only the
  // damaged part is painted (clipped to it); the rest of the device is left as it was.
  void Paint(QPainter& p, Engine& engine, float pixelRatio, const Damage* damage = nullptr);
  // Takes a signature of everything each element of the engine's current frame paints and adds to
  // damage what differs from the frame recorded before (old and new places of what changed).
  void Record(Engine& engine, float pixelRatio, Damage& damage);
  // Offscreen images allocated so far (layers and clip masks; the benchmark watches reuse).
  uint64_t LayerAllocations() const;

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace ui::detail
