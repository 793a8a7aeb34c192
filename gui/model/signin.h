#pragma once
// The sign-in forms: their state is the Model's sign-in fields (authMode, email, password, ...), their
// operations the Model's "Sign-in forms" (signin.cpp).
#include <cstddef>
#include <string_view>

namespace gui {

// The UTF-8 text's length in Unicode characters (a byte that is not valid UTF-8 counts as one).
size_t charCount(std::string_view text);

}  // namespace gui
