// prefs.json decoding (host/prefs): whatever is read from any text, saved and read again, is the same
// record, and the saved text reads without failure.
#include "fuzz/check.h"
#include "host/prefs.h"

namespace {

// Sealing is the identity here, so the token's path through Base64 is exercised without a keyring.
host::Protector plainProtector() {
  auto same = [](std::string_view s) -> internal::Result<std::string> { return std::string(s); };
  return {same, same};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const host::Protector protector = plainProtector();
  std::optional<internal::Error> failure;
  host::Prefs first = host::decodePrefs(fuzz::text(data, size), protector, &failure);
  host::normalizePrefs(first);
  std::string saved = host::encodePrefs(first, protector);
  std::optional<internal::Error> again;
  host::Prefs second = host::decodePrefs(saved, protector, &again);
  fuzz::check(!again.has_value(), "saved prefs read without failure", again ? again->Text() + "\n" + saved : saved);
  host::normalizePrefs(second);
  fuzz::check(second == first, "read, save, read gives the same preferences", saved);
  fuzz::check(host::encodePrefs(second, protector) == saved, "saving is stable", saved);
  return 0;
}
