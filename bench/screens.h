#pragma once
// The application and the screens' resources for the benchmarks that draw screens, made once.
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <utility>

#include "gui/gallery/gallery.h"
#include "gui/kit/resources.h"
#include "gui/model/model.h"
#include "toolkit/testing/harness.h"

namespace bench {

inline void setUpScreens() {
  static bool done = [] {
    ui::testing::EnsureApplication();
    if (auto r = gui::loadResources(); !r) {
      std::fprintf(stderr, "%s\n", r.error().Text().c_str());
      std::exit(1);
    }
    return true;
  }();
  (void)done;
}

// A signed-in home page in the look with 500 nodes, their countries alternating from first to second
// and the first node chosen; tasks never run.
inline std::shared_ptr<gui::Model> homeModel(std::function<ui::Time()> now, const char* look, const char* first,
                                             const char* second) {
  std::shared_ptr<gui::Model> m = gui::NewModel(gui::gallery::StillBackend());
  m->now = std::move(now);
  m->Go = [](gui::Task) {};
  m->Look = look;
  m->phase = gui::Phase::Main;
  m->Email = "lin.chen@example.com";
  m->User = gui::User{.Used = 12LL << 30, .Total = 200LL << 30};
  for (int i = 0; i < 500; i++) {
    gui::Server s;
    s.ID = i + 1;
    s.Name = "节点 " + std::to_string(i);
    s.ISO = i % 2 ? second : first;
    m->Servers.push_back(s);
  }
  m->Selected = m->Servers[0].Name;
  return m;
}

}  // namespace bench
