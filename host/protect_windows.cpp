/*
 * Seals and opens text with the Windows data protection API, which ties the result to the
 * signed-in user, so no key is kept here. Both directions wrap the input in a blob, call the API
 * and move its output into a string.
 */
#include <windows.h>
#include <dpapi.h>

#include "host/protect.h"
#include "internal/format.h"

namespace host {

using internal::Fail;
using internal::Result;
using internal::Sprintf;

namespace {

// The blob only borrows the bytes of s, which must outlive it.
DATA_BLOB blobOf(std::string_view s) {
  DATA_BLOB b;
  b.cbData = static_cast<DWORD>(s.size());
  b.pbData = reinterpret_cast<BYTE*>(const_cast<char*>(s.data()));
  return b;
}

// The API allocates the output, so it is copied, wiped and then freed here; b must not be used
// afterwards.
std::string takeBlob(DATA_BLOB& b) {
  std::string out(reinterpret_cast<const char*>(b.pbData), b.cbData);
  SecureZeroMemory(b.pbData, b.cbData);
  LocalFree(b.pbData);
  return out;
}

}  // namespace

Result<std::string> protect(std::string_view plain) {
  DATA_BLOB in = blobOf(plain);
  DATA_BLOB out{};
  if (!CryptProtectData(&in, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out))
    return Fail(Sprintf("CryptProtectData: error %d", static_cast<int>(GetLastError())));
  return takeBlob(out);
}

Result<std::string> unprotect(std::string_view sealed) {
  DATA_BLOB in = blobOf(sealed);
  DATA_BLOB out{};
  if (!CryptUnprotectData(&in, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out))
    return Fail(Sprintf("CryptUnprotectData: error %d", static_cast<int>(GetLastError())));
  return takeBlob(out);
}

Protector systemProtector() {
  return Protector{[](std::string_view plain) { return protect(plain); },
                   [](std::string_view sealed) { return unprotect(sealed); }};
}

}  // namespace host
