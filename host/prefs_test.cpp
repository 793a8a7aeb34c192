/*
 * Checks the text of the preferences file against exact JSON and reads it back, with protectors
 * from the test utilities in place of the system's. The writing cases fix the key order, the
 * indentation and which values are left out; the reading cases pass small documents through decode
 * and look at the record, the reported failure or both. The fake protector's sealed form is
 * "sealed:" followed by the plain text, so expected tokens can be worked out by hand. fullPrefs is
 * shared by the round trip and the case where protecting fails.
 */
#include "host/prefs.h"

#include <gtest/gtest.h>

#include "host/testutil.h"
#include "internal/base64.h"

namespace host {
namespace {

using testing::failingProtector;
using testing::fakeProtector;

// Goes through the overload that also opens the token; failure defaults to nullptr for cases that
// look only at the record.
Prefs decode(std::string_view text, std::optional<internal::Error>* failure = nullptr) {
  return decodePrefs(text, fakeProtector(), failure);
}

TEST(PrefsFile, EmptyPrefsWriteOnlyTheRuleObjects) {
  // Even empty rule objects are written, and no line break follows the closing brace.
  EXPECT_EQ(encodePrefs(Prefs{}, fakeProtector()), "{\n  \"rules\": {},\n  \"imported_rules\": {}\n}");
}

// Every field differs from its default, so one forgotten by the writer or the reader makes the
// round trip fail. A field added to Prefs needs a value here as well.
Prefs fullPrefs() {
  Prefs p;
  p.Email = "Li.Wei@example.com";
  p.AppToken = "tok-123";
  p.Service = Service{42, "Active", "年付套餐", "2026-12-31"};
  p.Kind = "tunnel";
  p.Mode = "global";
  p.AllowIPv6 = true;
  p.HideTray = true;
  p.AutoConnect = true;
  p.ProxyPort = 7890;
  p.Selected = "香港 01";
  p.Rules.DirectDomains = {"example.cn"};
  p.Rules.ProxyIPs = {"10.0.0.0/8", "fd00::/8"};
  p.ImportedRules.ProxyDomains = {"google.com"};
  p.ImportedRules.DirectIPs = {"192.168.0.0/16"};
  p.ImportedFrom = "clash.yaml";
  p.Look = "dark";
  // False rather than true, which shows that an optional is written for being set and not for
  // being true.
  p.Pinned = false;
  p.Favorites = {"香港 01", "日本 02"};
  p.RememberPassword = true;
  p.Password = "c2VhbGVk";
  p.NoticeSeen = 17;
  p.PortWarnOff = "2026-01-31";
  p.NoticeOff = "2026-02-01";
  // Listed out of order; the map sorts by key, so "aa-line" comes first in the text.
  p.DediNames = {{"zz-line", "家里"}, {"aa-line", "公司"}};
  p.ResumeConnection = true;
  return p;
}

TEST(PrefsFile, FullPrefsWriteEveryKeyInOrder) {
  std::string token = internal::Base64Encode("sealed:tok-123");
  std::string want = R"({
  "email": "Li.Wei@example.com",
  "app_token": ")" + token + R"(",
  "service": {
    "id": 42,
    "status": "Active",
    "service_name": "年付套餐",
    "next_due_date": "2026-12-31"
  },
  "kind": "tunnel",
  "mode": "global",
  "allow_ipv6": true,
  "hide_tray": true,
  "auto_connect": true,
  "proxy_port": 7890,
  "selected": "香港 01",
  "rules": {
    "directDomains": [
      "example.cn"
    ],
    "proxyIPs": [
      "10.0.0.0/8",
      "fd00::/8"
    ]
  },
  "imported_rules": {
    "proxyDomains": [
      "google.com"
    ],
    "directIPs": [
      "192.168.0.0/16"
    ]
  },
  "imported_from": "clash.yaml",
  "look": "dark",
  "pinned": false,
  "favorites": [
    "香港 01",
    "日本 02"
  ],
  "remember_password": true,
  "password": "c2VhbGVk",
  "notice_seen": 17,
  "port_warn_off": "2026-01-31",
  "notice_off": "2026-02-01",
  "dedi_names": {
    "aa-line": "公司",
    "zz-line": "家里"
  },
  "resume_connection": true
})";
  std::string text = encodePrefs(fullPrefs(), fakeProtector());
  EXPECT_EQ(text, want);

  std::optional<internal::Error> failure;
  EXPECT_EQ(decode(text, &failure), fullPrefs());
  EXPECT_FALSE(failure);
}

TEST(PrefsFile, ServiceIsWrittenWithAllFourKeys) {
  Prefs p;
  // A default service is present though its values are empty, so the file can tell it from no
  // service at all.
  p.Service = Service{};
  EXPECT_EQ(encodePrefs(p, fakeProtector()),
            "{\n  \"service\": {\n    \"id\": 0,\n    \"status\": \"\",\n    \"service_name\": \"\",\n"
            "    \"next_due_date\": \"\"\n  },\n  \"rules\": {},\n  \"imported_rules\": {}\n}");
}

TEST(PrefsFile, OptionalBooleansAreWrittenOnceSet) {
  struct Case {
    std::optional<bool> value;
    const char* written;  // nullptr: left out
  } cases[] = {{std::nullopt, nullptr}, {true, "true"}, {false, "false"}};
  for (const auto& c : cases) {
    Prefs p;
    p.Pinned = c.value;
    p.RememberPassword = c.value;
    std::string text = encodePrefs(p, fakeProtector());
    // For an unset optional the key name must not appear anywhere in the text; otherwise key and
    // value are matched together.
    for (const char* key : {"pinned", "remember_password"}) {
      std::string line = internal::Sprintf("\"%s\": %s", key, c.written ? c.written : "");
      if (c.written)
        EXPECT_NE(text.find(line), std::string::npos) << text;
      else
        EXPECT_EQ(text.find(key), std::string::npos) << text;
    }
    Prefs back = decode(text);
    EXPECT_EQ(back.Pinned, c.value);
    EXPECT_EQ(back.RememberPassword, c.value);
  }
  // null empties an optional boolean.
  Prefs p = decode(R"({"pinned": null, "remember_password": null})");
  EXPECT_FALSE(p.Pinned);
  EXPECT_FALSE(p.RememberPassword);
}

TEST(PrefsFile, KindAndModeAreNormalisedAfterReading) {
  struct Case {
    const char* json;
    const char* kind;
    const char* mode;
  } cases[] = {
      {R"({})", "proxy", "rule"},
      {R"({"kind": "port", "mode": "global"})", "port", "global"},
      {R"({"kind": "tunnel"})", "tunnel", "rule"},
      {R"({"kind": "both", "mode": ""})", "both", "rule"},
      {R"({"kind": "Tunnel", "mode": "rule"})", "proxy", "rule"},
      {R"({"kind": "socks", "mode": "direct"})", "proxy", "direct"},  // only an empty mode is replaced
      {R"({"kind": ""})", "proxy", "rule"},
  };
  for (const auto& c : cases) {
    Prefs p = decode(c.json);
    // decode does not normalise, so a caller has to run this step itself after reading.
    normalizePrefs(p);
    EXPECT_EQ(p.Kind, c.kind) << c.json;
    EXPECT_EQ(p.Mode, c.mode) << c.json;
  }
}

// Unknown keys are skipped without a failure, and the case rule reaches into nested objects:
// DIRECTDOMAINS inside Rules fills DirectDomains.
TEST(PrefsFile, ReadingMatchesKeysExactlyThenIgnoringCase) {
  std::optional<internal::Error> failure;
  Prefs p = decode(R"({"EMAIL": "upper@x", "Kind": "both", "Proxy_Port": 1080, "Rules": {"DIRECTDOMAINS": ["a.cn"]},
                       "unknown": [1, 2], "look": "light", "LOOK": "dark"})",
                   &failure);
  EXPECT_FALSE(failure);
  EXPECT_EQ(p.Email, "upper@x");
  EXPECT_EQ(p.Kind, "both");
  EXPECT_EQ(p.ProxyPort, 1080);
  EXPECT_EQ(p.Rules.DirectDomains, std::vector<std::string>{"a.cn"});
  EXPECT_EQ(p.Look, "light");  // the exact key wins over a case-insensitive one
}

TEST(PrefsFile, NullEmptiesListsMapsAndOptionalsButLeavesPlainFields) {
  std::optional<internal::Error> failure;
  Prefs p = decode(R"({"email": null, "proxy_port": null, "favorites": null, "dedi_names": null,
                       "service": null, "rules": {"proxyDomains": null}, "hide_tray": null})",
                   &failure);
  EXPECT_FALSE(failure);
  // Comparing with a default record covers every field at once, so a null that set anything would
  // show.
  EXPECT_EQ(p, Prefs{});
  // A null inside a list is an empty text, as for a plain field.
  EXPECT_EQ(decode(R"({"favorites": ["a", null]})").Favorites, (std::vector<std::string>{"a", ""}));
}

// Each document has one bad value between a good email and a good selected, which shows that
// reading goes on after the failure. The port cases cover text, a fraction and 99999999999, which
// is beyond 2147483647, the largest 32-bit int.
TEST(PrefsFile, AValueOfTheWrongKindKeepsItsFieldAndIsReported) {
  struct Case {
    const char* json;
  } cases[] = {
      {R"({"email": "a@x", "proxy_port": "7890", "selected": "n1"})"},
      {R"({"email": "a@x", "proxy_port": 7890.5, "selected": "n1"})"},
      {R"({"email": "a@x", "proxy_port": 99999999999, "selected": "n1"})"},
      {R"({"email": "a@x", "pinned": "yes", "selected": "n1"})"},
      {R"({"email": "a@x", "favorites": ["n1", 2], "selected": "n1"})"},
      {R"({"email": "a@x", "dedi_names": {"n1": 1}, "selected": "n1"})"},
      {R"({"email": "a@x", "rules": [], "selected": "n1"})"},
      {R"({"email": "a@x", "rules": {"directIPs": "1.1.1.1"}, "selected": "n1"})"},
      {R"({"email": "a@x", "service": {"id": "42", "status": "Active"}, "selected": "n1"})"},
  };
  for (const auto& c : cases) {
    std::optional<internal::Error> failure;
    Prefs p = decode(c.json, &failure);
    EXPECT_TRUE(failure) << c.json;
    EXPECT_EQ(p.Email, "a@x") << c.json;
    EXPECT_EQ(p.Selected, "n1") << c.json;
    EXPECT_EQ(p.ProxyPort, 0) << c.json;
    EXPECT_FALSE(p.Pinned) << c.json;
    // A list with one bad element is dropped whole: ["n1", 2] does not leave "n1" behind.
    EXPECT_TRUE(p.Favorites.empty()) << c.json;
    EXPECT_TRUE(p.DediNames.empty()) << c.json;
    EXPECT_TRUE(p.Rules.Empty()) << c.json;
  }
  Prefs p = decode(R"({"service": {"id": "42", "status": "Active"}})");
  ASSERT_TRUE(p.Service);
  EXPECT_EQ(p.Service->ID, 0);
  EXPECT_EQ(p.Service->Status, "Active");
}

// Every text field, top level and inside "service", given a number or another kind that is no text:
// the field keeps its zero, the failure names the key, and the fields around it are still read.
TEST(PrefsFile, ATextFieldHoldingANumberKeepsItsFieldAndIsReported) {
  // Pointers to members let one loop check ten fields; with three more in the service and eight
  // wrong values, that makes 104 documents.
  struct Field {
    const char* key;
    std::string Prefs::*field;
  } fields[] = {
      {"email", &Prefs::Email},
      {"kind", &Prefs::Kind},
      {"mode", &Prefs::Mode},
      {"selected", &Prefs::Selected},
      {"imported_from", &Prefs::ImportedFrom},
      {"look", &Prefs::Look},
      {"password", &Prefs::Password},
      {"port_warn_off", &Prefs::PortWarnOff},
      {"notice_off", &Prefs::NoticeOff},
      {"app_token", &Prefs::AppToken},
  };
  struct ServiceField {
    const char* key;
    std::string Service::*field;
  } serviceFields[] = {
      {"status", &Service::Status},
      {"service_name", &Service::Name},
      {"next_due_date", &Service::NextDueDate},
  };
  const char* wrongKinds[] = {"5", "1", "0", "-3", "7890.5", "true", "[\"a\"]", "{\"a\": \"b\"}"};
  for (const char* value : wrongKinds) {
    for (const auto& f : fields) {
      // %q quotes the key while %s pastes the value as raw JSON, so 5 arrives as a number and not
      // as the text "5".
      std::string json = internal::Sprintf(R"({"hide_tray": true, %q: %s, "notice_seen": 3})", f.key, value);
      SCOPED_TRACE(json);
      std::optional<internal::Error> failure;
      Prefs p = decode(json, &failure);
      EXPECT_TRUE(failure);
      // EXPECT_TRUE does not stop the test, so the optional is checked again before it is read.
      if (failure) {
        EXPECT_NE(failure->Text().find(f.key), std::string::npos) << failure->Text();
      }
      EXPECT_EQ(p.*(f.field), "");
      // One good field stands before the bad one and one after it, so both sides are covered.
      EXPECT_TRUE(p.HideTray);
      EXPECT_EQ(p.NoticeSeen, 3);
    }
    for (const auto& f : serviceFields) {
      std::string json =
          internal::Sprintf(R"({"service": {"id": 42, %q: %s}, "selected": "n1"})", f.key, value);
      SCOPED_TRACE(json);
      std::optional<internal::Error> failure;
      Prefs p = decode(json, &failure);
      EXPECT_TRUE(failure);
      if (failure) {
        EXPECT_NE(failure->Text().find(f.key), std::string::npos) << failure->Text();
      }
      ASSERT_TRUE(p.Service);
      EXPECT_EQ((*p.Service).*(f.field), "");
      EXPECT_EQ(p.Service->ID, 42);
      EXPECT_EQ(p.Selected, "n1");
    }
  }
  // A key matched without regard to case follows the same rule.
  std::optional<internal::Error> failure;
  EXPECT_EQ(decode(R"({"EMAIL": 5})", &failure).Email, "");
  EXPECT_TRUE(failure);
}

// Broken JSON, such as an unclosed brace or a trailing comma, and valid JSON of another type both
// give the default record and a failure.
TEST(PrefsFile, TextThatIsNoObjectDecodesToNothing) {
  for (const char* text : {"", "{", "{\"email\": \"a\",}", "[]", "\"prefs\"", "42"}) {
    std::optional<internal::Error> failure;
    EXPECT_EQ(decode(text, &failure), Prefs{}) << text;
    EXPECT_TRUE(failure) << text;
  }
  std::optional<internal::Error> failure;
  // null is the exception: it also gives the default record, but without a failure.
  EXPECT_EQ(decode("null", &failure), Prefs{});
  EXPECT_FALSE(failure);
}

// The third case decodes as Base64 but the protector refuses it, so the stored text itself is the
// token.
TEST(PrefsFile, TokenIsReadProtectedOrAsPlainTextFromOlderFiles) {
  struct Case {
    std::string stored, token;
  } cases[] = {
      {internal::Base64Encode("sealed:tok-1"), "tok-1"},
      {"tok-plain.abc", "tok-plain.abc"},                         // no Base64
      {internal::Base64Encode("not ours"), internal::Base64Encode("not ours")},  // Base64, does not unprotect
      {"", ""},
  };
  for (const auto& c : cases) {
    Prefs p = decode(internal::Sprintf(R"({"app_token": %q})", c.stored));
    EXPECT_EQ(p.AppToken, c.token) << c.stored;
  }
  // Whatever it was read from, the token is written protected.
  Prefs p = decode(R"({"app_token": "tok-plain.abc"})");
  // One read and one write are enough to move a plain token into protected form; the clear text
  // must be gone afterwards.
  std::string text = encodePrefs(p, fakeProtector());
  EXPECT_NE(text.find(internal::Base64Encode("sealed:tok-plain.abc")), std::string::npos) << text;
  EXPECT_EQ(text.find("tok-plain.abc"), std::string::npos) << text;
}

TEST(PrefsFile, FailedProtectionLeavesTheTokenOut) {
  Prefs p = fullPrefs();
  std::string text = encodePrefs(p, failingProtector());
  EXPECT_EQ(text.find("app_token"), std::string::npos) << text;
  EXPECT_EQ(text.find("tok-123"), std::string::npos) << text;
  Prefs back = decode(text);
  EXPECT_EQ(back.AppToken, "");
  // With the token put back the records must match, which shows that a failed protect costs
  // nothing but the token.
  back.AppToken = p.AppToken;
  EXPECT_EQ(back, p);
}

}  // namespace
}  // namespace host
