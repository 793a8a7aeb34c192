#pragma once
// The four forms of the signed-out card: sign-in, registration, the code request and the password
// reset. The form actions live on Model (model.h, "Sign-in forms"). UI thread only.
#include <string>
#include <string_view>

#include "gui/model.h"
#include "gui/widgets.h"

namespace gui {

// The sign-in card with the form of authMode: "forgot1", "forgot2", "register", else the sign-in.
void loginView(ui::Context& ctx, Model& m);

// The UTF-8 text's length in Unicode characters (a byte that is not valid UTF-8 counts as one).
size_t charCount(std::string_view text);

}  // namespace gui
