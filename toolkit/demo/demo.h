#pragma once
// Demo views of the toolkit, for its tests, benchmarks and scripts/screenshot. Not product screens.
#include <string>
#include <vector>

#include "toolkit/context.h"

namespace ui::testing {
class Harness;
}

namespace ui::demo {

// Names of the demo views, in the order scripts/screenshot lists them.
std::vector<std::string> Names();
// The view of that name (each call with fresh state); an empty function for an unknown name.
View Get(const std::string& name);
// Puts a view into the state its picture shows (focus, a composition, a hover, a drag), through the
// harness's input.
void Prepare(const std::string& name, testing::Harness& h);

// The pieces the benchmarks build on their own.
void ListRows(Context& ctx, int rows);   // a scrolling list of rows with text, an icon and a badge
void DotCanvas(Context& ctx, int dots);  // a canvas of dots

}  // namespace ui::demo
