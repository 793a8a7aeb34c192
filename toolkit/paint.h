#pragma once
// Paints a laid-out frame with QPainter.
#include <memory>

class QPainter;

namespace ui::detail {

class Engine;

class Renderer {
 public:
  Renderer();
  ~Renderer();
  // p draws in window pixels on a device with the engine's pixel ratio.
  void Paint(QPainter& p, Engine& engine, float pixelRatio);

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace ui::detail
