#pragma once
// The four forms of the signed-out card: sign-in, registration, the code request and the password
// reset. The form actions live on Model (gui/model/signin.cpp). UI thread only.
#include <string>
#include <string_view>

#include "gui/kit/widgets.h"

namespace gui {

class Model;

// The sign-in card with the form of auth.mode: "forgot1", "forgot2", "register", else the sign-in.
void loginView(ui::Context& ctx, Model& m);

}  // namespace gui
