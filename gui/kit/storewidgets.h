#pragma once
// Shared pieces of the order, payment and value-added-service dialogs and of a few forms: note
// block, label/value row, titled section, option card, check box, outlined button, payment badges and
// the store's light/dark colour pairs. The text a screen shows for an account error is
// Model::sessionErr.
#include <string>
#include <string_view>
#include <utility>

#include "gui/kit/storestyles.h"
#include "gui/kit/widgets.h"

namespace gui {

// Each widget has a form taking its style record and one with the record's factory (style::note() …).
void noteBox(ui::Context& ctx, const NoteStyle& style, std::string_view text);
void noteBox(ui::Context& ctx, std::string_view text);
// "kv-" + label: the label at the left, the value at the right, a rule below.
ui::Element& kvRow(ui::Context& ctx, const KvRowStyle& style, std::string_view label, std::string_view value);
ui::Element& kvRow(ui::Context& ctx, std::string_view label, std::string_view value);
// "sec-" + title: the title, then what body adds.
void section(ui::Context& ctx, const SectionStyle& style, std::string_view title, Build body);
void section(ui::Context& ctx, std::string_view title, Build body);
// A selectable option keyed key; not enabled or without an action it is dimmed and takes no clicks.
void radioCard(ui::Context& ctx, const RadioCardStyle& style, std::string_view key, std::string_view title,
               std::string_view sub, std::string_view value, bool selected, bool enabled, Action action);
void radioCard(ui::Context& ctx, std::string_view key, std::string_view title, std::string_view sub,
               std::string_view value, bool selected, bool enabled, Action action);
// "cb-" + key; the caller changes the value in action. disabled: dimmed, clicks ignored.
void checkBox(ui::Context& ctx, const CheckBoxStyle& style, std::string_view key, std::string_view label, bool checked,
              bool disabled, Action action);
void checkBox(ui::Context& ctx, std::string_view key, std::string_view label, bool checked, bool disabled,
              Action action);
// The square of a check box (20 px in style::checkBox()): the check mark on the accent when checked,
// else an empty ring on uncheckedBg.
ui::Element& checkSquare(ui::Context& ctx, const CheckBoxStyle& style, bool checked, Color uncheckedBg);
ui::Element& checkSquare(ui::Context& ctx, bool checked, Color uncheckedBg);
// "ob-" + label: a bordered secondary button.
ui::Element& outlineButton(ui::Context& ctx, std::string_view label, Action onClick);

// A text in the record's size, weight (when set) and ink, or in the ink given.
ui::Element& styledText(ui::Context& ctx, const TextStyle& style, const std::string& text);
ui::Element& styledText(ui::Context& ctx, const TextStyle& style, const std::string& text, Color ink);
// A radio card keyed key growing to an equal share of its row: body's lines in a column, label for
// accessibility, onClick picks it.
ui::Element& choiceTile(ui::Context& ctx, const ChoiceTileStyle& style, const std::string& key,
                        const std::string& label, bool selected, Build body, Action onClick);

// Badge letter and colour of a payment method by its name.
std::pair<std::string, Color> payBrand(std::string_view name);
// The dark colour in the dark look, else the light one ("#RRGGBB").
Color shopPick(std::string_view light, std::string_view dark);
Color shopInk();
Color shopSub();
Color shopFaint();
Color shopFeat();

}  // namespace gui
