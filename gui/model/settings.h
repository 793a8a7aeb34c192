#pragma once
// The settings page's own state beside the Model's settings mirror, and the password form's check
// (operations: settings.cpp).
#include <string>

#include "gui/model/account.h"
#include "gui/records.h"

namespace gui {

// The last answer of HelperInstalled: the advanced tab asks on every frame, and asking the service
// manager each time would hold up the frame.
struct helperCheck {
  bool known = false;
  bool installed = false;
  Time at{};
};

// The first problem of the change-password form, or the empty text. Lengths count code points.
std::string check(const pwdState& form);

// The shortest new password.
inline constexpr int minPassword = 8;

}  // namespace gui
