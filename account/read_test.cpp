// Strict reading of records: kinds, nulls, key matching; failures name the field.
#include <gtest/gtest.h>

#include "account/fake_test.h"

namespace account {
namespace {

using testing::Recorder;

// Splices data, which must be one complete JSON value, into a reply with code 0 and reads it back
// through Plans. The paths in the expected errors begin with data because that is the key it is
// put under.
internal::Result<std::vector<Plan>> plans(const std::string& data) {
  Recorder rec;
  rec.Answer(200, R"({"code":0,"data":)" + data + "}");
  return rec.client().Plans();
}

// One bad field fails the whole list, and the error gives its path with indexes counted from 0: a
// bad days in the second plan is data[1].cycles[0].days. An integer must also be spelled as one,
// so 1e2 is refused although it equals 100, and 9223372036854775808 is one above the largest
// int64_t. A price may be a number in text form, so "12元" fails for its content, while "3" in
// device_limit fails for its kind.
TEST(Reading, WrongKindFailsTheWholeReply) {
  struct Case {
    const char* data;
    const char* err;
  } cases[] = {
      {R"([{"device_limit":"3"}])", "响应格式错误：data[0].device_limit: an integer expected, got the text \"3\""},
      {R"([{"device_limit":1.5}])", "响应格式错误：data[0].device_limit: the number 1.5 is not an integer"},
      {R"([{"device_limit":1e2}])", "响应格式错误：data[0].device_limit: the number 1e2 is not an integer"},
      {R"([{"device_limit":9223372036854775808}])",
       "响应格式错误：data[0].device_limit: the number 9223372036854775808 is out of range"},
      {R"([{"name":12}])", "响应格式错误：data[0].name: a text expected, got the number 12"},
      {R"([{"cycles":{"uuid":"c"}}])", "响应格式错误：data[0].cycles: a list expected, got an object"},
      {R"([{},{"cycles":[{"days":"12"}]}])", "响应格式错误：data[1].cycles[0].days: an integer expected, got the text \"12\""},
      {R"([{"cycles":[{"price":"12元"}]}])", "响应格式错误：data[0].cycles[0].price: the text \"12元\" is not a number"},
      {R"([{"cycles":[{"price":true}]}])", "响应格式错误：data[0].cycles[0].price: a number expected, got true"},
      {R"([{"devices":[{"price":{}}]}])", "响应格式错误：data[0].devices[0].price: a number expected, got an object"},
      {R"([{"traffic_gb":"1e16"}])", "响应格式错误：data[0].traffic_gb: the text \"1e16\" is out of range"},
      {R"([{"on_sale":"1"}])", "响应格式错误：data[0].on_sale: an integer expected, got the text \"1\""},
      {R"([7])", "响应格式错误：data[0]: an object expected, got the number 7"},
      {R"({"uuid":"p"})", "响应格式错误：data: a list expected, got an object"},
  };
  for (const auto& c : cases) {
    auto r = plans(c.data);
    // The error may be read only from a failed result, so a reply that is accepted by mistake ends
    // the test here, before the texts are compared.
    ASSERT_FALSE(r) << c.data;
    EXPECT_EQ(r.error().Text(), c.err) << c.data;
  }
}

// Each Answer must come before the call that reads it. These replies have no code key, yet reading
// gets as far as the fields under data.
TEST(Reading, UnsignedBoolAndTimeKinds) {
  Recorder rec;
  Client c = rec.client();
  rec.Answer(200, R"({"data":[{"id":-1}]})");
  EXPECT_EQ(c.Devices().error().Text(), "响应格式错误：data[0].id: the number -1 is not an unsigned integer");
  rec.Answer(200, R"({"data":[{"current":"true"}]})");
  EXPECT_EQ(c.Devices().error().Text(), "响应格式错误：data[0].current: true or false expected, got the text \"true\"");
  rec.Answer(200, R"({"data":{"items":[{"created_at":"yesterday"}]}})");
  EXPECT_EQ(c.Orders(1, 10).error().Text(),
            "响应格式错误：data.items[0].created_at: the text \"yesterday\" is not an RFC 3339 time");
  // The text has the right shape, but February has no day 30, so the calendar check alone must
  // refuse it.
  rec.Answer(200, R"({"data":[{"expired_at":"2026-02-30T00:00:00Z"}]})");
  EXPECT_FALSE(c.MyServices());
  // A stock of 1.0 is refused for its spelling, like 1.5 and 1e2 in device_limit, although its
  // value is whole.
  rec.Answer(200, R"({"data":{"products":[{"stock":1.0}]}})");
  EXPECT_FALSE(c.VasProducts(1));
  rec.Answer(200, R"({"data":{"options":{"bandwidth":[{"monthly_cents":"500"}]}}})");
  EXPECT_EQ(c.VasProducts(1).error().Text(),
            "响应格式错误：data.options.bandwidth[0].monthly_cents: an integer expected, got the text \"500\"");
}

// A null leaves the field at its empty value instead of failing, and an undeclared key is passed
// over whatever it holds. The inexact "Name" stands before "name" in the record, so the exact key
// has to win even when another match was met first.
TEST(Reading, KeysNullsAndUndeclared) {
  auto r = plans(R"([{
      "UUID": "p1", "Name": "exact wins later", "name": "基础版",
      "unknown": {"deep": [1, 2]},
      "device_limit": null, "on_sale": null, "cycles": null,
      "devices": [null, {"devices": 3, "price": " 12.5 "}],
      "traffic_gb": "", "bandwidth_mbps": null,
      "description": "<p>x</p>"
    }, {"on_sale": 0, "cycles": [{"days": 12, "months": 3, "visible": 1}]}, {"on_sale": 2}, {}])");
  ASSERT_TRUE(r) << r.error().Text();
  ASSERT_EQ(r->size(), 4u);
  const Plan& p = (*r)[0];
  EXPECT_EQ(p.UUID, "p1");        // case-insensitive match
  EXPECT_EQ(p.Name, "基础版");    // the exact key wins
  EXPECT_EQ(p.DeviceLimit, 0);
  EXPECT_FALSE(p.OnSale.has_value());
  // Only an on_sale of 0 stops a sale here: null, a missing key and 2 all leave the plan buyable.
  EXPECT_TRUE(p.Buyable());
  EXPECT_TRUE(p.Cycles.empty());
  ASSERT_EQ(p.Devices.size(), 2u);
  EXPECT_EQ(p.Devices[0].Devices, 0);  // a null element is an empty record
  // Blanks around a number in text form are ignored. 12.5 has an exact binary form, so comparing
  // with equality is sound.
  EXPECT_EQ(p.Devices[1].Price, 12.5);
  // An empty text counts as 0, unlike "12元", which fails the reply.
  EXPECT_EQ(p.TrafficGB, 0);
  EXPECT_FALSE((*r)[1].Buyable());
  EXPECT_EQ((*r)[1].Cycles[0].Months, 12);  // "days" counts months; "months" is not a key
  EXPECT_TRUE((*r)[2].Buyable());
  EXPECT_TRUE((*r)[3].Buyable());
}

TEST(Reading, OptionalTimesAndMaps) {
  Recorder rec;
  Client c = rec.client();
  rec.Answer(200, R"({"data":{"items":[
      {"created_at":"2026-03-01T08:30:00+08:00","paid_at":null},
      {"created_at":"2026-03-01T00:30:00.123456789Z","paid_at":"2026-03-01T00:31:00z"}],
      "meta":{"total":41}}})");
  auto page = c.Orders(1, 2);
  ASSERT_TRUE(page) << page.error().Text();
  // The total comes from meta and is not the number of items on the page: 41 against 2.
  EXPECT_EQ(page->Total, 41);
  ASSERT_EQ(page->Items.size(), 2u);
  EXPECT_FALSE(page->Items[0].PaidAt);
  // 08:30 at +08:00 is 00:30 UTC, the same second as the other record. The fraction .123456789 is
  // cut to 123456 microseconds; rounding would give 123457.
  EXPECT_EQ(page->Items[0].CreatedAt + std::chrono::microseconds(123456), page->Items[1].CreatedAt);
  ASSERT_TRUE(page->Items[1].PaidAt);

  rec.Answer(200, R"({"data":{"products":[{"sku":"a","attrs":{"city":"  东京 ","x":null},
      "options":{"bandwidth":["50","100"],"zone":null},"stock":0},{"sku":"b","region":" 日本 ","attrs":{"city":" "}}]}})");
  auto shop = c.VasProducts(1);
  ASSERT_TRUE(shop) << shop.error().Text();
  const auto& a = shop->Products[0];
  // A null value keeps its key with an empty text; had the key been dropped, at() would throw.
  EXPECT_EQ(a.Attrs.at("x"), "");
  EXPECT_EQ(a.Options.at("bandwidth"), (std::vector<std::string>{"50", "100"}));
  EXPECT_TRUE(a.Options.at("zone").empty());
  // A stock of 0 must stay distinct from a missing stock, which is an empty optional in the second
  // product.
  ASSERT_TRUE(a.Stock.has_value());
  EXPECT_EQ(*a.Stock, 0);
  EXPECT_EQ(a.City(), "东京");
  EXPECT_FALSE(shop->Products[1].Stock.has_value());
  // The city attribute is blank once trimmed, so City falls back to the region, trimmed as well.
  EXPECT_EQ(shop->Products[1].City(), "日本");
}

TEST(Reading, Times) {
  using namespace std::chrono;
  // Builds the expected instant from calendar parts, cast to microseconds so that fractions can be
  // added and the result compared with Time.
  auto utc = [](int y, unsigned m, unsigned d, int h, int mi, int s) {
    return time_point_cast<microseconds>(sys_days(year(y) / m / d) + hours(h) + minutes(mi) + seconds(s));
  };
  // An empty want means the text must be refused. An offset is subtracted to reach UTC: 08:30 at
  // -01:30 is 10:00. Nine fraction digits are accepted and ten are not, and the digits past
  // microseconds are cut, so the last instant of year 9999 does not carry over into the next year.
  struct Case {
    const char* text;
    std::optional<Time> want;
  } cases[] = {
      {"2026-03-01T08:30:00Z", utc(2026, 3, 1, 8, 30, 0)},
      {"2026-03-01T08:30:00+08:00", utc(2026, 3, 1, 0, 30, 0)},
      {"2026-03-01t08:30:00-01:30", utc(2026, 3, 1, 10, 0, 0)},
      {"2026-03-01T08:30:00.5z", utc(2026, 3, 1, 8, 30, 0) + milliseconds(500)},
      {"2024-02-29T00:00:00Z", utc(2024, 2, 29, 0, 0, 0)},
      {"0000-01-01T00:00:00Z", utc(0, 1, 1, 0, 0, 0)},
      {"9999-12-31T23:59:59.999999999Z", utc(9999, 12, 31, 23, 59, 59) + microseconds(999999)},
      {"2023-02-29T00:00:00Z", std::nullopt},
      {"2026-04-31T00:00:00Z", std::nullopt},
      {"2026-13-01T00:00:00Z", std::nullopt},
      {"2026-01-01T24:00:00Z", std::nullopt},
      {"2026-01-01T00:60:00Z", std::nullopt},
      {"2026-01-01T00:00:60Z", std::nullopt},
      {"2026-01-01T00:00:00", std::nullopt},
      {"2026-01-01 00:00:00Z", std::nullopt},
      {"2026-01-01T00:00:00+24:00", std::nullopt},
      {"2026-01-01T00:00:00+0800", std::nullopt},
      {"2026-01-01T00:00:00.Z", std::nullopt},
      {"2026-01-01T00:00:00.1234567890Z", std::nullopt},
      {"2026-01-01T00:00:00Zjunk", std::nullopt},
      {"2026-1-01T00:00:00Z", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(ParseTime(c.text), c.want) << c.text;
}

}  // namespace
}  // namespace account
