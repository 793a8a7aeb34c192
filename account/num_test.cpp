/*
 * Checks number reading at three levels: ParseFloat on bare text, ReadNum on parsed JSON values,
 * and fee_value inside a whole PaymentMethods reply given by the recorder. The first two run
 * tables in which nullopt marks input that must fail. The last shows that the same rules hold
 * inside a list of records and that a failure names its place in the reply.
 */
#include "account/num.h"

#include <gtest/gtest.h>

#include <cmath>

#include "account/fake_test.h"

namespace account {
namespace {

TEST(ParseFloat, DecimalTextOnly) {
  struct Case {
    const char* in;
    std::optional<double> want;
  } cases[] = {
      {"12.5", 12.5},   {"+5", 5},       {"-5", -5},          {".5", 0.5},        {"5.", 5},
      {"1e3", 1000},    {"1E-2", 0.01},  {"-0", 0},           {"007", 7},         {"1e+2", 100},
      {"1e-400", 0},    {"0.0000e999", 0}, {"1,5", std::nullopt}, {"0x10", std::nullopt},
      {"NaN", std::nullopt}, {"nan", std::nullopt}, {"inf", std::nullopt}, {"-Infinity", std::nullopt},
      {"", std::nullopt}, {"+", std::nullopt}, {".", std::nullopt}, {"1e", std::nullopt}, {"1e+", std::nullopt},
      {" 5", std::nullopt}, {"5 ", std::nullopt}, {"1_000", std::nullopt}, {"++5", std::nullopt},
      {"1e400", std::nullopt}, {"-1e400", std::nullopt}, {"123456789e300", 1.23456789e308}, {"123456789e301", std::nullopt},
      {"\xd9\xa1", std::nullopt},  // an Arabic-Indic digit one
  };
  for (const auto& c : cases) {
    auto got = ParseFloat(c.in);
    ASSERT_EQ(got.has_value(), c.want.has_value()) << c.in;
    if (got) {
      EXPECT_EQ(*got, *c.want) << c.in;
    }
  }
  // EXPECT_EQ takes -0 and 0 as equal, so the table cannot check the sign. This line does: a
  // negative value too small for a double must read as -0.
  EXPECT_TRUE(std::signbit(*ParseFloat("-1e-400")));
}

TEST(Num, Reading) {
  struct Case {
    const char* json;
    std::optional<double> want;  // nullopt: the reading fails
  } cases[] = {
      {"12.5", 12.5},          {R"("12.5")", 12.5},     {R"("  12.5 ")", 12.5}, {R"("")", 0},
      {R"("   ")", 0},         {"null", 0},             {R"("+5")", 5},         {"-3", -3},
      {R"("1e3")", 1000},      {"1e15", 1e15},          {"-1e15", -1e15},       {"1e16", std::nullopt},
      {R"("-1e16")", std::nullopt}, {"1e400", std::nullopt}, {R"("abc")", std::nullopt},
      {R"("1,5")", std::nullopt}, {R"("NaN")", std::nullopt}, {R"("inf")", std::nullopt},
      {R"("0x10")", std::nullopt}, {"true", std::nullopt}, {"{}", std::nullopt}, {"[1]", std::nullopt},
  };
  for (const auto& c : cases) {
    // Parsing must succeed in the failing rows too, 1e400 included, so that the refusal is known
    // to come from ReadNum.
    auto v = internal::json::Parse(c.json);
    ASSERT_TRUE(v) << c.json;
    auto n = ReadNum(*v);
    ASSERT_EQ(n.has_value(), c.want.has_value()) << c.json;
    if (n) {
      EXPECT_EQ(static_cast<double>(*n), *c.want) << c.json;
    }
  }
}

TEST(Num, InAReply) {
  testing::Recorder rec;
  Client c = rec.client();
  // The last of the six records has no fee_value at all and must end up at 0, like the empty text
  // and null.
  rec.Answer(200, R"({"data":[{"fee_value":12.5},{"fee_value":"12.5"},{"fee_value":" 12.5 "},{"fee_value":""},{"fee_value":null},{}]})");
  auto m = c.PaymentMethods();
  ASSERT_TRUE(m) << m.error().Text();
  std::vector<double> got;
  for (const auto& p : *m) got.push_back(p.FeeValue);
  EXPECT_EQ(got, (std::vector<double>{12.5, 12.5, 12.5, 0, 0, 0}));
  for (const char* bad : {R"("twelve")", "true", R"({"v":1})"}) {
    rec.Answer(200, std::string(R"({"data":[{"fee_value":)") + bad + "}]}");
    auto r = c.PaymentMethods();
    ASSERT_FALSE(r) << bad;
    // Just the prefix is compared, so the wording of ReadNum's errors may change while the path
    // data[0].fee_value may not.
    EXPECT_TRUE(r.error().Text().starts_with("响应格式错误：data[0].fee_value: ")) << r.error().Text();
  }
}

}  // namespace
}  // namespace account
