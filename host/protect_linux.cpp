/*
 * Seals data with AES-256-GCM under a 32-byte key that lives in the user's Secret Service.
 * protectWith and unprotectWith load the key from a KeyStore on each call, check its length and
 * hand it to seal or openSealed; the first protect makes the key and stores it. Sealed data is
 * laid out as nonce, ciphertext and tag, and both functions depend on that order. libsecret and
 * libcrypto are reached through tables of function pointers bound at first use, so a missing
 * library shows up as an error from these calls.
 */
#include <libsecret/secret.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include "host/platform.h"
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

// Lookup and store must pass the same value. If it changed, the old key would not be found,
// protectWith would make a new one, and data sealed before could not be opened.
constexpr const char* kUsage = "data-protection";

// libsecret and OpenSSL's libcrypto are opened when the key store and the cipher are first used (the
// saved token is opened after the window's first frame), not when the program starts.
struct SecretApi {
  decltype(secret_password_lookup_sync)* lookup = nullptr;
  decltype(secret_password_store_sync)* store = nullptr;
  decltype(secret_password_free)* free = nullptr;
};

Result<const SecretApi*> secretApi() {
  static LazyLibrary lib("libsecret-1.so.0");
  // Runs once, even when several threads arrive together, and its result is kept for the life of
  // the process, a failure included.
  static const Result<SecretApi> api = []() -> Result<SecretApi> {
    SecretApi a;
    for (auto bound : {lib.bind(a.lookup, "secret_password_lookup_sync"),
                       lib.bind(a.store, "secret_password_store_sync"), lib.bind(a.free, "secret_password_free")})
      if (!bound) return Fail(internal::Errorf("secret service: %w", bound.error()));
    return a;
  }();
  if (!api) return Fail(api.error());
  return &*api;
}

struct CryptoApi {
  decltype(EVP_CIPHER_CTX_new)* ctxNew = nullptr;
  decltype(EVP_CIPHER_CTX_free)* ctxFree = nullptr;
  decltype(EVP_CIPHER_CTX_ctrl)* ctxCtrl = nullptr;
  decltype(EVP_aes_256_gcm)* aes256gcm = nullptr;
  decltype(EVP_EncryptInit_ex)* encryptInit = nullptr;
  decltype(EVP_EncryptUpdate)* encryptUpdate = nullptr;
  decltype(EVP_EncryptFinal_ex)* encryptFinal = nullptr;
  decltype(EVP_DecryptInit_ex)* decryptInit = nullptr;
  decltype(EVP_DecryptUpdate)* decryptUpdate = nullptr;
  decltype(EVP_DecryptFinal_ex)* decryptFinal = nullptr;
  decltype(RAND_bytes)* randBytes = nullptr;
};

Result<const CryptoApi*> cryptoApi() {
  static LazyLibrary lib("libcrypto.so.3");
  static const Result<CryptoApi> api = []() -> Result<CryptoApi> {
    CryptoApi a;
    for (auto bound : {lib.bind(a.ctxNew, "EVP_CIPHER_CTX_new"), lib.bind(a.ctxFree, "EVP_CIPHER_CTX_free"),
                       lib.bind(a.ctxCtrl, "EVP_CIPHER_CTX_ctrl"), lib.bind(a.aes256gcm, "EVP_aes_256_gcm"),
                       lib.bind(a.encryptInit, "EVP_EncryptInit_ex"), lib.bind(a.encryptUpdate, "EVP_EncryptUpdate"),
                       lib.bind(a.encryptFinal, "EVP_EncryptFinal_ex"), lib.bind(a.decryptInit, "EVP_DecryptInit_ex"),
                       lib.bind(a.decryptUpdate, "EVP_DecryptUpdate"), lib.bind(a.decryptFinal, "EVP_DecryptFinal_ex"),
                       lib.bind(a.randBytes, "RAND_bytes")})
      if (!bound) return Fail(internal::Errorf("protect: %w", bound.error()));
    return a;
  }();
  if (!api) return Fail(api.error());
  return &*api;
}

// Takes ownership of err and frees it once its message has been formatted; a null err gives
// "failed".
internal::Error secretError(const char* what, GError* err) {
  auto e = internal::Errorf("secret service: %s: %s", what, err && err->message ? err->message : "failed");
  if (err) g_error_free(err);
  return e;
}

class SecretServiceKeys : public KeyStore {
 public:
  Result<std::optional<std::string>> load() override {
    auto api = secretApi();
    if (!api) return Fail(api.error());
    GError* err = nullptr;
    gchar* text = (*api)->lookup(keySchema(), nullptr, &err, "usage", kUsage, nullptr);
    // The lookup returns null both when it fails and when nothing is stored, so err has to be
    // checked first. Only the second case becomes an empty optional, which lets protectWith make a
    // key.
    if (err) return Fail(secretError("look up key", err));
    if (!text) return std::optional<std::string>();
    std::string stored(text);
    (*api)->free(text);
    auto key = internal::Base64Decode(stored);
    if (!key) return Fail(internal::Errorf("secret service: stored key: %w", key.error()));
    return std::optional<std::string>(std::move(*key));
  }

  Result<> save(const std::string& key) override {
    auto api = secretApi();
    if (!api) return Fail(api.error());
    GError* err = nullptr;
    // libsecret stores null-terminated text, while a random key can contain zero bytes, hence
    // Base64.
    std::string text = internal::Base64Encode(key);
    gboolean ok = (*api)->store(keySchema(), SECRET_COLLECTION_DEFAULT,
                                             "沃恩加速器 data protection key", text.c_str(), nullptr, &err,
                                             "usage", kUsage, nullptr);
    if (err || !ok) return Fail(secretError("store key", err));
    return {};
  }
};

// Frees the cipher context on every return path. ctx is null when allocation failed, so users test
// it first; OpenSSL accepts null on free.
struct CipherCtx {
  explicit CipherCtx(const CryptoApi& c) : api(c), ctx(c.ctxNew()) {}
  ~CipherCtx() { api.ctxFree(ctx); }
  CipherCtx(const CipherCtx&) = delete;
  CipherCtx& operator=(const CipherCtx&) = delete;
  const CryptoApi& api;
  EVP_CIPHER_CTX* ctx;
};

const unsigned char* bytes(std::string_view s) { return reinterpret_cast<const unsigned char*>(s.data()); }
unsigned char* bytes(std::string& s) { return reinterpret_cast<unsigned char*>(s.data()); }

Result<std::string> seal(const std::string& key, std::string_view plain) {
  auto api = cryptoApi();
  if (!api) return Fail(api.error());
  const CryptoApi& o = **api;
  // For the 7 bytes of "tok-123" this is 12 + 7 + 16 = 35: nonce at 0, ciphertext at 12, tag at
  // 19. GCM does not pad, so ciphertext and plain text are equally long.
  std::string out(kNonceBytes + plain.size() + kTagBytes, '\0');
  // A new nonce for each call: GCM loses its protection when a nonce is used twice under one key.
  if (o.randBytes(bytes(out), static_cast<int>(kNonceBytes)) != 1) return Fail("protect: no random bytes");
  CipherCtx c(o);
  int n = 0, fin = 0;
  // The tag can be read only after encryptFinal. 12 bytes is the cipher's default nonce length, so
  // no call sets it.
  if (!c.ctx || o.encryptInit(c.ctx, o.aes256gcm(), nullptr, bytes(key), bytes(out)) != 1 ||
      o.encryptUpdate(c.ctx, bytes(out) + kNonceBytes, &n, bytes(plain), static_cast<int>(plain.size())) != 1 ||
      o.encryptFinal(c.ctx, bytes(out) + kNonceBytes + n, &fin) != 1 ||
      o.ctxCtrl(c.ctx, EVP_CTRL_GCM_GET_TAG, static_cast<int>(kTagBytes), bytes(out) + kNonceBytes + plain.size()) != 1)
    return Fail("protect: encryption failed");
  return out;
}

Result<std::string> openSealed(const std::string& key, std::string_view sealed) {
  // Sealed empty text is exactly 28 bytes; anything shorter would make len below wrap around.
  if (sealed.size() < kNonceBytes + kTagBytes) return Fail("unprotect: data too short");
  size_t len = sealed.size() - kNonceBytes - kTagBytes;
  std::string out(len, '\0');
  std::string tag(sealed.substr(kNonceBytes + len));
  auto api = cryptoApi();
  if (!api) return Fail(api.error());
  const CryptoApi& o = **api;
  CipherCtx c(o);
  int n = 0, fin = 0;
  if (!c.ctx || o.decryptInit(c.ctx, o.aes256gcm(), nullptr, bytes(key), bytes(sealed)) != 1 ||
      o.decryptUpdate(c.ctx, bytes(out), &n, bytes(sealed) + kNonceBytes, static_cast<int>(len)) != 1 ||
      o.ctxCtrl(c.ctx, EVP_CTRL_GCM_SET_TAG, static_cast<int>(kTagBytes), bytes(tag)) != 1)
    return Fail("unprotect: decryption failed");
  // The tag is compared here, so a wrong key or altered data is noticed only now; out must not be
  // returned before this check passes.
  if (o.decryptFinal(c.ctx, bytes(out) + n, &fin) != 1) return Fail("unprotect: authentication failed");
  return out;
}

// The optional must hold a value; both callers make sure of that first.
Result<std::string> checkedKey(const std::optional<std::string>& key) {
  if (key->size() != kKeyBytes) return Fail(Sprintf("protection key has %d bytes, want %d", key->size(), kKeyBytes));
  return *key;
}

Result<std::string> protectWith(KeyStore& keys, std::string_view plain) {
  auto key = keys.load();
  if (!key) return Fail(key.error());
  if (!*key) {
    // First use: a fresh key for this user.
    auto api = cryptoApi();
    if (!api) return Fail(api.error());
    std::string fresh(kKeyBytes, '\0');
    if ((*api)->randBytes(bytes(fresh), static_cast<int>(kKeyBytes)) != 1) return Fail("protect: no random bytes");
    // Saved before anything is sealed: if the store refuses the key, no data exists that a later
    // run could not open.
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
  // Unlike protectWith, no key is made here, since a new one could not open existing data.
  if (!*key) return Fail("unprotect: no protection key stored");
  auto k = checkedKey(*key);
  if (!k) return Fail(k.error());
  return openSealed(*k, sealed);
}

}  // namespace

std::shared_ptr<KeyStore> secretServiceKeys() { return std::make_shared<SecretServiceKeys>(); }

Protector keyStoreProtector(std::shared_ptr<KeyStore> keys) {
  // Both functions hold the store by shared pointer, so it lives as long as either of them.
  return Protector{[keys](std::string_view plain) { return protectWith(*keys, plain); },
                   [keys](std::string_view sealed) { return unprotectWith(*keys, sealed); }};
}

Protector systemProtector() { return keyStoreProtector(secretServiceKeys()); }

// A new store object per call loses nothing: SecretServiceKeys has no data members, and the bound
// libraries are static.
Result<std::string> protect(std::string_view plain) { return protectWith(*secretServiceKeys(), plain); }

Result<std::string> unprotect(std::string_view sealed) { return unprotectWith(*secretServiceKeys(), sealed); }

}  // namespace host
