/*
 * Checks how requests of the support page become engine calls and how the results become answers,
 * with no engine or window running. The path, address, header, byte and page helpers are tested
 * alone, with tables where there are many cases. serveSupport is then driven through a send
 * function that hands back a prepared result, so a test can look at what the page would get. The
 * fake send also keeps its arguments, which shows whether a refused request stopped before the
 * engine.
 */
#include "host/support.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace host {
namespace {

namespace json = internal::json;

// Records what reaches the engine and answers with a canned response.
struct FakeSend {
  // Owns copies of its strings, because the views given to the send function need not outlive the
  // call.
  struct Call {
    std::string method, path, body;
  };
  std::vector<Call> calls;
  // A response and an error side by side. reply fills the response and leaves the error empty, so
  // a failing engine can't be made with it; the Unreachable test builds those results itself.
  core::RequestResult answer;

  // Starts as a plain 200 so that a test which only looks at calls needs no set-up.
  FakeSend() { reply(200, "ok", {}); }
  // Replaces the one prepared answer rather than queueing another: later calls get it until the
  // next reply. The recorded calls are kept.
  void reply(int64_t status, std::string body, std::map<std::string, json::Value> headers) {
    core::Response r;
    r.StatusCode = status;
    r.Body = std::move(body);
    r.Headers = std::move(headers);
    answer = {r, {}};
  }
  // The returned function holds this, so the fake must outlive it and stay where it is. It appends
  // to calls without a lock and must not run on several threads at once.
  SupportSend fn() {
    return [this](std::string_view m, std::string_view p, const core::Body& b) {
      calls.push_back({std::string(m), std::string(p), std::get<std::string>(b)});
      return answer;
    };
  }
};

SupportRequest get(std::string url) { return {.method = "GET", .url = std::move(url)}; }

// The path is resolved before it is judged. GET /v1/chat/../uploads/x becomes /v1/uploads/x and
// passes, while the same address with POST is refused, as uploads are served to GET alone. The
// prefix has to end at a segment, so /v1/chatroom is outside.
TEST(SupportPath, Rules) {
  struct Case {
    std::string method, url;
    // The path and query to ask the engine for; nullopt when the request must be refused.
    std::optional<std::string> want;
  };
  const std::string o = "vornchat://localhost";
  // Some rows need a second look. %252e decodes once to %2e, which still holds an escape, and is
  // refused instead of being escaped back. Climbing above the root stays at the root, so
  // /../../v1/chat gives /v1/chat. In the query, existing escapes such as %40 stay, a bare space
  // becomes %20 and the fragment is dropped.
  std::vector<Case> cases = {
      {"GET", o + "/v1/chat", "/v1/chat"},
      {"GET", o + "/v1/chat?channel=a&email=x%40y.dev", "/v1/chat?channel=a&email=x%40y.dev"},
      {"GET", o + "/v1/chat/messages?after=5", "/v1/chat/messages?after=5"},
      {"POST", o + "/v1/chat/messages", "/v1/chat/messages"},
      {"DELETE", o + "/v1/chat/x", "/v1/chat/x"},
      {"GET", o + "//v1//chat/./a/", "/v1/chat/a"},
      {"GET", o + "/v1/chatroom", std::nullopt},
      {"GET", o + "/v1/chat/../uploads/x", "/v1/uploads/x"},
      {"POST", o + "/v1/chat/../uploads/x", std::nullopt},
      {"HEAD", o + "/v1/uploads/a.png", std::nullopt},
      {"GET", o + "/v1/uploads/a.png", "/v1/uploads/a.png"},
      {"GET", o + "/v1/uploads", std::nullopt},
      // Encoded and backslash climbs never leave the chat with the user's session.
      {"GET", o + "/v1/chat/%2e%2e/%2e%2e/user/withdrawals", std::nullopt},
      {"POST", o + "/v1/chat/%2E%2E/%2E%2E/user/withdrawals", std::nullopt},
      {"GET", o + "/v1/chat/..%2f..%2fuser", std::nullopt},
      {"GET", o + "/v1/chat/..%5c..%5cuser", std::nullopt},
      {"GET", o + "/v1/chat/..\\..\\user", std::nullopt},
      {"GET", o + "/v1/chat/%252e%252e/%252e%252e/user", std::nullopt},
      {"GET", o + "/v1/chat/a%00b", std::nullopt},
      {"GET", o + "/v1/chat/a%0d%0aX-Evil:1", std::nullopt},
      {"GET", o + "/v1/chat/a%zz", std::nullopt},
      {"GET", o + "/v1/chat/a%4", std::nullopt},
      {"GET", o + "/../../v1/chat", "/v1/chat"},
      // Decoded once, then escaped again segment by segment.
      {"GET", o + "/v1/chat/a%20b/%E5%AE%A2%3Fx", "/v1/chat/a%20b/%E5%AE%A2%3Fx"},
      {"GET", o + "/v1/chat/a%23b", "/v1/chat/a%23b"},
      {"GET", o + "/v1/chat?q=a b#frag", "/v1/chat?q=a%20b"},
      // Only the host localhost.
      {"GET", "vornchat://evil.example/v1/chat", std::nullopt},
      {"GET", "vornchat://localhost:8080/v1/chat", std::nullopt},
      {"GET", "vornchat://localhost.evil/v1/chat", std::nullopt},
      {"GET", "vornchat://user@localhost/v1/chat", std::nullopt},
      {"GET", "https://localhost/v1/chat", std::nullopt},
      {"GET", "vornchat://localhost", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(supportPath(c.method, c.url), c.want) << c.method << " " << c.url;
}

// The name is sent only together with an email: "lin" without one gives the bare channel address.
// The order channel, email, name is part of the expected text.
TEST(SupportURL, Query) {
  std::string base = "vornchat://localhost/v1/chat?channel=" + std::string(supportChannel());
  struct Case {
    std::string name, email, want;
  };
  // Values are escaped as form data: a space becomes +, so a real + has to become %2B or it would
  // read back as a space. An & inside a name becomes %26 and can't start a new parameter.
  std::vector<Case> cases = {
      {"", "", base},
      {"lin", "", base},
      {"", "a@b.dev", base + "&email=a%40b.dev"},
      {"lin", "lin@example.com", base + "&email=lin%40example.com&name=lin"},
      {"王 小&明", "a+b=c@x.dev", base + "&email=a%2Bb%3Dc%40x.dev&name=%E7%8E%8B+%E5%B0%8F%26%E6%98%8E"},
  };
  for (const auto& c : cases) EXPECT_EQ(supportURL(c.name, c.email), c.want) << c.name << "/" << c.email;
  EXPECT_EQ(supportChannel().size(), 36u);
  // The address it makes is one the scheme serves.
  EXPECT_EQ(supportPath("GET", supportURL("lin", "lin@example.com")),
            "/v1/chat?channel=" + std::string(supportChannel()) + "&email=lin%40example.com&name=lin");
}

// Header names match in any case and a list yields its first entry. An empty list and a missing
// header both give "", so a caller can't tell them apart.
TEST(SupportHelpers, HeaderValueAndLatin1) {
  std::map<std::string, json::Value> h;
  json::Value list = json::Value::Array();
  list.Push(json::Value("first"));
  list.Push(json::Value("second"));
  h["X-List"] = list;
  h["content-type"] = json::Value("image/png");
  h["Empty"] = json::Value::Array();
  EXPECT_EQ(headerValue(h, "x-list"), "first");
  EXPECT_EQ(headerValue(h, "Content-Type"), "image/png");
  EXPECT_EQ(headerValue(h, "Empty"), "");
  EXPECT_EQ(headerValue(h, "Missing"), "");

  // Each code point becomes one byte: C2 89 is 2 * 64 + 9 = 0x89, and C3 BF is 3 * 64 + 63 = 0xFF.
  // The explicit lengths keep the zero byte, which would otherwise end the literal.
  EXPECT_EQ(latin1Bytes(std::string("\0", 1) + "\xC2\x89\xC3\xBF"), std::string("\x00\x89\xFF", 3));
  EXPECT_EQ(latin1Bytes("abc"), "abc");
  // A code point above 255 keeps its low eight bits; a stray byte stays.
  EXPECT_EQ(latin1Bytes("\xE5\xAE\xA2"), "\xA2");
  // FF can't begin a UTF-8 sequence, so it is copied as it is and decoding goes on at the z.
  EXPECT_EQ(latin1Bytes("\xFFz"), "\xFFz");
}

TEST(SupportHelpers, PinEndpoint) {
  // Built from location when the page runs, so the widget calls the scheme and host the page was
  // loaded from.
  const std::string line = "\n        endpoint: location.protocol + \"//\" + location.host + \"/v1/chat\",";
  std::string twice = "<script>AIChatbox.mountPage({a:1});AIChatbox.mountPage({b:2});</script>";
  // Only the first mountPage call is changed. The property goes directly after the brace, so an
  // endpoint given later in the same object would still win in JavaScript.
  EXPECT_EQ(pinEndpoint(twice), "<script>AIChatbox.mountPage({" + line + "a:1});AIChatbox.mountPage({b:2});</script>");
  EXPECT_EQ(pinEndpoint("<p>no widget</p>"), "<p>no widget</p>");
}

// All rows share one fake, so a single check after the loop shows that none of them reached the
// engine.
TEST(ServeSupport, Refusals) {
  FakeSend fake;
  struct Case {
    std::string name;
    SupportRequest req;
    int status;
    std::string body;
  };
  // One byte over the limit. The multipart row uses it with bodyFailed set and still expects 415,
  // which fixes the order: the content type is judged before the size or a failed read.
  std::string big(kSupportMaxBody + 1, 'x');
  std::vector<Case> cases = {
      {"outside the chat", get("vornchat://localhost/v1/user/info"), 404, "not found\n"},
      {"encoded climb", get("vornchat://localhost/v1/chat/%2e%2e/%2e%2e/user/withdrawals"), 404, "not found\n"},
      {"multipart small",
       {.method = "POST", .url = "vornchat://localhost/v1/chat/upload", .contentType = "multipart/form-data; boundary=x", .body = "--x--"},
       415, "桌面端暂不支持在客服中发送图片\n"},
      {"multipart large, any case",
       {.method = "POST", .url = "vornchat://localhost/v1/chat/upload", .contentType = " Multipart/Mixed", .body = big, .bodyFailed = true},
       415, "桌面端暂不支持在客服中发送图片\n"},
      {"one byte too many",
       {.method = "POST", .url = "vornchat://localhost/v1/chat/messages", .contentType = "application/json", .body = big},
       413, "请求内容过大\n"},
      {"body read failed",
       {.method = "POST", .url = "vornchat://localhost/v1/chat/messages", .body = "{", .bodyFailed = true},
       413, "请求内容过大\n"},
  };
  for (const auto& c : cases) {
    SupportAnswer a = serveSupport(c.req, fake.fn());
    EXPECT_EQ(a.status, c.status) << c.name;
    EXPECT_EQ(a.body, c.body) << c.name;
    EXPECT_EQ(a.header("content-type"), "text/plain; charset=utf-8") << c.name;
    EXPECT_EQ(a.header("Cache-Control"), "no-cache") << c.name;
  }
  // Has to come before the accepted request below, which records a call on the same fake.
  EXPECT_TRUE(fake.calls.empty());

  // Exactly the limit goes through unchanged.
  std::string full(kSupportMaxBody, 'y');
  // The limit is inclusive: kSupportMaxBody bytes pass and one more gives 413.
  SupportAnswer a = serveSupport({.method = "POST", .url = "vornchat://localhost/v1/chat/messages", .body = full}, fake.fn());
  EXPECT_EQ(a.status, 200);
  // ASSERT, not EXPECT, because the lines below index calls[0].
  ASSERT_EQ(fake.calls.size(), 1u);
  EXPECT_EQ(fake.calls[0].method, "POST");
  EXPECT_EQ(fake.calls[0].path, "/v1/chat/messages");
  EXPECT_EQ(fake.calls[0].body, full);
}

// A missing response and a response with status 0 both count as no answer and give 502. The error
// text is added in brackets, and without an error the brackets go too.
TEST(ServeSupport, Unreachable) {
  struct Case {
    std::string name;
    core::RequestResult result;
    std::string body;
  };
  core::Response zero;
  zero.Error = "dial tcp: connection refused";
  std::vector<Case> cases = {
      {"no response, error", {std::nullopt, internal::Error("bad core response: x")}, "客服暂时无法连接，请稍后再试（bad core response: x）\n"},
      {"status 0 with error", {zero, internal::Error("dial tcp: connection refused")},
       "客服暂时无法连接，请稍后再试（dial tcp: connection refused）\n"},
      {"status 0, no error", {core::Response{}, {}}, "客服暂时无法连接，请稍后再试\n"},
  };
  for (const auto& c : cases) {
    // Used instead of FakeSend because these results carry an error or no response at all. It
    // refers to c, so it must not outlive this turn of the loop.
    SupportSend send = [&](std::string_view, std::string_view, const core::Body&) { return c.result; };
    SupportAnswer a = serveSupport(get("vornchat://localhost/v1/chat"), send);
    EXPECT_EQ(a.status, 502) << c.name;
    EXPECT_EQ(a.body, c.body) << c.name;
  }
}

// Uploads are judged by their bytes: a PNG labelled text/html leaves as image/png, and a 200 that
// holds no known picture becomes 403. A failed upload keeps its status and body but is relabelled
// as plain text, so its markup is not shown as a page.
TEST(ServeSupport, Answers) {
  const std::string png = std::string("\x89PNG\r\n\x1a\n", 8) + "rest";
  const std::string pngText = std::string("\xC2\x89PNG\r\n\x1a\n", 9) + "rest";  // as the engine carries bytes
  const std::string line = "\n        endpoint: location.protocol + \"//\" + location.host + \"/v1/chat\",";
  auto text = [](const char* s) { return json::Value(s); };
  struct Case {
    std::string name, url;
    int64_t status;
    std::string body;
    std::map<std::string, json::Value> headers;
    int wantStatus;
    std::string wantBody;
    // nullopt means the header must be absent, not merely empty.
    std::optional<std::string> wantType, wantCache, wantNosniff;
  };
  // The cache header depends on the path: chat answers get no-cache whatever the service sent,
  // while a picture keeps its own value and gets no-cache only when it has none. Pinning needs
  // both HTML and the chat page itself, so /v1/chat/help stays as it came.
  std::vector<Case> cases = {
      {"chat page pinned, own cache header replaced", "/v1/chat?channel=c", 200,
       "<script>AIChatbox.mountPage({c:1})</script>",
       {{"Content-Type", text("text/html; charset=utf-8")}, {"Cache-Control", text("max-age=3600")}}, 200,
       "<script>AIChatbox.mountPage({" + line + "c:1})</script>", "text/html; charset=utf-8", "no-cache", std::nullopt},
      {"html elsewhere not pinned", "/v1/chat/help", 200, "AIChatbox.mountPage({", {{"content-type", text("text/html")}}, 200,
       "AIChatbox.mountPage({", "text/html", "no-cache", std::nullopt},
      {"type from the extension", "/v1/chat/app.js?v=2", 200, "x()", {}, 200, "x()", "text/javascript; charset=utf-8", "no-cache",
       std::nullopt},
      {"no type at all", "/v1/chat/messages", 201, "{}", {}, 201, "{}", std::nullopt, "no-cache", std::nullopt},
      {"upload keeps its cache header, bytes from latin1", "/v1/uploads/a.png", 200, pngText,
       {{"Content-Type", text("image/png")}, {"Cache-Control", text("max-age=3600")}, {"X-Quoriventa-Body-Encoding", text("LATIN1")}},
       200, png, "image/png", "max-age=3600", "nosniff"},
      {"upload typed by its bytes", "/v1/uploads/a.png", 200, png, {{"Content-Type", text("text/html")}}, 200, png, "image/png",
       "no-cache", "nosniff"},
      {"html upload refused", "/v1/uploads/page.png", 200, "<html><script>alert(1)</script>", {{"Content-Type", text("text/html")}},
       403, "不支持的图片格式\n", "text/plain; charset=utf-8", "no-cache", std::nullopt},
      {"svg upload refused", "/v1/uploads/x.svg", 200, "<svg xmlns='http://www.w3.org/2000/svg'><script>1</script></svg>",
       {{"Content-Type", text("image/svg+xml")}}, 403, "不支持的图片格式\n", "text/plain; charset=utf-8", "no-cache", std::nullopt},
      {"missing upload stays an error, as text", "/v1/uploads/none.png", 404, "<b>gone</b>", {{"Content-Type", text("text/html")}},
       404, "<b>gone</b>", "text/plain; charset=utf-8", "no-cache", "nosniff"},
      {"other headers dropped", "/v1/chat/messages", 200, "{}", {{"Set-Cookie", text("a=b")}, {"Content-Type", text("application/json")}},
       200, "{}", "application/json", "no-cache", std::nullopt},
  };
  for (const auto& c : cases) {
    // A new fake for each row, so no answer carries over from the one before.
    FakeSend fake;
    fake.reply(c.status, c.body, c.headers);
    SupportAnswer a = serveSupport(get("vornchat://localhost" + c.url), fake.fn());
    EXPECT_EQ(a.status, c.wantStatus) << c.name;
    EXPECT_EQ(a.body, c.wantBody) << c.name;
    EXPECT_EQ(a.header("Content-Type"), c.wantType) << c.name;
    EXPECT_EQ(a.header("Cache-Control"), c.wantCache) << c.name;
    EXPECT_EQ(a.header("X-Content-Type-Options"), c.wantNosniff) << c.name;
    EXPECT_FALSE(a.header("Set-Cookie")) << c.name;
  }

  // WebP and GIF and JPEG are told by their bytes too.
  for (std::string pic : {std::string("RIFF\x10\0\0\0WEBPVP8 ", 16), std::string("GIF89a..."), std::string("\xFF\xD8\xFF\xE0..")}) {
    FakeSend fake;
    // No header and no extension in the address, which leaves the bytes as the only source of the
    // type.
    fake.reply(200, pic, {});
    SupportAnswer a = serveSupport(get("vornchat://localhost/v1/uploads/p"), fake.fn());
    EXPECT_EQ(a.status, 200);
    // A missing header reads as "" here, so it fails the check instead of being dereferenced.
    EXPECT_TRUE(a.header("Content-Type").value_or("").starts_with("image/")) << pic;
  }
}

}  // namespace
}  // namespace host
