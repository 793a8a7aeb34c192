// The development server's own arithmetic, times, node statistics, pictures, data loading and state.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>

#include "devkit/server/money.h"
#include "devkit/server/nodestats.h"
#include "devkit/server/picture.h"
#include "devkit/server/store.h"
#include "devkit/server/times.h"

namespace devkit {
namespace {

// The tests pass this one instant instead of reading a clock, so their expected dates are
// constants. Noon leaves exactly 12 hours back to local midnight, which the date test uses.
constexpr int64_t kStart = 1742529600;  // 2025-03-21 12:00:00 UTC+8

TEST(Money, ParsesYuanTexts) {
  struct Case {
    const char* text;
    std::optional<int64_t> cents;
  } cases[] = {
      {"12", 1200},  {"12.5", 1250}, {"12.50", 1250}, {"-0.50", -50}, {"+3", 300}, {"0.01", 1},
      {"", {}},      {".5", {}},     {"1.", {}},      {"1.234", {}},  {"1,5", {}}, {"12a", {}},
      {"1e3", {}},   {" 1", {}},     {"99999999999", {}},
  };
  // An empty pair of braces is nullopt, so this one comparison covers both amounts and refusals.
  // The last text would be 9,999,999,999,900 cents, which still fits int64_t, so its refusal is a
  // limit on the amount and not an integer overflow.
  for (const auto& c : cases) EXPECT_EQ(ParseYuan(c.text), c.cents) << c.text;
}

TEST(Money, FormatsAndPrices) {
  EXPECT_EQ(YuanText(1250), "12.50");
  EXPECT_EQ(YuanText(-50), "-0.50");
  EXPECT_EQ(YuanText(100), "1.00");
  EXPECT_EQ(YuanText(0), "0.00");
  // JSON numbers are yuan, whether whole or fractional: 12.345 is 1234.5 cents and the half goes
  // up to 1235, while 25 gives 2500. Text is accepted as well, but a boolean is no amount.
  EXPECT_EQ(CentsOf(Json(12.345)), 1235);
  EXPECT_EQ(CentsOf(Json("0.6")), 60);
  EXPECT_EQ(CentsOf(Json(25)), 2500);
  EXPECT_EQ(CentsOf(Json(true)), std::nullopt);
  // 0.6 % of 123.45 rounds to 74 cents; a fixed fee is added whole; nothing left to pay, no fee.
  EXPECT_EQ(FeeCents(12345, "percent", 60), 74);
  // The last argument changes meaning with the kind: for "percent" it counts hundredths of a
  // percent (12345 * 60 / 10000 = 74.07), for "fixed" it is the fee in cents.
  EXPECT_EQ(FeeCents(500, "fixed", 100), 100);
  EXPECT_EQ(FeeCents(0, "fixed", 100), 0);
  // An unknown kind charges nothing instead of failing.
  EXPECT_EQ(FeeCents(500, "other", 100), 0);
  // The expected values follow a 30-day month: 800 * 213 / 30 = 5680, and -100 * 2 / 30 = -6.67,
  // which rounds to -7.
  EXPECT_EQ(ProrateCents(800, 213), 5680);
  EXPECT_EQ(ProrateCents(-100, 2), -7);
  // Halves round away from zero, so -0.5 becomes -1; plain integer division would give 0.
  EXPECT_EQ(RoundDiv(-5, 10), -1);
  EXPECT_EQ(RoundDiv(14, 10), 1);
  // A started day counts as a whole one: exactly 86400 seconds is 1 day, one second more is 2, and
  // no time left is 0.
  EXPECT_EQ(RemainDays(kStart + 86400, kStart), 1);
  EXPECT_EQ(RemainDays(kStart + 86401, kStart), 2);
  EXPECT_EQ(RemainDays(kStart, kStart), 0);
}

TEST(Times, WritesAndReadsChinaStandardTime) {
  EXPECT_EQ(Rfc3339(kStart), "2025-03-21T12:00:00+08:00");
  // This is 23:59:59 local time on the day before, one second short of midnight.
  EXPECT_EQ(DateText(kStart - 12 * 3600 - 1), "2025-03-20");
  EXPECT_EQ(ParseRfc3339("2025-03-21T12:00:00+08:00"), kStart);
  EXPECT_EQ(ParseRfc3339("2025-03-21T04:00:00Z"), kStart);
  // The text has the right shape, so only the calendar check can refuse February 30.
  EXPECT_EQ(ParseRfc3339("2025-02-30T04:00:00Z"), std::nullopt);
  EXPECT_EQ(ParseRfc3339("yesterday"), std::nullopt);
  EXPECT_EQ(Rfc3339(MonthStart(kStart)), "2025-03-01T00:00:00+08:00");
  EXPECT_EQ(Rfc3339(PrevMonthStart(kStart)), "2025-02-01T00:00:00+08:00");
  // The first seconds of a month in UTC+8 are still the last day of the month before in UTC.
  EXPECT_EQ(Rfc3339(MonthStart(ParseRfc3339("2025-04-01T00:30:00+08:00").value())), "2025-04-01T00:00:00+08:00");
}

TEST(NodeStats, IsAFunctionOfTime) {
  Json monitor = Json::parse(R"([
    {"name": "香港 01", "location": "香港", "cpu": 30, "rate_mbps": 200, "ipv6": true},
    {"name": "土耳其 01", "location": "欧洲", "offline": true}
  ])");
  Json a = NodeStatsAt(monitor, kStart), b = NodeStatsAt(monitor, kStart);
  // Equal results for equal arguments show that no random source or state kept between calls takes
  // part.
  EXPECT_EQ(a, b);
  Json later = NodeStatsAt(monitor, kStart + 5);
  const Json& n0 = a["servers"][0];
  const Json& n1 = later["servers"][0];
  // The rate has to move within five seconds, while the total below it has to grow.
  EXPECT_NE(n0["network_rx"], n1["network_rx"]);
  EXPECT_GT(n1["network_in"].get<int64_t>(), n0["network_in"].get<int64_t>());
  EXPECT_GE(n0["cpu"].get<double>(), 1.0);
  EXPECT_LE(n0["cpu"].get<double>(), 99.0);
  EXPECT_TRUE(n0["online4"].get<bool>());
  EXPECT_TRUE(n0["online6"].get<bool>());
  EXPECT_EQ(a["updated"], "2025-03-21T12:00:00+08:00");
  // A node that ran through all of last month reports it; one that rebooted since does not.
  if (n0["has_last_month"].get<bool>()) {
    // Either branch may be taken, depending on the uptime generated for the node; what is fixed is
    // that the flag and the total agree.
    EXPECT_GT(n0["last_month_in"].get<int64_t>(), 0);
  } else {
    EXPECT_EQ(n0["last_month_in"].get<int64_t>(), 0);
  }
  const Json& off = a["servers"][1];
  EXPECT_FALSE(off["online4"].get<bool>());
  EXPECT_FALSE(off["online6"].get<bool>());
  EXPECT_EQ(off["network_rx"], 0);
  EXPECT_EQ(off["uptime"], "");
}

// Reads four bytes, highest first. Each goes through unsigned char because a plain char may be
// signed: 0xFF would widen to 0xFFFFFFFF and overwrite the higher bytes when OR-ed. There is no
// bounds check, so the caller must know that at + 4 is within the string.
uint32_t Be32(const std::string& s, size_t at) {
  return static_cast<uint32_t>(static_cast<unsigned char>(s[at])) << 24 |
         static_cast<uint32_t>(static_cast<unsigned char>(s[at + 1])) << 16 |
         static_cast<uint32_t>(static_cast<unsigned char>(s[at + 2])) << 8 |
         static_cast<uint32_t>(static_cast<unsigned char>(s[at + 3]));
}

// Reads a PNG the way a decoder would: chunk CRCs, IHDR, and the inflated, unfiltered pixels.
struct Decoded {
  uint32_t w = 0, h = 0;
  // Four bytes a pixel, row after row from the top, without the filter bytes of the PNG rows.
  std::vector<uint8_t> rgba;
};

std::optional<Decoded> DecodePng(const std::string& png) {
  if (png.compare(0, 8, "\x89PNG\r\n\x1a\n") != 0) return std::nullopt;
  Decoded d;
  std::string idat;
  // A chunk takes 12 bytes besides its data: length, type and CRC, four each. With fewer left the
  // walk ends.
  for (size_t at = 8; at + 12 <= png.size();) {
    uint32_t len = Be32(png, at);
    if (at + 12 + len > png.size()) return std::nullopt;
    std::string type = png.substr(at + 4, 4);
    // The CRC covers the type and the data but not the length field, hence the start at at + 4 and
    // the size len + 4.
    uLong crc = crc32(0L, reinterpret_cast<const Bytef*>(png.data() + at + 4), len + 4);
    if (crc != Be32(png, at + 8 + len)) return std::nullopt;
    if (type == "IHDR") {
      d.w = Be32(png, at + 8);
      d.h = Be32(png, at + 12);
      // Only bit depth 8 with colour type 6 (RGBA) is accepted, as the arithmetic below assumes
      // four bytes a pixel.
      if (png[at + 16] != 8 || png[at + 17] != 6) return std::nullopt;
    } else if (type == "IDAT") {
      // Several IDAT chunks form one zlib stream, so they are joined before inflating.
      idat += png.substr(at + 8, len);
    } else if (type == "IEND") {
      break;
    }
    at += 12 + len;
  }
  // Each row starts with a filter byte: a 7 by 3 picture has rows of 29 bytes, 87 in all.
  size_t stride = d.w * 4 + 1;
  std::vector<uint8_t> raw(stride * d.h);
  // uncompress takes the buffer's capacity here and leaves the length it wrote. Too much data
  // makes it fail; too little shows as out differing from the expected size.
  uLongf out = raw.size();
  if (uncompress(raw.data(), &out, reinterpret_cast<const Bytef*>(idat.data()), idat.size()) != Z_OK ||
      out != raw.size())
    return std::nullopt;
  d.rgba.resize(d.w * d.h * 4);
  for (uint32_t y = 0; y < d.h; ++y) {
    if (raw[y * stride] != 1) return std::nullopt;  // the encoder always uses the "sub" filter
    for (uint32_t i = 0; i < d.w * 4; ++i) {
      // The "sub" filter stores the difference from the same channel one pixel to the left, four
      // bytes back; the first pixel of a row counts from 0.
      uint8_t left = i >= 4 ? d.rgba[(y * d.w * 4) + i - 4] : 0;
      // The sum wraps modulo 256, as the filter requires: 0xF0 + 0x20 gives 0x10.
      d.rgba[y * d.w * 4 + i] = static_cast<uint8_t>(raw[y * stride + 1 + i] + left);
    }
  }
  return d;
}

TEST(Pictures, AreValidPngsWithTheCanvasPixels) {
  // Unequal sides make swapped width and height show up.
  Canvas c(7, 3, 0x102030);
  c.Rect(2, 1, 3, 1, 0xFF8000);
  auto d = DecodePng(EncodePng(c));
  ASSERT_TRUE(d);
  EXPECT_EQ(d->w, 7u);
  EXPECT_EQ(d->h, 3u);
  EXPECT_EQ(d->rgba, c.Pixels());
  // Fixed values check the channel order too, which comparing two buffers with the same mistake
  // would miss. Pixel (3, 1) is number 10, so its red is byte 40 and its green byte 41.
  EXPECT_EQ(d->rgba[(1 * 7 + 3) * 4 + 0], 0xFF);
  EXPECT_EQ(d->rgba[(1 * 7 + 3) * 4 + 1], 0x80);
  EXPECT_EQ(d->rgba[0], 0x10);
}

TEST(Pictures, NamedPicturesAreStableAndSmall) {
  struct Case {
    std::string png;
    uint32_t w, h;
  } cases[] = {
      {NoticePicture("notice-spring"), 640, 260},
      {ServiceLogo("netflix"), 96, 96},
      {Screenshot("jp-netflix-0-ok"), 960, 540},
      {UploadPicture("agent"), 240, 240},
  };
  for (const auto& c : cases) {
    auto d = DecodePng(c.png);
    ASSERT_TRUE(d);
    EXPECT_EQ(d->w, c.w);
    EXPECT_EQ(d->h, c.h);
    EXPECT_LT(c.png.size(), 512u * 1024);  // the unlock board takes at most 512 KiB a picture
  }
  EXPECT_EQ(ServiceLogo("claude"), ServiceLogo("claude"));
  EXPECT_NE(Screenshot("a-ok"), Screenshot("a-fail"));
}

TEST(StoreLoad, RefusesBrokenDataAndResolvesRelativeTimes) {
  auto bad = Store::Load("{\"accounts\": [", kStart);
  ASSERT_FALSE(bad);
  EXPECT_NE(bad.error().Text().find("demo data:"), std::string::npos);
  // This is well-formed JSON, but its root is an array and not an object.
  EXPECT_FALSE(Store::Load("[]", kStart));

  auto s = Store::Load(R"({
    "announcements": [{"id": 1, "title": "t", "content": "<img src='{origin}/static/a.png'>",
                       "created_at": "now-2d-3h"}],
    "accounts": [{"email": "A@B.dev", "password": "pw1234",
                  "services": [{"id": 7, "status": "active", "expired_at": "now+1d"}]}]
  })",
                       kStart);
  ASSERT_TRUE(s) << s.error().Text();
  (*s)->SetOrigin("http://127.0.0.1:1234");
  Call c;
  c.method = "POST";
  c.seg = {"app", "login"};
  // The address differs from the stored one in letter case and outer blanks, and login has to
  // match it all the same.
  c.body = Json{{"email", " a@b.dev "}, {"password", "pw1234"}};
  c.now = kStart;
  Reply login = (*s)->Api(c, nullptr);
  ASSERT_EQ(login.status, 200) << login.message;
  EXPECT_EQ(login.data["service_id"], 7);  // the one usable service is chosen at once
  EXPECT_EQ(login.data["my_services"][0]["next_due_date"], "2025-03-22");
  auto* sess = (*s)->Authenticate(login.data["token"].get<std::string>(), kStart);
  ASSERT_NE(sess, nullptr);
  // The same Call is reused, so the method, path and body of the login must all be replaced.
  c.method = "GET";
  c.seg = {"announcements"};
  c.body = nullptr;
  Reply list = (*s)->Api(c, sess);
  ASSERT_EQ(list.status, 200);
  // Noon on March 21 less two days and three hours is 09:00 on March 19.
  EXPECT_EQ(list.data[0]["created_at"], "2025-03-19T09:00:00+08:00");
  // SetOrigin ran after Load, so the placeholder is filled in later than loading.
  EXPECT_EQ(list.data[0]["content"], "<img src='http://127.0.0.1:1234/static/a.png'>");
}

// Every part of a changed store comes back from its state document as it was.
TEST(StoreState, ComesBackWhole) {
  auto s = Store::Load(R"({
    "payment_methods": [{"uuid": "m1", "name": "支付宝", "qr": true}],
    "accounts": [{"email": "a@b.dev", "password": "pw1234", "balance": "12.30",
                  "services": [{"id": 7, "status": "active", "expired_at": "now+1d"}],
                  "devices": [{"id": 3, "device_name": "iPhone", "created_at": "now-1d"}],
                  "orders": [{"kind": "new", "status": "paid", "amount": "9.90", "payment": "m1",
                              "created_at": "now-3d"}]}]
  })",
                       kStart);
  ASSERT_TRUE(s) << s.error().Text();
  Call c;
  c.method = "POST";
  c.seg = {"app", "login"};
  c.body = Json{{"email", "a@b.dev"}, {"password", "pw1234"}, {"device_name", "PC"}};
  c.now = kStart + 60;
  Reply login = (*s)->Api(c, nullptr);
  ASSERT_EQ(login.status, 200) << login.message;
  std::string token = login.data["token"];
  (*s)->ChatPost("a@b.dev", "你好", kStart + 120);
  ASSERT_TRUE((*s)->ScriptOrder("next", {"pending", "paid"}));

  Json state = (*s)->State();
  // The state goes through its text form, so anything JSON text cannot carry would be lost here
  // and show in the comparison.
  auto back = Store::FromState(state.dump());
  ASSERT_TRUE(back) << back.error().Text();
  EXPECT_EQ((*back)->State(), state);
  // A token issued by the first store must open a session in the restored one, with its chosen
  // service.
  Store::Session* sess = (*back)->Authenticate(token, kStart + 180);
  ASSERT_NE(sess, nullptr);
  EXPECT_EQ(sess->service_id, 7);
  // Two messages are expected although the test posts one, so the entry added beside the post must
  // survive as well.
  EXPECT_EQ((*back)->ChatSince("a@b.dev", 0).size(), 2u);
}

}  // namespace
}  // namespace devkit
