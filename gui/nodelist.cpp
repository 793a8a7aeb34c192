// The node column.
#include "gui/home.h"

namespace gui {

void nodeColumn(ui::Context&, Model&) {}

}  // namespace gui
