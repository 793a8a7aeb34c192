/*
 * Checks how Client::Do turns a reply, or a failure of Send, into a result or an error text. A
 * Recorder takes the place of the engine: it gives the prepared reply and keeps what was sent, so
 * the decoding rules are tested through the public call. The other tests cover the error chain
 * behind a 401, a Send that is missing or throws, and the unchanged passing of method, path and
 * body.
 */
#include "account/client.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "account/call.h"
#include "account/fake_test.h"
#include "internal/format.h"

namespace account {
namespace {

using testing::Recorder;
using testing::Reply;

// One reply (or Send failure) and what Do makes of it, reading "data" into an Announcement.
struct EnvelopeCase {
  const char* name;
  // Holds either a response or the error of Send itself, so both ways of failing fit in one table.
  internal::Result<Response> reply;
  const char* wantErr;  // nullptr: success
  // Stays 0 for successes without usable "data", where the reader is not run and the record keeps
  // its default id.
  int64_t wantID = 0;   // the result's id after a success
};

TEST(Do, EnvelopeAndStatusMapping) {
  // Transport text counts only with status 0, so beside a 200 it is ignored. Status 0 without such
  // text goes on to the ordinary rules and ends in the reply's message or "HTTP 0". The rows for
  // 299 and 300 mark the upper end of success, and 18446744073709551616 is 2^64, which no 64-bit
  // integer holds, so it counts as a failure code.
  const EnvelopeCase cases[] = {
      {"200 not JSON", Reply(200, "<html>ok</html>"), nullptr},
      {"200 JSON list", Reply(200, "[1,2]"), nullptr},
      {"200 empty body", Reply(200, ""), nullptr},
      {"204 no body", Reply(204, ""), nullptr},
      {"code 0 data null", Reply(200, R"({"code":0,"data":null})"), nullptr},
      {"data without code", Reply(200, R"({"data":{"id":5}})"), nullptr, 5},
      {"code null with data", Reply(200, R"({"code":null,"data":{"id":6}})"), nullptr, 6},
      {"code 0 with data", Reply(200, R"({"code":0,"data":{"id":7}})"), nullptr, 7},
      {"299 is success", Reply(299, R"({"data":{"id":8}})"), nullptr, 8},
      {"transport text beside a 200 is ignored", Reply(200, R"({"data":{"id":9}})", "reset"), nullptr, 9},
      {"non-zero code, message trimmed", Reply(200, R"({"code":7,"message":"  余额不足  "})"), "余额不足"},
      {"non-zero code, full-width blanks trimmed", Reply(200, "{\"code\":7,\"message\":\"\u3000提示\u3000\"}"), "提示"},
      {"non-zero code without message", Reply(200, R"({"code":7})"), "请求失败 (HTTP 200)"},
      {"non-zero code wins over data", Reply(200, R"({"code":3,"msg":"维护中","data":{"id":1}})"), "维护中"},
      // A code that is no integer is no success either, whatever it says.
      {"text code", Reply(200, R"({"code":"1","message":"未登录","data":{"id":1}})"), "未登录"},
      {"text zero code", Reply(200, R"({"code":"0","data":{"id":1}})"), "请求失败 (HTTP 200)"},
      {"fraction code", Reply(200, R"({"code":1.0,"msg":"稍后再试"})"), "稍后再试"},
      {"fraction zero code", Reply(200, R"({"code":0.0,"data":{"id":1}})"), "请求失败 (HTTP 200)"},
      {"boolean code", Reply(200, R"({"code":true,"message":" 拒绝 "})"), "拒绝"},
      {"false code", Reply(200, R"({"code":false,"data":{"id":1}})"), "请求失败 (HTTP 200)"},
      {"object code", Reply(200, R"({"code":{},"data":{"id":1}})"), "请求失败 (HTTP 200)"},
      {"code beyond 64 bits", Reply(200, R"({"code":18446744073709551616,"msg":"溢出"})"), "溢出"},
      {"500 blank message, msg used", Reply(500, R"({"message":"   ","msg":"服务器错误"})"), "服务器错误"},
      {"message of another kind, msg used", Reply(500, R"({"message":5,"msg":"坏了"})"), "坏了"},
      {"502 HTML page", Reply(502, "<html><body>Bad Gateway</body></html>"), "请求失败 (HTTP 502)"},
      {"404 with msg", Reply(404, R"({"msg":"未找到"})"), "未找到"},
      {"300 is no success", Reply(300, R"({"data":{"id":1}})"), "请求失败 (HTTP 300)"},
      {"status 0 with transport text", Reply(0, "", "connection refused"), "网络错误：connection refused"},
      {"status 0 without transport text", Reply(0, ""), "请求失败 (HTTP 0)"},
      {"status 0 without transport text, message", Reply(0, R"({"message":"离线"})"), "离线"},
      {"Send failed", internal::Fail("dial tcp: i/o timeout"), "网络错误：dial tcp: i/o timeout"},
      {"neither response nor error", internal::Fail(internal::Error()), "网络错误：网络错误"},
      {"data of the wrong kind", Reply(200, R"({"code":0,"data":{"id":"5"}})"),
       "响应格式错误：data.id: an integer expected, got the text \"5\""},
      {"data not an object", Reply(200, R"({"code":0,"data":[1]})"), "响应格式错误：data: an object expected, got a list"},
  };
  for (const auto& c : cases) {
    Recorder rec;
    auto reply = c.reply;
    rec.reply = [reply](const testing::Sent&) { return reply; };
    Client client = rec.client();
    Announcement out;
    // The reader made by Into refers to out, which therefore has to outlive the call.
    auto r = client.Do("GET", "/v1/x", {}, Into(out));
    if (!c.wantErr) {
      // The streamed text is evaluated only when the assertion fails, which matters because
      // error() must not be called on a result that holds a value.
      ASSERT_TRUE(r.has_value()) << c.name << ": " << r.error().Text();
      EXPECT_EQ(out.ID, c.wantID) << c.name;
    } else {
      // An ASSERT leaves the whole test, so later cases are not run after it fails; here it also
      // protects the error() calls below.
      ASSERT_FALSE(r.has_value()) << c.name;
      EXPECT_EQ(r.error().Text(), c.wantErr) << c.name;
      // No row has status 401, so none of these failures may look like an expired login and send
      // the user back to sign-in.
      EXPECT_FALSE(internal::Is(r.error(), ErrLoginExpired)) << c.name;
    }
  }
}

TEST(Do, Unauthorized) {
  // Status 401 is decided before code and data are looked at: even the body with code 0 and a
  // valid record is refused, and the text shown stays the same for every body.
  for (const char* body : {"", "<html>", R"({"code":0,"data":{"id":1}})", R"({"message":"token expired"})"}) {
    Recorder rec;
    rec.Answer(401, body);
    auto r = rec.client().Do("GET", "/v1/x", {});
    ASSERT_FALSE(r.has_value()) << body;
    EXPECT_EQ(r.error().Text(), "登录已失效，请重新登录") << body;
    EXPECT_TRUE(internal::Is(r.error(), ErrLoginExpired)) << body;
    EXPECT_TRUE(internal::Is(r.error(), ErrSession)) << body;
    ASSERT_TRUE(AsAuthError(r.error()).has_value());
  }
  Recorder rec;
  rec.Answer(401, R"({"message":"  token expired "})");
  auto r = rec.client().Do("GET", "/v1/x", {});
  // The service's message is trimmed and kept one link below the fixed text, where AsAuthError
  // finds it.
  EXPECT_EQ(AsAuthError(r.error())->Message, "token expired");
}

TEST(Errors, SessionAliasAndAuthError) {
  EXPECT_TRUE(ErrSession.SameAs(ErrLoginExpired));
  EXPECT_EQ(ErrLoginExpired.Text(), "登录已失效，请重新登录");
  // The chain is the fixed text, then "bad", then the private mark, then ErrLoginExpired.
  // AsAuthError walks it until it meets the link whose cause is the mark and returns that link's
  // text, so wrapping adds links in front without hiding the message.
  auto auth = NewAuthError("bad");
  // Still recognised when wrapped by a caller.
  auto wrapped = internal::Errorf("刷新失败：%w", auth);
  EXPECT_TRUE(internal::Is(wrapped, ErrLoginExpired));
  EXPECT_EQ(AsAuthError(wrapped)->Message, "bad");
  // ErrLoginExpired itself, or a wrap of it, is no AuthError.
  EXPECT_FALSE(AsAuthError(ErrLoginExpired));
  // These chains contain ErrLoginExpired but not the mark, and the mark alone decides.
  EXPECT_FALSE(AsAuthError(internal::Errorf("x: %w", ErrLoginExpired)));

  EXPECT_EQ(CredentialErr(NewAuthError("")).Text(), "邮箱或密码错误");
  EXPECT_EQ(CredentialErr(NewAuthError("密码不对")).Text(), "密码不对");
  // CredentialErr builds a new error without a cause, so a wrong password at sign-in is not taken
  // for an expired session.
  EXPECT_FALSE(internal::Is(CredentialErr(NewAuthError("x")), ErrLoginExpired));
  internal::Error other("网络错误：x");
  // Errors of other kinds come back as the same error, with their identity kept.
  EXPECT_TRUE(CredentialErr(other).SameAs(other));
}

TEST(Do, SendThatThrowsOrIsMissing) {
  // An empty Send is not called; it counts as no answer, and the network error then repeats its
  // own default text after the prefix.
  Client missing;
  auto r = missing.Do("GET", "/v1/x", {});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Text(), "网络错误：网络错误");

  // The return type must be written out: a body that only throws would deduce void and not convert
  // to SendFunc.
  Client throwing([](std::string_view, std::string_view, const Body&) -> internal::Result<Response> {
    throw std::runtime_error("boom");
  });
  // The exception stops inside the client, and its what() text becomes the network error.
  r = throwing.Do("GET", "/v1/x", {});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Text(), "网络错误：boom");
}

TEST(Do, PassesMethodPathAndBody) {
  Recorder rec;
  Client c = rec.client();
  // The query stays part of the path, and a text body is sent as it is, without JSON quoting.
  ASSERT_TRUE(c.Do("POST", "/v1/a?b=1", std::string("raw")));
  ASSERT_TRUE(c.Do("DELETE", "/v1/b", {}));
  // Has to be an ASSERT, since the lines below index both entries.
  ASSERT_EQ(rec.sent.size(), 2u);
  EXPECT_EQ(rec.sent[0].method, "POST");
  EXPECT_EQ(rec.sent[0].path, "/v1/a?b=1");
  EXPECT_EQ(rec.sent[0].body, "raw");
  // Empty braces select the variant's first alternative, which means no body at all, as opposed to
  // an empty text.
  EXPECT_FALSE(rec.sent[1].hasBody);
}

}  // namespace
}  // namespace account
