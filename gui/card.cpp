// The connection card.
#include "gui/home.h"

namespace gui {

void homePage(ui::Context& ctx, Model& m) {
  ctx.Key("home").Row([&] {
    nodeColumn(ctx, m);
    connPanel(ctx, m);
  });
}

void connPanel(ui::Context&, Model&) {}

}  // namespace gui
