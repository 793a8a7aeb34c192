/*
 * Checks that text sealed by the protector from keyStoreProtector opens again only with the same
 * bytes and the same key, and that a failing key store makes protection fail. An in-memory store
 * takes the place of the secret service; each test holds it through a shared pointer next to the
 * protector, so it can set failures or look at the key between calls. The last test goes through a
 * whole app and its preferences file.
 */
#include "host/protect.h"

#include <gtest/gtest.h>

#include "host/app.h"
#include "host/testutil.h"

namespace host {
namespace {

// A key store in memory that can be told to fail.
class MemoryKeys : public KeyStore {
 public:
  // A missing key is a success holding nullopt, which is different from a store that cannot be
  // reached.
  internal::Result<std::optional<std::string>> load() override {
    loads++;
    if (failLoad) return internal::Fail("secret service: look up key: no such service");
    return key;
  }
  // The key is assigned only after the failure check, so a refused save leaves the old value; the
  // counter includes refused tries.
  internal::Result<> save(const std::string& k) override {
    saves++;
    if (failSave) return internal::Fail("secret service: store key: collection is locked");
    key = k;
    return {};
  }
  std::optional<std::string> key;
  bool failLoad = false, failSave = false;
  int loads = 0, saves = 0;
};

TEST(Protect, RoundTripUnderAKeyMadeOnFirstUse) {
  auto keys = std::make_shared<MemoryKeys>();
  Protector p = keyStoreProtector(keys);
  // 40 bytes are more than the 28 that sealing adds, so length alone does not explain the refusal.
  EXPECT_FALSE(p.unprotect(std::string(40, 'x')));  // no key yet: nothing opens, and none is made
  EXPECT_FALSE(keys->key);

  auto a = p.protect("tok-123");
  ASSERT_TRUE(a) << a.error().Text();
  ASSERT_TRUE(keys->key);
  EXPECT_EQ(keys->key->size(), 32u);
  // Sealing adds 28 bytes around the 7 of the text, 35 in all.
  EXPECT_EQ(a->size(), 12 + 7 + 16u);
  EXPECT_EQ(a->find("tok-123"), std::string::npos);

  auto b = p.protect("tok-123");
  ASSERT_TRUE(b);
  EXPECT_NE(*a, *b);  // a fresh nonce every time
  EXPECT_EQ(keys->saves, 1);  // the key is made once and kept

  for (const auto& sealed : {*a, *b}) {
    auto plain = p.unprotect(sealed);
    ASSERT_TRUE(plain) << plain.error().Text();
    EXPECT_EQ(*plain, "tok-123");
  }
  auto empty = p.protect("");
  ASSERT_TRUE(empty);
  EXPECT_EQ(p.unprotect(*empty).value(), "");
}

TEST(Protect, AnythingAlteredOrUnderAnotherKeyDoesNotOpen) {
  auto keys = std::make_shared<MemoryKeys>();
  Protector p = keyStoreProtector(keys);
  std::string sealed = p.protect("tok-123").value();
  // Flips the lowest bit of one byte at a time, so all 35 positions must be covered by the check
  // on opening.
  for (size_t i = 0; i < sealed.size(); i++) {
    std::string bad = sealed;
    bad[i] ^= 1;
    EXPECT_FALSE(p.unprotect(bad)) << "byte " << i;
  }
  // One byte less than the 28 that even an empty text takes when sealed.
  EXPECT_FALSE(p.unprotect(sealed.substr(0, 27)));
  EXPECT_FALSE(p.unprotect("tok-123"));

  auto other = std::make_shared<MemoryKeys>();
  // This key has the right size, so opening fails because the key differs and not because of its
  // length.
  other->key = std::string(32, 'k');
  EXPECT_FALSE(keyStoreProtector(other).unprotect(sealed));
}

TEST(Protect, AKeyStoreThatFailsMakesProtectionFail) {
  struct Case {
    const char* name;
    bool failLoad, failSave;
    std::optional<std::string> key;
  } cases[] = {
      {"no secret service", true, false, std::nullopt},
      {"key cannot be stored", false, true, std::nullopt},
      {"stored key of the wrong size", false, false, std::string(16, 'k')},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto keys = std::make_shared<MemoryKeys>();
    keys->failLoad = c.failLoad;
    keys->failSave = c.failSave;
    keys->key = c.key;
    Protector p = keyStoreProtector(keys);
    EXPECT_FALSE(p.protect("tok-123"));
    EXPECT_FALSE(p.unprotect(std::string(40, 'x')));
    // This also holds for the 16-byte key: it is refused, but not replaced by a new one.
    EXPECT_EQ(keys->key, c.key);  // a failed store keeps no half-made key
  }
}

TEST(Protect, PrefsWithAFailingKeyStoreLeaveTheTokenOutAndStillSave) {
  testing::TempDir tmp;
  testing::FakeEnv env;
  env.vars["XDG_CONFIG_HOME"] = tmp.path();
  auto keys = std::make_shared<MemoryKeys>();
  keys->failLoad = true;
  AppOptions o;
  o.env = env.env();
  o.protector = keyStoreProtector(keys);
  o.openCrashLog = [](const std::string&, std::string_view) {};
  auto app = newApp(o).value();
  app->prefs.AppToken = "tok-123";
  app->prefs.Email = "a@x";
  // Saving succeeds although the token cannot be sealed; the token is dropped from the file and
  // never written in plain form.
  ASSERT_TRUE(app->savePrefs());
  std::string text = testing::readFile(app->prefsPath());
  EXPECT_EQ(text.find("app_token"), std::string::npos) << text;
  EXPECT_NE(text.find("a@x"), std::string::npos) << text;

  // Once the store answers again, the next save protects the token.
  keys->failLoad = false;
  // The token stayed in memory through the first save, so it can be sealed now without being set
  // again.
  ASSERT_TRUE(app->savePrefs());
  // The second app shares the folder and the key store, so it can open what the first one sealed.
  auto again = newApp(o).value();
  again->openSavedToken();
  EXPECT_EQ(again->prefs.AppToken, "tok-123");
}

}  // namespace
}  // namespace host
