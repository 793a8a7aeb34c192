#pragma once
// Gallery views of the screens' building blocks, for scripts/screenshot and the gallery test. Each
// view applies the look from the system's dark preference (scripts/screenshot --dark) on every frame.
// The resources must be loaded (loadResources) before a view runs.
#include <memory>
#include <string>
#include <vector>

#include "backend/backend.h"
#include "toolkit/context.h"

namespace gui::gallery {

// Names of the views, in the order scripts/screenshot lists them.
std::vector<std::string> Names();
// The view of that name; an empty function for an unknown name.
ui::View Get(const std::string& name);

// The root view in its phases ("root-splash", "root-signedout", "root-services", "root-shell",
// "root-dialog", "root-toast"), with the look from the system preference.
std::vector<std::string> RootNames();
ui::View RootView(const std::string& name);

// The signed-in home page with count nodes of several countries and latencies of every kind (the
// "home-nodes" view has 12).
ui::View HomeNodesView(int count);
// HomeNodesView on the favourites tab with the favourites dialog open ("home-favorites" has 12).
ui::View HomeFavoritesView(int count);

// The node monitor with count nodes in two locations ("nodes" has 7).
ui::View NodesView(int count);
// The unlock board's "全部" view with the given number of service cells over four regions.
ui::View UnlockView(int cells);

// A backend for pictures: the view only asks for the version; everything else does nothing.
std::shared_ptr<backend::Backend> StillBackend();

}  // namespace gui::gallery
