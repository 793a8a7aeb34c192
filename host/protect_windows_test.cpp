// The Windows data protection (CryptProtectData) for real: the Wine prefix's user stands in for the
// signed-in Windows user.
#include <gtest/gtest.h>

#include "host/prefs.h"
#include "host/protect.h"
#include "internal/base64.h"
#include "internal/json.h"

namespace host {
namespace {

TEST(ProtectWindows, RoundTripOfAnyBytes) {
  std::string binary;
  // Covers each byte value once, including zero and those that are not valid UTF-8.
  for (int i = 0; i < 256; i++) binary.push_back(static_cast<char>(i));
  const char withZero[] = "密码 \0 after a zero byte";
  // The explicit length keeps the text after the zero byte; built from the pointer alone, the
  // string would end there. The 1 taken off is the closing zero of the literal.
  for (const std::string& plain : {std::string("tok-123"), std::string(), binary, std::string(100000, 'z'),
                                   std::string(withZero, sizeof withZero - 1)}) {
    auto sealed = protect(plain);
    ASSERT_TRUE(sealed) << sealed.error().Text();
    // An empty text is found at position 0 of any string, so this check would fail for it.
    if (!plain.empty()) {
      EXPECT_EQ(sealed->find(plain), std::string::npos);
    }
    auto back = unprotect(*sealed);
    ASSERT_TRUE(back) << back.error().Text();
    EXPECT_EQ(*back, plain);
    // The protector as newApp gets it opens the same data.
    EXPECT_EQ(systemProtector().unprotect(*sealed).value(), plain);
  }
}

TEST(ProtectWindows, AlteredOrForeignDataDoesNotOpen) {
  std::string sealed = protect("tok-123").value();
  struct Case {
    const char* name;
    std::string data;
  } cases[] = {
      {"last byte flipped", sealed.substr(0, sealed.size() - 1) + static_cast<char>(sealed.back() ^ 1)},
      {"cut short", sealed.substr(0, sealed.size() / 2)},
      {"plain text", "tok-123"},
      {"empty", ""},
  };
  for (const auto& c : cases) {
    auto r = unprotect(c.data);
    ASSERT_FALSE(r) << c.name;
    // Searching backwards from position 0 can match only at the start, so this is a prefix check.
    EXPECT_EQ(r.error().Text().rfind("CryptUnprotectData: error ", 0), 0u) << r.error().Text();
  }
}

TEST(ProtectWindows, PrefsKeepTheTokenProtectedInTheFile) {
  Prefs p;
  p.Email = "a@x";
  p.AppToken = "tok-secret-123";
  std::string text = encodePrefs(p, systemProtector());
  EXPECT_EQ(text.find("tok-secret-123"), std::string::npos) << text;
  auto doc = internal::json::Parse(text);
  ASSERT_TRUE(doc);
  ASSERT_TRUE(doc->Find("app_token"));
  // The sealed bytes are binary, so the JSON holds them as base64; both layers are undone by hand
  // here, without decodePrefs.
  auto sealed = internal::Base64Decode(doc->Find("app_token")->Text());
  ASSERT_TRUE(sealed);
  EXPECT_EQ(unprotect(*sealed).value(), "tok-secret-123");

  std::optional<internal::Error> failure;
  Prefs back = decodePrefs(text, systemProtector(), &failure);
  EXPECT_FALSE(failure);
  // Comparing the whole record shows that the token came back opened and that the other fields
  // survived too.
  EXPECT_EQ(back, p);
}

}  // namespace
}  // namespace host
