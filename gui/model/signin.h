#pragma once
// The sign-in forms: their state (the Model's auth) and helpers; their operations are the Model's
// "Sign-in forms" (signin.cpp).
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "backend/backend.h"
#include "gui/model/pages.h"

namespace gui {

// The sign-in, registration and reset forms, and the service chooser after a sign-in.
struct signinState {
  std::string mode;  // the form shown: "login" (or any unknown mode), "register", "forgot1", "forgot2"
  std::string email;
  std::string password;
  bool remember = false;
  std::string password2;
  std::string code;
  bool busy = false;  // one account call of the forms at a time
  std::string err;
  bool ok = false;  // the message is a success, in green
  bool registered = false;
  Page after = Page::Connect;              // the page a sign-in opens
  std::vector<backend::Service> services;  // offered by the chooser
};

// The UTF-8 text's length in Unicode characters (a byte that is not valid UTF-8 counts as one).
size_t charCount(std::string_view text);

}  // namespace gui
