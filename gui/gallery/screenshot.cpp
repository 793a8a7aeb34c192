// Renders a named gallery view of the screens, or a demo view of the toolkit, to a PNG file:
// vorn-screenshot [--dark] [--size WxH] [--zoom Z] [--scale S] [--crop X,Y,W,H] NAME OUT.png
#include <cstdio>
#include <cstdlib>
#include <string>

#include "gui/gallery/gallery.h"
#include "gui/kit/resources.h"
#include "toolkit/demo/demo.h"
#include "toolkit/testing/harness.h"

int main(int argc, char** argv) {
  ui::testing::Options opt;
  opt.width = 1000;
  opt.height = 900;
  float scale = 1;
  float crop[4] = {0, 0, 0, 0};
  std::string name, out;
  for (int i = 1; i < argc; i++) {
    std::string a = argv[i];
    if (a == "--dark") {
      opt.systemDark = true;
    } else if (a == "--size" && i + 1 < argc) {
      if (std::sscanf(argv[++i], "%fx%f", &opt.width, &opt.height) != 2) {
        std::fprintf(stderr, "screenshot: --size wants WxH\n");
        return 2;
      }
    } else if (a == "--zoom" && i + 1 < argc) {
      opt.zoom = std::strtof(argv[++i], nullptr);
    } else if (a == "--scale" && i + 1 < argc) {
      scale = std::strtof(argv[++i], nullptr);
    } else if (a == "--crop" && i + 1 < argc) {
      if (std::sscanf(argv[++i], "%f,%f,%f,%f", &crop[0], &crop[1], &crop[2], &crop[3]) != 4) {
        std::fprintf(stderr, "screenshot: --crop wants X,Y,W,H\n");
        return 2;
      }
    } else if (name.empty()) {
      name = a;
    } else {
      out = a;
    }
  }
  if (auto r = gui::loadResources(); !r) {
    std::fprintf(stderr, "%s\n", r.error().Text().c_str());
    return 1;
  }
  ui::View view = gui::gallery::Get(name);
  bool demo = !view;
  if (demo) view = ui::demo::Get(name);
  if (!view || out.empty()) {
    std::fprintf(stderr, "usage: screenshot [--dark] [--size WxH] [--zoom Z] [--scale S] [--crop X,Y,W,H] NAME OUT.png\nviews:");
    for (const auto& n : gui::gallery::Names()) std::fprintf(stderr, " %s", n.c_str());
    for (const auto& n : ui::demo::Names()) std::fprintf(stderr, " %s", n.c_str());
    std::fprintf(stderr, "\n");
    return 2;
  }
  ui::testing::Harness h(view, opt);
  if (demo) ui::demo::Prepare(name, h);
  h.Frame();  // a view that loads what the last layout showed on screen (the unlock tiles) settles
  if (auto r = h.SavePng(out, scale, ui::Rect{crop[0], crop[1], crop[2], crop[3]}); !r) {
    std::fprintf(stderr, "screenshot: %s\n", r.error().Text().c_str());
    return 1;
  }
  return 0;
}
