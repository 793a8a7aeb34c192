#pragma once
// The remembered password of the sign-in screen. It is sealed with the user's data protection
// (protect), never with a key built into the program, and bound to the account it was saved for: the
// sealed bytes hold the account and the password, so a password opens only for the address it was
// saved with (in any letter case and spacing) and only for the same user.
#include <string>
#include <string_view>

#include "host/protect.h"
#include "internal/error.h"

namespace host {

// The e-mail address trimmed of white space and in lower case: the account a password belongs to.
std::string loginAccount(std::string_view email);

// The value of "password" in "prefs.json": the Base64 text of the protected account and password.
internal::Result<std::string> sealPassword(const Protector& protector, std::string_view email,
                                           std::string_view password);
// The password again; an error when the text does not decode, does not unprotect (another user,
// another machine, an older program's sealing) or belongs to another account.
internal::Result<std::string> openPassword(const Protector& protector, std::string_view email,
                                           std::string_view sealed);

}  // namespace host
