#pragma once
// The application and the screens' resources for the benchmarks that draw screens, made once.
#include <cstdio>
#include <cstdlib>

#include "gui/kit/resources.h"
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

}  // namespace bench
