/*
 * Implements the user, owner and copy steps behind ownCoreDir with Win32 security calls and file
 * streams. The token's user and the folder's owner both pass through sidText, so ownCoreDir
 * compares SIDs in one text form. Memory and handles from the system are released by hand on each
 * path that obtained them.
 */
#include <windows.h>
#include <aclapi.h>
#include <sddl.h>

#include <fstream>
#include <vector>

#include "host/coredir.h"
#include "host/platform.h"
#include "internal/format.h"

namespace host {

using internal::Fail;
using internal::Result;
using internal::Sprintf;

namespace {

// The system allocates the text, so it is freed with LocalFree once narrow has made its own
// string.
Result<std::string> sidText(PSID sid) {
  LPWSTR text = nullptr;
  if (!ConvertSidToStringSidW(sid, &text))
    return Fail(Sprintf("convert SID: error %d", static_cast<int>(GetLastError())));
  std::string out = narrow(text);
  LocalFree(text);
  return out;
}

}  // namespace

Result<User> currentUser() {
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token))
    return Fail(Sprintf("open process token: error %d", static_cast<int>(GetLastError())));
  User user;
  TOKEN_ELEVATION elevation{};
  DWORD size = 0;
  // If this query fails, elevated stays false and ownCoreDir goes on to compare owners.
  if (GetTokenInformation(token, TokenElevation, &elevation, sizeof elevation, &size))
    user.elevated = elevation.TokenIsElevated != 0;
  // Asked with no buffer, this call only reports the size needed, as the SID varies in length.
  GetTokenInformation(token, TokenUser, nullptr, 0, &size);
  // At least one byte, so that data() points at real storage even if no size came back.
  std::vector<BYTE> buf(size ? size : 1);
  if (!GetTokenInformation(token, TokenUser, buf.data(), size, &size)) {
    // Saved first, because CloseHandle may change the last error.
    DWORD e = GetLastError();
    CloseHandle(token);
    return Fail(Sprintf("read token user: error %d", static_cast<int>(e)));
  }
  CloseHandle(token);
  // The Sid pointer leads into buf, so buf has to live until the text is made; the token is no
  // longer needed.
  auto sid = sidText(reinterpret_cast<TOKEN_USER*>(buf.data())->User.Sid);
  if (!sid) return Fail(sid.error());
  user.id = *sid;
  return user;
}

Result<std::optional<std::string>> folderOwner(const std::string& folder) {
  // owner will point into the descriptor sd, so only sd is freed, and not before the SID has been
  // turned into text.
  PSID owner = nullptr;
  PSECURITY_DESCRIPTOR sd = nullptr;
  std::wstring path = widen(folder);
  DWORD rc = GetNamedSecurityInfoW(path.c_str(), SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr,
                                   nullptr, nullptr, &sd);
  if (rc != ERROR_SUCCESS) return Fail(Sprintf("read owner of %s: error %d", folder, static_cast<int>(rc)));
  std::optional<std::string> result;
  // With no owner the result stays nullopt, which is a success and not an error.
  if (owner) {
    auto text = sidText(owner);
    if (!text) {
      LocalFree(sd);
      return Fail(text.error());
    }
    result = *text;
  }
  LocalFree(sd);
  return result;
}

Result<> copyFileContents(const std::string& from, const std::string& to) {
  std::ifstream in(fsPath(from), std::ios::binary);
  if (!in) return Fail(Sprintf("open %s: cannot read", from));
  std::ofstream out(fsPath(to), std::ios::binary | std::ios::trunc);
  if (!out) return Fail(Sprintf("open %s: cannot write", to));
  // Inserting an empty buffer would set failbit, so only copy when there is something to copy.
  if (in.peek() != std::ifstream::traits_type::eof()) out << in.rdbuf();
  if (in.bad()) return Fail(Sprintf("read %s: failed", from));
  // Closed by hand because the last buffered bytes are written here, and the destructor would hide
  // a failure. An insertion that failed earlier also shows in the check below.
  out.close();
  if (out.fail()) return Fail(Sprintf("close %s: failed", to));
  return {};
}

}  // namespace host
