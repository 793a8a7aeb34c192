#pragma once
// Per-user data protection: what protect seals only the same user on the same machine can unprotect.
// Windows: the system's data protection (CryptProtectData). Linux: AES-256-GCM under a random per-user
// key kept in the Secret Service; without a Secret Service protecting fails.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "internal/error.h"

namespace host {

internal::Result<std::string> protect(std::string_view plain);
internal::Result<std::string> unprotect(std::string_view sealed);

// The same pair as values, so callers (and their tests) can be handed another one.
struct Protector {
  std::function<internal::Result<std::string>(std::string_view)> protect;
  std::function<internal::Result<std::string>(std::string_view)> unprotect;
};
Protector systemProtector();

#ifndef _WIN32
// Where the Linux protection keeps its 32-byte key.
class KeyStore {
 public:
  virtual ~KeyStore() = default;
  // The stored key, or nullopt when none has been stored yet.
  virtual internal::Result<std::optional<std::string>> load() = 0;
  virtual internal::Result<> save(const std::string& key) = 0;
};

// The user's Secret Service (libsecret), schema "com.vornlumen.main.Key".
std::shared_ptr<KeyStore> secretServiceKeys();

// AES-256-GCM under the store's key, made on the first protect: 12-byte nonce, ciphertext, 16-byte tag.
Protector keyStoreProtector(std::shared_ptr<KeyStore> keys);
#endif

}  // namespace host
