#include "internal/json.h"

#include <gtest/gtest.h>

#include <functional>
#include <thread>
#include <utility>
#include <vector>

namespace internal::json {
namespace {

TEST(Json, RoundTripKeepsOrderAndText) {
  std::string text = R"({"b":1,"a":[true,null,"x\n\u4e2d"],"n":-0.5,"big":18446744073709551615,"e":{}})";
  auto v = Parse(text);
  ASSERT_TRUE(v) << v.error().Text();
  EXPECT_EQ(Write(*v), R"({"b":1,"a":[true,null,"x\n中"],"n":-0.5,"big":18446744073709551615,"e":{}})");
  EXPECT_EQ(v->Find("big")->Uint(), 18446744073709551615u);
  EXPECT_FALSE(v->Find("big")->Int());
  EXPECT_EQ(v->Find("n")->Double(), -0.5);
}

TEST(Json, IntegersAreReadExactly) {
  struct Case {
    const char* text;
    std::optional<int64_t> i;
  } cases[] = {{"7", 7}, {"-9223372036854775808", INT64_MIN}, {"1.0", std::nullopt},
               {"1e2", std::nullopt}, {"9223372036854775808", std::nullopt}};
  for (const auto& c : cases) {
    auto v = Parse(c.text);
    ASSERT_TRUE(v) << c.text;
    EXPECT_EQ(v->Int(), c.i) << c.text;
  }
  EXPECT_FALSE(Parse("1e999")->Double());  // out of range is not a number we can use
}

TEST(Json, FindFallsBackToCaseInsensitive) {
  auto v = Parse(R"({"Email":"a","email":"b","KIND":"tun"})");
  ASSERT_TRUE(v);
  EXPECT_EQ(v->Find("email")->Text(), "b");
  EXPECT_EQ(v->Find("kind")->Text(), "tun");
  EXPECT_EQ(v->Find("none"), nullptr);
}

TEST(Json, BadInputIsAnError) {
  for (const char* bad : {"", "{", "[1,]", "{\"a\" 1}", "tru", "01", "\"\x01\"", "{\"a\":1}x", "\"\\q\"", "-"}) {
    auto v = Parse(bad);
    EXPECT_FALSE(v) << bad;
  }
  std::string deep(100000, '[');
  EXPECT_FALSE(Parse(deep));  // no stack overflow
}

TEST(Json, StringsEscapeAndRepair) {
  EXPECT_EQ(QuoteString("a\"b\\\x01\t"), R"("a\"b\\\u0001\t")");
  EXPECT_EQ(QuoteString("\xff"), R"("\ufffd")");
  EXPECT_EQ(Parse(R"("\ud83d\ude00")")->Text(), "😀");
  EXPECT_EQ(Parse(R"("\ud83d")")->Text(), "\xef\xbf\xbd");
}

TEST(Json, IndentedLayout) {
  Value o = Value::Object();
  o.Set("a", 1);
  o.Set("l", Value::Array()).Push("x");
  o.Set("e", Value::Object());
  EXPECT_EQ(Write(o, 2), "{\n  \"a\": 1,\n  \"l\": [\n    \"x\"\n  ],\n  \"e\": {}\n}");
}

}  // namespace
}  // namespace internal::json

namespace internal::json {
namespace {

TEST(Json, RepeatedKeysLaterWinsInLargeObjects) {
  std::string text = "{";
  for (int i = 0; i < 40; i++) text += "\"k" + std::to_string(i) + "\":" + std::to_string(i) + ",";
  text += "\"k3\":\"again\",\"k39\":null}";
  auto v = Parse(text);
  ASSERT_TRUE(v);
  EXPECT_EQ(v->Size(), 40u);
  EXPECT_EQ(v->Find("k3")->Text(), "again");
  EXPECT_TRUE(v->Find("k39")->IsNull());
  EXPECT_EQ(v->Members()[3].first, "k3");  // keeps its first position
}

}  // namespace
}  // namespace internal::json

namespace internal::json {
namespace {

TEST(Json, AByteBudgetBoundsTheDocument) {
  std::string many = "[";
  for (int i = 0; i < 10000; i++) many += "0,";
  many += "0]";
  std::string oneBig = "{\"pad\":\"" + std::string(100000, 'x') + "\"}";
  struct Case {
    std::string text;
    size_t budget;
    bool fits;
  } cases[] = {
      {many, 0, true},                          // no budget: as Parse
      // The array and its 10001 numbers, each with its one digit; a byte less does not fit.
      {many, 10002 * sizeof(Value) + 10001, true},
      {many, 10002 * sizeof(Value) + 10000, false},
      {many, 64 << 10, false},
      {oneBig, 64 << 10, false},  // a long text counts by its bytes
      {oneBig, 256 << 10, true},
      {R"({"a":{"b":[1,"x"]}})", 1 << 10, true},
  };
  for (const auto& c : cases) {
    auto v = Parse(c.text, ParseOptions{c.budget});
    EXPECT_EQ(v.has_value(), c.fits) << c.text.substr(0, 40) << " budget " << c.budget;
    if (v) {
      EXPECT_EQ(*v, *Parse(c.text));
    } else {
      EXPECT_TRUE(Is(v.error(), ErrTooLarge));
      EXPECT_EQ(v.error().Text(), "JSON document too large");
    }
  }
  // Syntax errors keep their own text under a budget.
  EXPECT_EQ(Parse("[1,]", ParseOptions{1 << 10}).error().Text(), Parse("[1,]").error().Text());
}

}  // namespace
}  // namespace internal::json

namespace internal::json {
namespace {

// Texts of up to 14 bytes live inside the value, longer ones in a block of their own: both sides of
// that line, for strings, keys and numbers.
TEST(Json, TextsEitherSideOfTheInlineLimit) {
  for (size_t n : {0, 1, 14, 15, 300}) {
    std::string s(n, 'k');
    std::string text = "{\"" + s + "\":[\"" + s + "\",\"" + s + "\\n\"]}";
    auto v = Parse(text);
    ASSERT_TRUE(v) << n;
    ASSERT_EQ(v->Size(), 1u);
    EXPECT_EQ(v->Members()[0].first, s);
    const Value* list = v->Find(s);
    ASSERT_TRUE(list) << n;
    EXPECT_EQ(list->Items()[0].Text(), s);
    EXPECT_EQ(list->Items()[1].Text(), s + "\n");
    EXPECT_EQ(Write(*v), text);
    Value copy = *v;
    EXPECT_EQ(copy, *v);
  }
  struct Case {
    const char* text;
    std::optional<int64_t> i;
    std::optional<uint64_t> u;
  } numbers[] = {{"12345678901234", 12345678901234, 12345678901234u},           // 14 digits, inline
                 {"-1234567890123456789", -1234567890123456789, std::nullopt},  // on the heap
                 {"12345678901234567890", std::nullopt, 12345678901234567890u},
                 {"1234567890123456789012.0", std::nullopt, std::nullopt}};
  for (const auto& c : numbers) {
    auto v = Parse(c.text);
    ASSERT_TRUE(v) << c.text;
    EXPECT_EQ(v->Text(), c.text);
    EXPECT_EQ(v->Int(), c.i) << c.text;
    EXPECT_EQ(v->Uint(), c.u) << c.text;
    EXPECT_EQ(Write(*v), c.text);
  }
}

TEST(Json, BuiltValuesCopyMoveAndNest) {
  Value o = Value::Object();
  o.Members().emplace_back("first", Value("a text longer than fourteen bytes"));
  o.Set("list", Value::Array()).Push(7);
  o.Set("first", Value(std::string(40, 'z')));  // replaces in place
  EXPECT_EQ(Write(o), R"({"first":")" + std::string(40, 'z') + R"(","list":[7]})");

  Value copy = o;
  Value moved = std::move(copy);
  EXPECT_TRUE(copy.IsNull());
  EXPECT_EQ(moved, o);

  // A value may take one of its own members.
  moved = std::move(moved.Members()[0].second);
  EXPECT_EQ(moved.Text(), std::string(40, 'z'));
  Value list = *o.Find("list");
  list = list.Items()[0];
  EXPECT_EQ(list.Int(), 7);

  // Another type has no elements or members, and adding to them changes nothing.
  Value text("x");
  text.Items().push_back(1);
  text.Members().emplace_back("k", 1);
  EXPECT_TRUE(text.Items().empty());
  EXPECT_TRUE(text.Members().empty());
  EXPECT_EQ(text.Size(), 0u);
  EXPECT_EQ(Write(text), R"("x")");
}

}  // namespace
}  // namespace internal::json

namespace internal::json {
namespace {

// A parsed document's blocks are shared by its values: parts taken or changed through the non-const
// accessors must stay whole after the rest of the document is gone (run under ASan for the frees).
TEST(Json, PartsOfAParsedDocumentOutliveIt) {
  const std::string longText(40, 'x');
  const std::string text = R"({"list":[1,")" + longText + R"(",{"k":")" + longText + R"("}],"obj":{"a":")" + longText +
                           R"(","b":[true]},"dup":[")" + longText + R"("],"dup":{")" + longText + R"(":[")" + longText +
                           R"("]},"last":")" + longText + R"("})";
  struct Case {
    const char* name;
    std::function<Value(Value&)> take;
    std::string want;  // the kept value, written
  } cases[] = {
      {"member moved out", [](Value& d) { return std::move(d.Members()[1].second); },
       R"({"a":")" + longText + R"(","b":[true]})"},
      {"element moved out", [](Value& d) { return std::move(d.Members()[0].second.Items()[2]); },
       R"({"k":")" + longText + R"("})"},
      {"repeated key's later value", [](Value& d) { return std::move(d.Members()[2].second); },
       R"({")" + longText + R"(":[")" + longText + R"("]})"},
      {"list grown past its block",
       [](Value& d) {
         Value l = std::move(d.Members()[0].second);
         for (int i = 0; i < 9; i++) l.Push(i);
         l.Items().pop_back();
         return l;
       },
       R"([1,")" + longText + R"(",{"k":")" + longText + R"("},0,1,2,3,4,5,6,7])"},
      {"member replaced and list cleared",
       [](Value& d) {
         d.Set("last", Value("short"));
         d.Members()[0].second.Items().clear();
         Value out = Value::Array();
         out.Push(std::move(d.Members()[3].second));
         out.Push(std::move(d.Members()[0].second));
         return out;
       },
       R"(["short",[]])"},
      {"the document takes one of its parts", [](Value& d) {
         d = std::move(d.Members()[1].second.Members()[0].second);
         return std::move(d);
       },
       "\"" + longText + "\""},
      {"copied, read only", [](Value& d) { return std::as_const(d).Members()[3].second; }, "\"" + longText + "\""},
  };
  for (const auto& c : cases) {
    auto doc = Parse(text);
    ASSERT_TRUE(doc) << doc.error().Text();
    Value kept = c.take(*doc);
    doc = Value();  // the rest goes
    EXPECT_EQ(Write(kept), c.want) << c.name;
  }
}

// Parts of one document dropped on two threads at once: the shared count stays exact.
TEST(Json, PartsDroppedOnTwoThreads) {
  std::string text = "[";
  for (int i = 0; i < 2000; i++) text += std::string(i ? "," : "") + R"({"name":"a text longer than fourteen","n":[)" + std::to_string(i) + "]}";
  text += "]";
  for (int round = 0; round < 4; round++) {
    auto doc = Parse(text);
    ASSERT_TRUE(doc);
    std::vector<Value> half;
    for (size_t i = 0; i < doc->Size(); i += 2) half.push_back(std::move(doc->Items()[i]));
    std::thread other([&half] { half.clear(); });
    doc = Value();
    other.join();
  }
}

}  // namespace
}  // namespace internal::json
