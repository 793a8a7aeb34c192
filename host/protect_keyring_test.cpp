// Runs under with_keyring.sh: "Keyring" cases with a private unlocked gnome-keyring, "NoSecretService"
// cases with no session bus at all.
#include <gtest/gtest.h>

#include <thread>

#include "host/app.h"
#include "host/protect.h"
#include "host/testutil.h"
#include "internal/base64.h"
#include "internal/json.h"

namespace host {
namespace {

std::shared_ptr<App> openApp(const testing::FakeEnv& env) {
  AppOptions o;
  o.env = env.env();
  o.openCrashLog = [](const std::string&, std::string_view) {};
  auto app = newApp(o);
  EXPECT_TRUE(app) << (app ? "" : app.error().Text());
  return app ? *app : nullptr;
}

TEST(Keyring, TheKeyIsMadeOnceInTheSecretServiceAndOpensWhatItSealed) {
  auto before = secretServiceKeys()->load();
  ASSERT_TRUE(before) << before.error().Text();
  EXPECT_FALSE(*before);  // a fresh keyring holds no key yet

  auto sealed = protect("tok-123");
  ASSERT_TRUE(sealed) << sealed.error().Text();
  auto key = secretServiceKeys()->load();
  ASSERT_TRUE(key && *key);
  EXPECT_EQ((*key)->size(), 32u);

  // Another protector, as in the next run of the program, finds the same key.
  auto plain = systemProtector().unprotect(*sealed);
  ASSERT_TRUE(plain) << plain.error().Text();
  EXPECT_EQ(*plain, "tok-123");
  ASSERT_TRUE(protect("tok-456"));
  EXPECT_EQ(secretServiceKeys()->load().value(), *key);
}

TEST(Keyring, PrefsKeepTheTokenProtectedAcrossRuns) {
  testing::TempDir tmp;
  testing::FakeEnv env;
  env.vars["XDG_CONFIG_HOME"] = tmp.path();
  auto app = openApp(env);
  ASSERT_TRUE(app);
  app->prefs.AppToken = "tok-secret-123";
  ASSERT_TRUE(app->savePrefs());
  std::string text = testing::readFile(app->prefsPath());
  EXPECT_EQ(text.find("tok-secret-123"), std::string::npos) << text;
  auto doc = internal::json::Parse(text);
  ASSERT_TRUE(doc);
  ASSERT_TRUE(doc->Find("app_token"));
  EXPECT_TRUE(internal::Base64Decode(doc->Find("app_token")->Text()));

  auto next = openApp(env);
  ASSERT_TRUE(next);
  next->openSavedToken();  // the start-up's task opens it
  EXPECT_EQ(next->prefs.AppToken, "tok-secret-123");
}

// A save before the start-up has opened the token writes the file's token as it was; the open,
// on a thread of its own, then finds it.
TEST(Keyring, ASaveBeforeTheTokenIsOpenedKeepsItSealedAsItWas) {
  testing::TempDir tmp;
  testing::FakeEnv env;
  env.vars["XDG_CONFIG_HOME"] = tmp.path();
  auto first = openApp(env);
  ASSERT_TRUE(first);
  first->prefs.AppToken = "tok-late-7";
  ASSERT_TRUE(first->savePrefs());
  std::string stored(internal::json::Parse(testing::readFile(first->prefsPath()))->Find("app_token")->Text());

  auto next = openApp(env);
  ASSERT_TRUE(next);
  EXPECT_EQ(next->prefs.AppToken, "");  // not opened yet
  next->prefs.Email = "a@x";
  ASSERT_TRUE(next->savePrefs());
  auto doc = internal::json::Parse(testing::readFile(next->prefsPath()));
  ASSERT_TRUE(doc && doc->Find("app_token"));
  EXPECT_EQ(doc->Find("app_token")->Text(), stored);
  std::thread([&] { next->openSavedToken(); }).join();
  EXPECT_EQ(next->prefs.AppToken, "tok-late-7");
}

TEST(NoSecretService, ProtectingFailsAndTheTokenIsLeftOut) {
  EXPECT_FALSE(protect("tok-123"));
  EXPECT_FALSE(unprotect(std::string(40, 'x')));

  testing::TempDir tmp;
  testing::FakeEnv env;
  env.vars["XDG_CONFIG_HOME"] = tmp.path();
  auto app = openApp(env);
  ASSERT_TRUE(app);
  app->prefs.AppToken = "tok-123";
  app->prefs.Email = "a@x";
  ASSERT_TRUE(app->savePrefs());
  std::string text = testing::readFile(app->prefsPath());
  EXPECT_EQ(text.find("app_token"), std::string::npos) << text;
  EXPECT_EQ(text.find("tok-123"), std::string::npos) << text;
}

}  // namespace
}  // namespace host
