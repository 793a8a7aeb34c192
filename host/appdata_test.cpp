/*
 * Checks how an app-data document is turned into a user and a node list, mostly with tables that
 * pair a piece of JSON with the expected records or error text. The tests start at the outside,
 * with error documents and wrapper keys, and go on to user fields, ordinary nodes, dedicated lines
 * and the order of the joined list. The last ones call the key walker and the scalar readers
 * directly, since the field results above rest on them. Rows share no state, and a loop prints the
 * row's text on failure so that the broken case can be found.
 */
#include "host/appdata.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>

namespace host {
namespace {

using namespace std::chrono;
using internal::json::Value;

// The sum is taken in milliseconds and only then cast to the clock's own unit, so at(1700000000,
// 250) lies a quarter of a second after at(1700000000).
backend::Time at(int64_t s, int64_t ms = 0) { return backend::Time(duration_cast<backend::Time::duration>(seconds(s) + milliseconds(ms))); }

// The latest second a time point holds: what an expiry beyond it reads as.
backend::Time last() { return backend::Time(duration_cast<backend::Time::duration>(duration_cast<seconds>(backend::Time::duration::max()))); }

// A failed parse marks the test as failed and hands back a default Value, so the caller never
// dereferences an empty result. ASSERT_TRUE cannot be used here, because it returns without a
// value and this function must return one.
Value parse(const std::string& text) {
  auto v = internal::json::Parse(text);
  EXPECT_TRUE(v) << text;
  return v ? *v : Value();
}

// Flattens a list to its names in list order, with "*" before a dedicated line: an ordinary "z"
// followed by a dedicated "b" gives {"z", "*b"}. One comparison then checks order and kind
// together.
std::vector<std::string> names(const std::vector<backend::Server>& list) {
  std::vector<std::string> out;
  for (const auto& s : list) out.push_back((s.Dedi ? "*" : "") + s.Name);
  return out;
}

// An "error" text is read like other texts, so it is trimmed and the number 5 becomes "5"; an
// empty one does not count and the document falls through to the general message. Valid JSON that
// is a list, a text or a number is still reported as "not JSON", while null is treated like an
// object without data.
TEST(AppData, DocumentsWithoutDataAreErrors) {
  std::string longText = R"({"x":")";
  for (int i = 0; i < 200; i++) longText += "节";
  longText += R"("})";
  // The opening {"x":" is 6 code points, and 114 more make 120. The limit counts code points, not
  // bytes: this cut is 6 + 114 * 3 = 348 bytes long, and a limit in bytes could split a character.
  std::string cut = R"({"x":")";
  for (int i = 0; i < 114; i++) cut += "节";  // 120 code points of the document

  // An empty err means that the document must be accepted. The row with "dediips":null relies on
  // this: the key's presence yields a list, though an empty one, even beside a "user" that is no
  // object.
  struct Case {
    std::string doc, err;
  } cases[] = {
      {R"({"error":"x"})", "x"},
      {R"({"error":" 未选择服务 "})", "未选择服务"},
      {R"({"error":5})", "5"},
      {R"({"error":""})", R"(no user or servers in {"error":""})"},
      {R"({"status":"fetching"})", "fetching"},
      {R"({"status":" fetching "})", "fetching"},
      {R"({"status":"ready"})", R"(no user or servers in {"status":"ready"})"},
      {"[1,2]", "not JSON: [1,2]"},
      {R"("text")", R"(not JSON: "text")"},
      {"7", "not JSON: 7"},
      {"{\"user\":", "not JSON: {\"user\":"},
      {"", "not JSON: "},
      {"null", "no user or servers in null"},
      {"{}", "no user or servers in {}"},
      {R"({"user":5,"dediips":null})", ""},  // the list alone is data
      {longText, "no user or servers in " + cut},
  };
  for (const auto& c : cases) {
    auto r = parseAppData(c.doc);
    if (c.err.empty()) {
      EXPECT_TRUE(r) << c.doc;
      continue;
    }
    // Must stop the test here, since the next line reads the error, which a successful result does
    // not have.
    ASSERT_FALSE(r) << c.doc;
    EXPECT_EQ(r.error().Text(), c.err) << c.doc;
  }
}

// The same "error" and "status" values that fail a document on their own are ignored once
// "servers" or "user" stands beside them. The first document also yields an empty list rather than
// an absent one, which tells the model to drop its nodes instead of keeping them.
TEST(AppData, ErrorAndStatusBesideOtherKeysAreOrdinaryData) {
  auto r = parseAppData(R"({"error":"x","servers":{}})");
  ASSERT_TRUE(r) << r.error().Text();
  EXPECT_FALSE(r->user);
  ASSERT_TRUE(r->servers);
  EXPECT_TRUE(r->servers->empty());

  r = parseAppData(R"({"status":"fetching","user":{"u":1}})");
  ASSERT_TRUE(r) << r.error().Text();
  ASSERT_TRUE(r->user);
  EXPECT_EQ(r->user->Used, 1);
  EXPECT_FALSE(r->servers);  // no list: the model keeps its nodes
}

// Four wrappers are opened in the third row, and the fourth row needs five and so finds nothing.
// The choice of a wrapper is final: with "data":{"x":1} first, the user inside "app_data" is not
// looked for. A "profile" key stops the unwrapping even when it is null, so the user under "data"
// stays unseen.
TEST(AppData, DataIsFoundInsideUpToFourWrappers) {
  struct Case {
    std::string doc;
    bool user, list;  // what is found
  } cases[] = {
      {R"({"user":{}})", true, false},
      {R"({"data":{"user":{}}})", true, false},
      {R"({"data":{"app_data":{"payload":{"data":{"user":{}}}}}})", true, false},
      {R"({"data":{"data":{"data":{"data":{"data":{"user":{}}}}}}})", false, false},
      {R"({"payload":{"servers":[]}})", false, true},
      // The first wrapper that holds an object is taken.
      {R"({"data":5,"app_data":{"vorn_user":{}}})", true, false},
      {R"({"data":{"x":1},"app_data":{"user":{}}})", false, false},
      // "dediips" alone does not stop the unwrapping; "servers" does, whatever it holds.
      {R"({"dediips":{"a":{}},"data":{"user":{}}})", true, false},
      {R"({"servers":null,"data":{"user":{}}})", false, true},
      {R"({"profile":null,"data":{"user":{}}})", false, false},
  };
  for (const auto& c : cases) {
    auto r = parseAppData(c.doc);
    if (!c.user && !c.list) {
      ASSERT_FALSE(r) << c.doc;
      // Only the start is compared; it is enough to tell a document without data from one that is
      // not JSON.
      EXPECT_TRUE(r.error().Text().starts_with("no user or servers in {")) << r.error().Text();
      continue;
    }
    ASSERT_TRUE(r) << c.doc << ": " << r.error().Text();
    EXPECT_EQ(r->user.has_value(), c.user) << c.doc;
    EXPECT_EQ(r->servers.has_value(), c.list) << c.doc;
  }
}

// Used is the sum of both counters, cut toward zero after adding: 12.5 + 3 = 15.5 gives 15, and
// -2.9 gives -2. The preferred spelling differs by field: "u" and "transfer_enable" win over their
// capitalised forms, but "ExpiredAt" wins over "expired_at", even as a null. An expiry above 1e11
// is taken as milliseconds, so 100000000500 is second 100000000 plus 500 ms.
TEST(AppData, UserFieldsUnderEverySpelling) {
  struct Case {
    std::string user;
    int64_t used, total;
    // Empty means no expiry: HasExpiry is false and ExpiredAt keeps its default value. Zero,
    // negative, null and NaN inputs end up here.
    std::optional<backend::Time> expiry;
  } cases[] = {
      {R"({"u":"12.5","d":3})", 15, 0, {}},
      {R"({"U":1,"D":"2","TransferEnable":"1e3"})", 3, 1000, {}},
      {R"({"u":1,"U":5,"transfer_enable":7,"TransferEnable":9})", 1, 7, {}},
      {R"({"u":true,"d":false,"transfer_enable":"abc"})", 1, 0, {}},
      {R"({"u":-2.9,"transfer_enable":10.9})", -2, 10, {}},
      {R"({"expired_at":1700000000})", 0, 0, at(1700000000)},
      {R"({"expired_at":1700000000000})", 0, 0, at(1700000000)},
      {R"({"expired_at":"1700000000.25"})", 0, 0, at(1700000000, 250)},
      {R"({"expired_at":1700000000250})", 0, 0, at(1700000000, 250)},
      // 1e11 is still seconds, and so far off that it reads as the last instant there is.
      {R"({"expired_at":100000000000})", 0, 0, last()},
      {R"({"expired_at":100000000500})", 0, 0, at(100000000, 500)},
      {R"({"ExpiredAt":1700000000,"expired_at":1600000000})", 0, 0, at(1700000000)},
      {R"({"ExpiredAt":null,"expired_at":1600000000})", 0, 0, {}},
      {R"({"expired_at":0})", 0, 0, {}},
      {R"({"expired_at":-5})", 0, 0, {}},
      {R"({"expired_at":null})", 0, 0, {}},
      {R"({"expired_at":"NaN"})", 0, 0, {}},
      // Out of range: saturated, never undefined.
      {R"({"u":1e400,"transfer_enable":-1e400})", std::numeric_limits<int64_t>::max(),
       std::numeric_limits<int64_t>::min(), {}},
      {R"({"u":"1e400","d":"-1e400"})", 0, 0, {}},  // infinity minus infinity is NaN: 0
      {R"({"u":9.3e18,"d":9.3e18})", std::numeric_limits<int64_t>::max(), 0, {}},
      {R"({"expired_at":1e300})", 0, 0, last()},
      {R"({"expired_at":"inf"})", 0, 0, last()},
  };
  for (const auto& c : cases) {
    auto r = parseAppData(R"({"user":)" + c.user + "}");
    ASSERT_TRUE(r) << c.user << ": " << r.error().Text();
    ASSERT_TRUE(r->user) << c.user;
    EXPECT_EQ(r->user->Used, c.used) << c.user;
    EXPECT_EQ(r->user->Total, c.total) << c.user;
    EXPECT_EQ(r->user->HasExpiry, c.expiry.has_value()) << c.user;
    EXPECT_EQ(r->user->ExpiredAt, c.expiry.value_or(backend::Time{})) << c.user;
  }
}

// The keys are tried in the order "user", "vorn_user", "profile", and the first one present is
// final. A null or a number under "user" therefore gives no user instead of falling back to
// "profile"; the "servers":[] in those rows keeps the document from being rejected as empty.
TEST(AppData, TheFirstPresentUserKeyDecides) {
  struct Case {
    std::string doc;
    std::optional<int64_t> used;
  } cases[] = {
      {R"({"user":{"u":1},"vorn_user":{"u":2},"profile":{"u":3}})", 1},
      {R"({"vorn_user":{"u":2},"profile":{"u":3}})", 2},
      {R"({"profile":{"u":3},"servers":[]})", 3},
      {R"({"user":null,"profile":{"u":3},"servers":[]})", {}},
      {R"({"user":5,"profile":{"u":3},"servers":[]})", {}},
      {R"({"User":{"u":1},"servers":[]})", {}},  // keys match exactly
  };
  for (const auto& c : cases) {
    auto r = parseAppData(c.doc);
    ASSERT_TRUE(r) << c.doc;
    ASSERT_EQ(r->user.has_value(), c.used.has_value()) << c.doc;
    if (c.used) {
      EXPECT_EQ(r->user->Used, *c.used) << c.doc;
    }
  }
}

// A node without a usable "name" takes its key in the object; in a list there is no key, so
// {"id":2} is dropped, as are elements that are not objects. The country code is looked up as
// "iso_code", "isoCode", "code", "country_code", and a null under an earlier key still hides the
// later ones. Tags are trimmed before repeats are removed, so " hk " and "hk" become one.
TEST(AppData, OrdinaryNodes) {
  struct Case {
    std::string servers;
    // Compared as whole records, so a field not named in a row must keep its default value.
    std::vector<backend::Server> want;
  } cases[] = {
      {R"({"香港 01":{"iso_code":"hk","id":3,"sort_order":"2","tags":["a"]}})",
       {{.ID = 3, .Name = "香港 01", .ISO = "hk", .SortOrder = 2, .Tags = {"a"}}}},
      {R"({"k":{"name":" Tokyo "}})", {{.Name = "Tokyo"}}},
      {R"({"k":{"name":""}})", {{.Name = "k"}}},
      {R"([{"name":"x"},{"id":2},5,null])", {{.Name = "x"}}},
      {R"({"a":5,"b":{},"c":[]})", {{.Name = "b"}}},
      {R"([{"name":"a","isoCode":"jp","code":"x"},{"name":"b","code":"us","country_code":"x"},{"name":"c","country_code":"de"}])",
       {{.Name = "a", .ISO = "jp"}, {.Name = "b", .ISO = "us"}, {.Name = "c", .ISO = "de"}}},
      {R"([{"name":"a","iso_code":null,"isoCode":"jp"}])", {{.Name = "a"}}},
      // Hidden: false, 0, "0" and a text that is no number; shown: null, true, NaN, absent.
      {R"([{"name":"f","show":false},{"name":"z","show":0},{"name":"s","show":"0"},{"name":"t","show":"abc"},
          {"name":"n","show":null},{"name":"y","show":true},{"name":"q","show":"NaN"},{"name":"a"},{"name":"o","show":" 1 "}])",
       {{.Name = "n"}, {.Name = "y"}, {.Name = "q"}, {.Name = "a"}, {.Name = "o"}}},
      {R"([{"name":"t","tags":[" hk ","hk",5,"",null,true,"jp"]},{"name":"u","tags":"hk"}])",
       {{.Name = "t", .Tags = {"hk", "5", "jp"}}, {.Name = "u"}}},
      {R"([{"name":"a","id":"abc","sort_order":3.9},{"name":"b","id":1e30,"sort_order":-3.9},{"name":"c","id":-1e30}])",
       {{.ID = 0, .Name = "a", .SortOrder = 3},
        {.ID = std::numeric_limits<int64_t>::max(), .Name = "b", .SortOrder = -3},
        {.ID = std::numeric_limits<int64_t>::min(), .Name = "c"}}},
      {R"({"n":{"name":30}})", {{.Name = "30"}}},
      {"null", {}},
      {"{}", {}},
      {R"("x")", {}},
  };
  for (const auto& c : cases) {
    auto r = parseAppData(R"({"servers":)" + c.servers + "}");
    ASSERT_TRUE(r) << c.servers << ": " << r.error().Text();
    // The list must exist even for null or a text under "servers": the key alone makes it an empty
    // list, not an absent one.
    ASSERT_TRUE(r->servers) << c.servers;
    EXPECT_EQ(*r->servers, c.want) << c.servers;
  }
}

TEST(AppData, DedicatedLines) {
  struct Case {
    std::string lines;
    std::vector<backend::Server> want;
  } cases[] = {
      {R"({"1.2.3.4":{"id":7,"service_id":"3","name":"东京专线","iso_code":"jp","city":" 东京 ","product_name":"独享 IP",
          "bandwidth":"100","expires_at":1700000000.9,"remaining_days":30}})",
       {{.Name = "东京专线", .ISO = "jp", .Dedi = true, .Expiry = "30", .ItemID = 7, .ServiceID = 3, .Bandwidth = 100,
         .City = "东京", .Product = "独享 IP", .ExpiresAt = at(1700000000)}}},
      {R"([{"name":"a","country":"us","expired_text":"已过期 ","remaining_days":3},{"name":"b","remaining_days":1.5}])",
       {{.Name = "a", .ISO = "us", .Dedi = true, .Expiry = "已过期"}, {.Name = "b", .Dedi = true, .Expiry = "1.5"}}},
      // Expired lines go: true, "1", and NaN; false, 0 and null stay.
      {R"([{"name":"t","is_expired":true},{"name":"o","is_expired":"1"},{"name":"n","is_expired":"NaN"},
          {"name":"f","is_expired":false},{"name":"z","is_expired":0},{"name":"u","is_expired":null}])",
       {{.Name = "f", .Dedi = true}, {.Name = "z", .Dedi = true}, {.Name = "u", .Dedi = true}}},
      // No millisecond reading for lines; unsigned ids never go negative; out of range saturates.
      {R"([{"name":"a","id":-5,"service_id":1e30,"expires_at":1700000000000},{"name":"b","expires_at":-1,"bandwidth":"x"}])",
       {{.Name = "a", .Dedi = true, .ItemID = 0, .ServiceID = std::numeric_limits<uint64_t>::max(), .ExpiresAt = last()},
        {.Name = "b", .Dedi = true}}},
      // A repeated key keeps its first place and its last value.
      {R"({"a":{"city":"x"},"b":{},"a":{"city":"y"}})", {{.Name = "a", .Dedi = true, .City = "y"}, {.Name = "b", .Dedi = true}}},
  };
  for (const auto& c : cases) {
    auto r = parseAppData(R"({"dediips":)" + c.lines + "}");
    ASSERT_TRUE(r) << c.lines << ": " << r.error().Text();
    ASSERT_TRUE(r->servers) << c.lines;
    EXPECT_EQ(*r->servers, c.want) << c.lines;
  }
}

// Nodes come first even where "dediips" precedes "servers" in the text. In the row with
// {"m":{},"c":{}} nested under "x", the first object names m and c; m is no line and is skipped, c
// leads, and the unnamed a and b follow sorted, giving c, a, b.
TEST(AppData, LinesFollowTheNodesInDocumentOrder) {
  struct Case {
    std::string doc;
    std::vector<std::string> want;  // dedicated lines marked with *
  } cases[] = {
      {R"({"dediips":{"b":{},"a":{},"c":{}},"servers":{"z":{},"y":{}}})", {"z", "y", "*b", "*a", "*c"}},
      {R"({"servers":[{"name":"n"}],"dediips":[{"name":"q"},{"name":"p"}]})", {"n", "*q", "*p"}},
      // The text's first "dediips" object gives the order; lines it does not name follow in byte order.
      {R"({"dediips":{"q":{}},"data":{"servers":{},"dediips":{"b":{},"c":{},"a":{}}}})", {"*a", "*b", "*c"}},
      {R"({"x":{"dediips":{"m":{}}},"dediips":{"b":{},"a":{}}})", {"*a", "*b"}},
      {R"({"x":[{"dediips":{"m":{},"c":{}}}],"dediips":{"b":{},"c":{},"a":{}}})", {"*c", "*a", "*b"}},
      // A "dediips" that holds no object is stepped over, its insides too.
      {R"({"x":{"dediips":[{"dediips":{"m":{}}}]},"y":{"dediips":null},"dediips":{"b":{},"a":{}}})", {"*b", "*a"}},
      // A repeated "dediips" key: its last value, ordered by the first one in the text.
      {R"({"dediips":{"b":{}},"dediips":{"c":{},"b":{},"a":{}}})", {"*b", "*a", "*c"}},
      // Names compared and recorded unescaped; texts holding brackets and quotes are only texts.
      {R"({"x":"}\"dediips\":{\"m\":{}}","d\u0065diips":{"\u00e9":{"city":"{["},"a":{}}})", {"*é", "*a"}},
      {R"({"dediips":{"é":{},"a":{}}})", {"*é", "*a"}},
  };
  for (const auto& c : cases) {
    auto r = parseAppData(c.doc);
    ASSERT_TRUE(r) << c.doc << ": " << r.error().Text();
    ASSERT_TRUE(r->servers) << c.doc;
    EXPECT_EQ(names(*r->servers), c.want) << c.doc;
  }
}

// A name counts as soon as it is read, before its value is complete, so {"b":{},"a":{"c": gives b
// and a. A mismatched bracket ends the walk at once, and a "dediips" object after it is not
// reached. The word "dediips" as a value is not taken for a member name.
TEST(AppData, ObjectKeysFromTheText) {
  using Keys = std::vector<std::string>;
  struct Case {
    std::string text;
    Keys want;
  } cases[] = {
      {R"({"dediips":{"b":1,"a":[{"x":"}"}],"b":{}}})", {"b", "a", "b"}},  // repeats included
      {R"([1,{"k":[{"dediips":{"q":true}}]}])", {"q"}},
      {R"({"a":"dediips","dediips":"x"})", {}},
      {R"({"dediips":{}})", {}},
      // Text that breaks off: the names read so far once the object is found, else none.
      {R"({"dediips":{"b":{},"a":{"c":)", {"b", "a"}},
      {R"({"x":{"y":[1,2}},"dediips":{"a":{}}})", {}},
      {R"({"x":"unterminated)", {}},
      {R"({{{{[[[[)", {}},
      {"", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(jsonObjectKeys(c.text, "dediips"), c.want) << c.text;

  // Cut anywhere, the text gives a leading part of the names, never more.
  std::string doc = R"({"x":[{"a":"}\"{"},-1.5e3,null],"dediips" : {"b":{},"\u00e9":{"c":"]"},"a":true}})";
  Keys all = {"b", "é", "a"};
  // The uncut text must give the full list first, since the loop below measures its shorter
  // results against it.
  ASSERT_EQ(jsonObjectKeys(doc, "dediips"), all);
  for (size_t n = 0; n < doc.size(); n++) {
    std::string cut = doc.substr(0, n);  // its own allocation, so a read past the end is caught
    Keys got = jsonObjectKeys(cut, "dediips");
    // The size check has to come first and stop the test: std::equal with three iterators reads as
    // many elements of all as got holds, and would run past its end if got were longer.
    ASSERT_LE(got.size(), all.size()) << cut;
    EXPECT_TRUE(std::equal(got.begin(), got.end(), all.begin())) << cut;
  }
}

// A number becomes text by its shortest digits, filled up with zeros, so 12345678901234567890
// reads as 12345678901234567000; infinity gives an empty text. For num the whole trimmed text must
// be a decimal number, so "0x10" and "1 2" give 0 rather than a leading part. Exponents too large
// for an integer type still work: a zero mantissa stays 0 and 1 goes to infinity.
TEST(AppData, ScalarReaders) {
  struct StrCase {
    std::string json, want;
  } strs[] = {
      {"30", "30"},
      {"1.5", "1.5"},
      {"-0.0", "-0"},
      {"1e21", "1000000000000000000000"},
      {"1e-7", "0.0000001"},
      {"12345678901234567890", "12345678901234567000"},
      {"1e400", ""},
      {R"(" x ")", "x"},
      {"\"\u3000x\u00a0\"", "x"},
      {"true", ""},
      {"null", ""},
      {"[1]", ""},
      {"{}", ""},
  };
  for (const auto& c : strs) {
    Value v = parse(c.json);
    EXPECT_EQ(str(&v), c.want) << c.json;
  }
  // A null pointer is what pick returns for a missing key, so its result can go straight into the
  // readers; here and in the num check below a missing field reads as empty or 0.
  EXPECT_EQ(str(nullptr), "");

  constexpr double inf = std::numeric_limits<double>::infinity();
  struct NumCase {
    std::string json;
    double want;  // NaN: a NaN
  } nums[] = {
      {"12.5", 12.5},
      {"-3", -3},
      {"1e400", inf},
      {"-1e400", -inf},
      {"1e-400", 0},
      {"true", 1},
      {"false", 0},
      {"null", 0},
      {"[]", 0},
      {"{}", 0},
      {R"("  12.5 ")", 12.5},
      {R"("+5")", 5},
      {R"(".5")", 0.5},
      {R"("5.")", 5},
      {R"("1e3")", 1000},
      {R"("1E+3")", 1000},
      {R"("Inf")", inf},
      {R"("-infinity")", -inf},
      {R"("NaN")", std::nan("")},
      {R"("1e400")", inf},
      {R"("-0.000e99999999999999999999")", 0},
      {R"("1e99999999999999999999")", inf},
      {R"("0.0000e-400")", 0},
      {R"("0x10")", 0},
      {R"("1,5")", 0},
      {R"("abc")", 0},
      {R"("")", 0},
      {R"("  ")", 0},
      {R"("1e")", 0},
      {R"("e5")", 0},
      {R"(".")", 0},
      {R"("+-1")", 0},
      {R"("1.2.3")", 0},
      {R"("1 2")", 0},
  };
  for (const auto& c : nums) {
    Value v = parse(c.json);
    double got = num(&v);
    // NaN is unequal even to itself, so EXPECT_EQ could never pass for that row. For the others
    // the comparison treats -0 and 0 as equal, so the sign of a zero is not checked.
    if (std::isnan(c.want))
      EXPECT_TRUE(std::isnan(got)) << c.json;
    else
      EXPECT_EQ(got, c.want) << c.json;
  }
  EXPECT_EQ(num(nullptr), 0);
}

}  // namespace
}  // namespace host
