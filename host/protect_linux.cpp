#include <libsecret/secret.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include "host/protect.h"
#include "internal/base64.h"
#include "internal/format.h"

namespace host {

using internal::Fail;
using internal::Result;
using internal::Sprintf;

namespace {

constexpr size_t kKeyBytes = 32;
constexpr size_t kNonceBytes = 12;
constexpr size_t kTagBytes = 16;

const SecretSchema* keySchema() {
  static const SecretSchema schema = {
      "com.vornlumen.main.Key",
      SECRET_SCHEMA_NONE,
      {{"usage", SECRET_SCHEMA_ATTRIBUTE_STRING}, {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
      0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
  return &schema;
}

constexpr const char* kUsage = "data-protection";

internal::Error secretError(const char* what, GError* err) {
  auto e = internal::Errorf("secret service: %s: %s", what, err && err->message ? err->message : "failed");
  if (err) g_error_free(err);
  return e;
}

class SecretServiceKeys : public KeyStore {
 public:
  Result<std::optional<std::string>> load() override {
    GError* err = nullptr;
    gchar* text = secret_password_lookup_sync(keySchema(), nullptr, &err, "usage", kUsage, nullptr);
    if (err) return Fail(secretError("look up key", err));
    if (!text) return std::optional<std::string>();
    std::string stored(text);
    secret_password_free(text);
    auto key = internal::Base64Decode(stored);
    if (!key) return Fail(internal::Errorf("secret service: stored key: %w", key.error()));
    return std::optional<std::string>(std::move(*key));
  }

  Result<> save(const std::string& key) override {
    GError* err = nullptr;
    std::string text = internal::Base64Encode(key);
    gboolean ok = secret_password_store_sync(keySchema(), SECRET_COLLECTION_DEFAULT,
                                             "沃恩加速器 data protection key", text.c_str(), nullptr, &err,
                                             "usage", kUsage, nullptr);
    if (err || !ok) return Fail(secretError("store key", err));
    return {};
  }
};

struct CipherCtx {
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  ~CipherCtx() { EVP_CIPHER_CTX_free(ctx); }
};

const unsigned char* bytes(std::string_view s) { return reinterpret_cast<const unsigned char*>(s.data()); }
unsigned char* bytes(std::string& s) { return reinterpret_cast<unsigned char*>(s.data()); }

Result<std::string> seal(const std::string& key, std::string_view plain) {
  std::string out(kNonceBytes + plain.size() + kTagBytes, '\0');
  if (RAND_bytes(bytes(out), static_cast<int>(kNonceBytes)) != 1) return Fail("protect: no random bytes");
  CipherCtx c;
  int n = 0, fin = 0;
  if (!c.ctx || EVP_EncryptInit_ex(c.ctx, EVP_aes_256_gcm(), nullptr, bytes(key), bytes(out)) != 1 ||
      EVP_EncryptUpdate(c.ctx, bytes(out) + kNonceBytes, &n, bytes(plain), static_cast<int>(plain.size())) != 1 ||
      EVP_EncryptFinal_ex(c.ctx, bytes(out) + kNonceBytes + n, &fin) != 1 ||
      EVP_CIPHER_CTX_ctrl(c.ctx, EVP_CTRL_GCM_GET_TAG, static_cast<int>(kTagBytes),
                          bytes(out) + kNonceBytes + plain.size()) != 1)
    return Fail("protect: encryption failed");
  return out;
}

Result<std::string> openSealed(const std::string& key, std::string_view sealed) {
  if (sealed.size() < kNonceBytes + kTagBytes) return Fail("unprotect: data too short");
  size_t len = sealed.size() - kNonceBytes - kTagBytes;
  std::string out(len, '\0');
  std::string tag(sealed.substr(kNonceBytes + len));
  CipherCtx c;
  int n = 0, fin = 0;
  if (!c.ctx || EVP_DecryptInit_ex(c.ctx, EVP_aes_256_gcm(), nullptr, bytes(key), bytes(sealed)) != 1 ||
      EVP_DecryptUpdate(c.ctx, bytes(out), &n, bytes(sealed) + kNonceBytes, static_cast<int>(len)) != 1 ||
      EVP_CIPHER_CTX_ctrl(c.ctx, EVP_CTRL_GCM_SET_TAG, static_cast<int>(kTagBytes), bytes(tag)) != 1)
    return Fail("unprotect: decryption failed");
  if (EVP_DecryptFinal_ex(c.ctx, bytes(out) + n, &fin) != 1) return Fail("unprotect: authentication failed");
  return out;
}

Result<std::string> checkedKey(const std::optional<std::string>& key) {
  if (key->size() != kKeyBytes) return Fail(Sprintf("protection key has %d bytes, want %d", key->size(), kKeyBytes));
  return *key;
}

Result<std::string> protectWith(KeyStore& keys, std::string_view plain) {
  auto key = keys.load();
  if (!key) return Fail(key.error());
  if (!*key) {
    // First use: a fresh key for this user.
    std::string fresh(kKeyBytes, '\0');
    if (RAND_bytes(bytes(fresh), static_cast<int>(kKeyBytes)) != 1) return Fail("protect: no random bytes");
    if (auto saved = keys.save(fresh); !saved) return Fail(saved.error());
    *key = std::move(fresh);
  }
  auto k = checkedKey(*key);
  if (!k) return Fail(k.error());
  return seal(*k, plain);
}

Result<std::string> unprotectWith(KeyStore& keys, std::string_view sealed) {
  auto key = keys.load();
  if (!key) return Fail(key.error());
  if (!*key) return Fail("unprotect: no protection key stored");
  auto k = checkedKey(*key);
  if (!k) return Fail(k.error());
  return openSealed(*k, sealed);
}

}  // namespace

std::shared_ptr<KeyStore> secretServiceKeys() { return std::make_shared<SecretServiceKeys>(); }

Protector keyStoreProtector(std::shared_ptr<KeyStore> keys) {
  return Protector{[keys](std::string_view plain) { return protectWith(*keys, plain); },
                   [keys](std::string_view sealed) { return unprotectWith(*keys, sealed); }};
}

Protector systemProtector() { return keyStoreProtector(secretServiceKeys()); }

Result<std::string> protect(std::string_view plain) { return protectWith(*secretServiceKeys(), plain); }

Result<std::string> unprotect(std::string_view sealed) { return unprotectWith(*secretServiceKeys(), sealed); }

}  // namespace host
