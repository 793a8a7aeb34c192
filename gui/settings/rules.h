#pragma once
// The rules tab of the settings page: the four rule boxes, the imported set, the messages, and the
// rule-file import dialog. The operations live on Model (gui/model/rules.cpp). UI thread only.
#include <string>
#include <string_view>

namespace ui {
class Context;
}

namespace gui {

class Model;

void rulesTab(ui::Context& ctx, Model& m);
// One box "rb-" + key with its title, live count, hint and the text area key + "-text".
void ruleBox(ui::Context& ctx, std::string_view key, std::string_view title, std::string_view hint, std::string& text);
// Drawn by rulesTab while the import dialog is open.
void importDialog(ui::Context& ctx, Model& m);

}  // namespace gui
