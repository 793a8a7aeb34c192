// Every operation once against the development account server, over real HTTP on a free port.
#include <curl/curl.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "devkit/server/child_testing.h"

#include <chrono>
#include <mutex>

#include "account/client.h"
#include "account/quote.h"
#include "internal/json.h"

extern char** environ;

namespace account {
namespace {

using internal::json::Value;

using DevServer = devkit::testing::DevServerChild;

// libcurl may deliver one body in several pieces, so each piece is appended. Returning anything
// but the full byte count would make it abort the transfer.
size_t collect(char* data, size_t size, size_t n, void* out) {
  static_cast<std::string*>(out)->append(data, size * n);
  return size * n;
}

// libcurl calls this for one header line at a time. "X-A: b\r\n" is stored as "X-A" with "b"; a
// repeated name gains another value instead of replacing the first. Names keep the case they
// arrive in.
size_t header(char* data, size_t size, size_t n, void* out) {
  std::string_view line(data, size * n);
  size_t colon = line.find(':');
  // The status line, such as "HTTP/1.1 200 OK", and the blank line that ends the headers have no
  // colon and are passed over.
  if (colon != std::string_view::npos) {
    std::string name(line.substr(0, colon));
    std::string_view value = line.substr(colon + 1);
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
    while (!value.empty() && (value.back() == '\r' || value.back() == '\n' || value.back() == ' ')) value.remove_suffix(1);
    (*static_cast<std::map<std::string, std::vector<std::string>>*>(out))[name].emplace_back(value);
  }
  return size * n;
}

// A real HTTP transport in the engine's place: it holds the address and the token, and gives status 0
// with the transport error when the request does not get through.
class Http {
 public:
  explicit Http(std::string base) : base_(std::move(base)) {}
  void SetToken(std::string t) { token_ = std::move(t); }

  // A null body means none, while a pointer to an empty string still sends the JSON content type.
  // Each call uses a new curl handle, so no option or connection state carries over to the next.
  Response Exchange(std::string_view method, const std::string& url, const std::string* body) const {
    Response resp;
    CURL* c = curl_easy_init();
    if (!c) {
      resp.Error = "curl_easy_init failed";
      return resp;
    }
    curl_slist* hs = nullptr;
    if (!token_.empty()) hs = curl_slist_append(hs, ("Authorization: Bearer " + token_).c_str());
    if (body) hs = curl_slist_append(hs, "Content-Type: application/json");
    std::string m(method);
    curl_easy_setopt(c, CURLOPT_URL, url.c_str());
    curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, m.c_str());
    // Ignores any proxy set in the environment, which could otherwise catch the requests meant for
    // the loopback address.
    curl_easy_setopt(c, CURLOPT_NOPROXY, "*");
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_TIMEOUT, 15L);
    // CURLOPT_CUSTOMREQUEST changes only the verb; setting the post fields is what makes curl send
    // a body. A POST without one is given an empty body of length 0. curl does not copy these
    // bytes, so body must stay alive until curl_easy_perform returns.
    if (body || m != "GET") {
      curl_easy_setopt(c, CURLOPT_POSTFIELDS, body ? body->c_str() : "");
      // The option is read as a long through a variadic call, so the size has to be cast.
      curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE, static_cast<long>(body ? body->size() : 0));
    }
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, hs);
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, collect);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &resp.Body);
    curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, header);
    curl_easy_setopt(c, CURLOPT_HEADERDATA, &resp.Headers);
    CURLcode rc = curl_easy_perform(c);
    if (rc != CURLE_OK) {
      // Drops any part of the body or headers that came in before the failure, so the caller sees
      // just the error.
      resp = Response{};
      resp.Error = curl_easy_strerror(rc);
    } else {
      long status = 0;
      curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
      resp.StatusCode = status;
    }
    // curl keeps using the header list during the transfer, so it is freed only after
    // curl_easy_perform.
    curl_slist_free_all(hs);
    curl_easy_cleanup(c);
    return resp;
  }

  // The returned function captures this, so the Http must outlive any Client built from it. It
  // reads token_ at the time of each call, which is why SetToken also takes effect for a Client
  // that already exists.
  SendFunc Send() {
    return [this](std::string_view method, std::string_view path, const Body& body) -> internal::Result<Response> {
      // Holds the body for the whole exchange: b points into it, and curl reads from there without
      // copying.
      std::string text;
      const std::string* b = nullptr;
      if (const auto* s = std::get_if<std::string>(&body)) text = *s, b = &text;
      if (const auto* v = std::get_if<Value>(&body)) text = internal::json::Write(*v), b = &text;
      return Exchange(method, base_ + std::string(path), b);
    };
  }

  // A control call outside "/v1/".
  Value Control(std::string_view method, const std::string& path, const std::string& body = "") const {
    // A second Http without a token, so control calls carry no Authorization header whoever is
    // signed in. An empty body is sent as none, and a reply that is not JSON comes back as a
    // default Value.
    Http plain(base_);
    Response r = plain.Exchange(method, base_ + path, body.empty() ? nullptr : &body);
    auto v = internal::json::Parse(r.Body);
    return v ? *v : Value();
  }
  const std::string& Base() const { return base_; }
  const std::string& Token() const { return token_; }

 private:
  std::string base_;
  std::string token_;
};

class AgainstDevServer : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // curl_global_init is meant to run once per process, while the suite's set-up can run again
    // when the tests are repeated.
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
  }
  // googletest builds a new fixture for each test, so each one starts its own server and begins
  // without a token. The order matters: the port is known after Start, and the client's send
  // function needs http_ to exist.
  void SetUp() override {
    ASSERT_TRUE(server_.Start()) << "the development server did not start";
    http_ = std::make_unique<Http>("http://127.0.0.1:" + std::to_string(server_.Port()));
    client_ = Client(http_->Send());
  }
  // Signs in and chooses the first usable service.
  void SignIn(const char* email = "demo@vornapp.dev", const char* password = "demo1234") {
    // A failed ASSERT in this helper leaves the helper, not the test that called it.
    auto l = client_.Login(email, password, "", "it-host", "windows", "", "1.1.26");
    ASSERT_TRUE(l) << l.error().Text();
    // The token must be in place before SelectService, which goes out through the same Http.
    http_->SetToken(l->Token);
    for (const auto& s : l->Services) {
      // An empty status counts as usable, like "active". If no service qualifies, the helper
      // returns without choosing one and without failing.
      if (s.ID > 0 && (s.Status.empty() || s.Status == "active")) {
        ASSERT_TRUE(client_.SelectService(s.ID));
        return;
      }
    }
  }

  // Members are destroyed in reverse order: the client goes first, then the Http its send function
  // points to, then the server.
  DevServer server_;
  std::unique_ptr<Http> http_;
  Client client_;
};

// Runs an operation that must succeed and keeps its result in var.
#define TRY(var, expr)  \
  auto var = (expr);    \
  ASSERT_TRUE(var) << #expr << ": " << var.error().Text()
// Unlike TRY, this lets the test go on after a failure and keeps no result. The do/while makes it
// a single statement, and _r ensures that expr runs once although it is used twice.
#define EXPECT_OK(expr)                                       \
  do {                                                        \
    auto _r = (expr);                                         \
    EXPECT_TRUE(_r) << #expr << ": " << _r.error().Text(); \
  } while (0)

TEST_F(AgainstDevServer, SignInSessionsAndPasswords) {
  TRY(v, client_.CheckVersion("windows", "x64", "1.1.26"));
  EXPECT_EQ(v->LatestVersion, "1.1.26");

  // The body goes over the wire exactly as the client wrote it.
  auto bad = client_.Login("demo@vornapp.dev", "wrong", "", "it-host", "windows", "", "1.1.26");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().Text(), "邮箱或密码错误");
  EXPECT_FALSE(internal::Is(bad.error(), ErrLoginExpired));
  // This has to come before any further login, since the log for this path must hold exactly one
  // request. The expected body also shows that the two empty arguments of Login are left out, not
  // sent as "".
  Value log = http_->Control("GET", "/dev/requests?path=/v1/app/login");
  ASSERT_TRUE(log.IsArray() && log.Size() == 1);
  EXPECT_EQ(log.Items()[0].Find("body")->Text(),
            R"({"email":"demo@vornapp.dev","password":"wrong","device_name":"it-host","platform":"windows","app_version":"1.1.26"})");

  EXPECT_OK(client_.Register("it-user@vornapp.dev", "first123"));
  auto again = client_.Register("it-user@vornapp.dev", "first123");
  ASSERT_FALSE(again);
  EXPECT_FALSE(again.error().Text().empty());
  EXPECT_OK(client_.ForgotPassword("it-user@vornapp.dev"));
  EXPECT_OK(client_.ResetPassword("it-user@vornapp.dev", "246810", "second123"));
  // Signing in with the new password proves that the reset took effect. The token from this login
  // then authorises ChangePassword.
  TRY(fresh, client_.Login("it-user@vornapp.dev", "second123", "", "it-host", "windows", "", "1.1.26"));
  http_->SetToken(fresh->Token);
  EXPECT_OK(client_.ChangePassword("second123", "third123"));

  // Replaces the new user's token with the demo account's, whose services and devices the rest of
  // the test relies on.
  SignIn();
  TRY(services, client_.Services());
  EXPECT_EQ(services->Services.size(), 3u);
  EXPECT_GT(services->ServiceID, 0);

  TRY(devices, client_.Devices());
  // 0 stands for "not found"; the loop ends up with the last device that is not the current one.
  uint64_t other = 0;
  for (const auto& d : *devices)
    if (!d.Current) other = d.ID;
  ASSERT_NE(other, 0u);
  EXPECT_OK(client_.RevokeDevice(other));
  EXPECT_OK(client_.RevokeOtherDevices());
  // Assigned by hand because TRY would declare devices a second time. Only the session making the
  // call should be left.
  devices = client_.Devices();
  ASSERT_TRUE(devices) << devices.error().Text();
  EXPECT_EQ(devices->size(), 1u);

  EXPECT_OK(client_.Logout());
  // Logout does not touch the token held in http_, so this call still sends it and the server has
  // to refuse it.
  auto after = client_.Services();
  ASSERT_FALSE(after);
  EXPECT_TRUE(internal::Is(after.error(), ErrLoginExpired));
}

TEST_F(AgainstDevServer, StoreAndOrders) {
  SignIn();
  TRY(plans, client_.Plans());
  TRY(cats, client_.Categories());
  TRY(methods, client_.PaymentMethods());
  EXPECT_FALSE(cats->empty());
  ASSERT_FALSE(methods->empty());
  // Points into plans, as current does further down, so plans must not be reassigned while either
  // is in use. The loop keeps the first plan that can be bought and has a visible cycle.
  const Plan* plan = nullptr;
  for (const auto& p : *plans)
    if (p.Buyable() && !p.VisibleCycles().empty() && !plan) plan = &p;
  ASSERT_NE(plan, nullptr);
  const Cycle cycle = plan->VisibleCycles()[0];
  std::string device = plan->Devices.empty() ? "" : plan->Devices[0].UUID;

  TRY(quote, client_.QuoteCoupon("NEW2025", plan->UUID, cycle.UUID, device));
  EXPECT_EQ(quote->Code, "NEW2025");

  OrderRequest req;
  req.PlanUUID = plan->UUID, req.CycleUUID = cycle.UUID, req.DeviceUUID = device;
  req.PaymentUUID = (*methods)[0].UUID, req.CouponCode = "NEW2025";
  TRY(order, client_.CreateOrder(req));
  EXPECT_EQ(order->Status, "pending");
  EXPECT_FALSE(order->PayURL.empty());
  // Plays the part of the payment: the order turns from "pending" to "paid" on the server, and
  // reading it again must show that.
  http_->Control("POST", "/dev/orders/" + order->OutTradeNo + "/pay");
  TRY(read, client_.Order(order->OutTradeNo));
  EXPECT_EQ(read->Status, "paid");

  TRY(page, client_.Orders(1, 20));
  // A full page together with a larger total shows that the list is really cut into pages; the
  // server's data must therefore hold at least 21 orders.
  EXPECT_EQ(page->Items.size(), 20u);
  EXPECT_GT(page->Total, 20);

  TRY(mine, client_.MyServices());
  ASSERT_FALSE(mine->empty());
  const MyService& svc = (*mine)[0];
  ServiceOrderRequest sreq;
  sreq.PaymentUUID = (*methods)[0].UUID;
  TRY(reset, client_.EarlyResetOrder(svc.UUID, sreq));

  // More devices and an upgrade, priced from the catalogue as the store does.
  const Plan* current = nullptr;
  for (const auto& p : *plans)
    if (p.UUID == svc.PlanUUID) current = &p;
  ASSERT_NE(current, nullptr);
  auto days = RemainDays(svc.ExpiredAt, std::chrono::system_clock::now());
  for (const auto& d : current->Devices) {
    // Passes over device options that MoreDevices rejects for the present limit. The break below
    // ends the loop after the first accepted one, so at most one device order is made.
    if (!MoreDevices(svc.DeviceLimit, d.Devices)) continue;
    ServiceOrderRequest dreq = sreq;
    dreq.DeviceUUID = d.UUID;
    TRY(more, client_.DeviceOrder(svc.UUID, dreq));
    auto want = DeviceOrderCents(svc.DeviceLimit, d, days, *current);
    if (more && want) {
      // The server writes amounts with two decimals. A text from Yuan without a point gets ".00"
      // added first, so "20" is compared as "20.00" while "12.50" stays as it is.
      EXPECT_EQ(more->Amount, Yuan(*want).find('.') == std::string::npos ? Yuan(*want) + ".00" : Yuan(*want));
    }
    break;
  }
  ASSERT_FALSE(current->UpgradeTargets.empty());
  // Copied from sreq, not dreq, so no device from the order above slips in. The field stays unset
  // if the target plan has no suitable device option.
  ServiceOrderRequest ureq = sreq;
  ureq.PlanUUID = current->UpgradeTargets[0].UUID;
  for (const auto& p : *plans) {
    if (p.UUID != ureq.PlanUUID) continue;
    for (const auto& d : UpgradeDevices(svc.DeviceLimit, p)) {
      ureq.DeviceUUID = d.UUID;
      break;
    }
  }
  EXPECT_OK(client_.UpgradeOrder(svc.UUID, ureq));

  TRY(recharge, client_.Recharge("20.00", (*methods)[0].UUID));
  EXPECT_FALSE(recharge->OutTradeNo.empty());
}

TEST_F(AgainstDevServer, WalletContentAndBoards) {
  SignIn();
  TRY(aff, client_.Affiliate());
  EXPECT_FALSE(aff->InviteCode.empty());
  TRY(base, client_.InviteBase());
  EXPECT_TRUE(base->starts_with("https://") || base->starts_with("http://")) << *base;

  TRY(bal, client_.Balance());
  // Read before the withdrawal below, so the expected amount does not depend on what that does to
  // the balance.
  EXPECT_EQ(bal->Balance, "138.60");
  EXPECT_OK(client_.Withdrawals());
  WithdrawalRequest w;
  w.Amount = "50.00", w.Method = "alipay", w.AccountName = "张三", w.Account = "it@vornapp.dev";
  TRY(wd, client_.Withdraw(w));
  EXPECT_EQ(wd->Amount, "50.00");

  TRY(notes, client_.Announcements());
  ASSERT_FALSE(notes->empty());
  TRY(note, client_.Announcement((*notes)[0].ID));
  EXPECT_EQ(note->Title, (*notes)[0].Title);

  TRY(stats, client_.NodeStats());
  EXPECT_FALSE(stats->Servers.empty());

  TRY(board, client_.UnlockData());
  ASSERT_FALSE(board->Regions.empty());
  // The board's picture paths point at pictures the server has.
  const UnlockCell& cell = board->Regions[0].Cells.at(0);
  std::string icon = board->IconPath(cell.ID);
  ASSERT_FALSE(icon.empty());
  Response pic = http_->Exchange("GET", http_->Base() + icon, nullptr);
  EXPECT_EQ(pic.StatusCode, 200) << icon;
  for (const auto& r : board->Regions) {
    for (const auto& c : r.Cells) {
      // A cell may have no shots, and a shot may have no image; but an image that is named must
      // give a usable path.
      if (!c.Shots) continue;
      for (const auto& s : c.Shots->Latest) {
        if (!s.Image.empty()) {
          EXPECT_FALSE(ShotPath(s.Image).empty()) << s.Image;
        }
      }
    }
  }

  TRY(vs, client_.ValueServices());
  ASSERT_FALSE(vs->empty());
  uint64_t vid = (*vs)[0].ID;
  TRY(shop, client_.VasProducts(vid));
  const VasProduct* prod = nullptr;
  for (const auto& p : shop->Products)
    if (p.Available && !prod) prod = &p;
  ASSERT_NE(prod, nullptr);
  TRY(methods, client_.PaymentMethods());
  ASSERT_FALSE(methods->empty());
  VasOrderRequest vreq;
  VasLine line;
  line.SKU = prod->SKU, line.Quantity = 1;
  // Sets a bandwidth only where the product offers one, taking its first choice; other products
  // are ordered without options.
  if (auto it = prod->Options.find("bandwidth"); it != prod->Options.end() && !it->second.empty())
    line.Options["bandwidth"] = it->second[0];
  vreq.Lines = {line};
  vreq.PaymentUUID = (*methods)[0].UUID;
  TRY(vorder, client_.CreateVasOrder(vid, vreq));
  EXPECT_EQ(vorder->Status, "pending");

  // An owned line, from the app data the engine would fetch.
  Http withToken(http_->Base());
  withToken.SetToken(http_->Token());
  auto appdata = internal::json::Parse(withToken.Exchange("GET", http_->Base() + "/dev/app-data", nullptr).Body);
  ASSERT_TRUE(appdata);
  const Value* lines = appdata->Find("dediips");
  ASSERT_TRUE(lines && lines->IsObject() && lines->Size() > 0);
  // An id that is not an unsigned number becomes 0, which the next check rejects.
  uint64_t item = lines->Members()[0].second.Find("id")->Uint().value_or(0);
  ASSERT_GT(item, 0u);
  TRY(offers, client_.VasItemOffers(vid, item, "renew"));
  ASSERT_FALSE(offers->Choices.empty());
  VasItemOrderRequest ireq{"renew", offers->Choices[0].Key, (*methods)[0].UUID, false};
  TRY(iorder, client_.CreateVasItemOrder(vid, item, ireq));
  EXPECT_FALSE(iorder->OutTradeNo.empty());
}

TEST_F(AgainstDevServer, ForcedFaults) {
  SignIn();
  // Tells the server how to answer a path. With "times":1 a rule is spent by the call that follows
  // it, so the same path can be given a different fault next.
  auto rule = [&](const std::string& json) { http_->Control("POST", "/dev/rules", json); };

  rule(R"({"path":"/v1/node-stats","status":502,"times":1})");
  auto stats = client_.NodeStats();
  ASSERT_FALSE(stats);
  // NodeStats replaces any bad status with its own text, whereas Plans below puts the status into
  // a general message.
  EXPECT_EQ(stats.error().Text(), "节点状态暂时无法获取");

  rule(R"({"path":"/v1/user/plans","status":502,"times":1})");
  auto plans = client_.Plans();
  ASSERT_FALSE(plans);
  EXPECT_EQ(plans.error().Text(), "请求失败 (HTTP 502)");

  rule(R"({"path":"/v1/user/plans","status":500,"times":1})");
  plans = client_.Plans();
  ASSERT_FALSE(plans);
  EXPECT_FALSE(plans.error().Text().starts_with("请求失败")) << plans.error().Text();  // the server's message

  // The number is sent as the text "3". Plans are read strictly, so the error must name the exact
  // place, data[0].device_limit, unlike node statistics, which would accept a quoted number.
  rule(R"({"path":"/v1/user/plans","body":"{\"code\":0,\"data\":[{\"device_limit\":\"3\"}]}","times":1})");
  plans = client_.Plans();
  ASSERT_FALSE(plans);
  EXPECT_TRUE(plans.error().Text().starts_with("响应格式错误：data[0].device_limit")) << plans.error().Text();

  rule(R"({"path":"/v1/user/balance","status":401,"times":1})");
  auto bal = client_.Balance();
  ASSERT_FALSE(bal);
  EXPECT_TRUE(internal::Is(bal.error(), ErrLoginExpired));

  rule(R"({"path":"/v1/unlock-data/app.json","status":401,"times":1})");
  auto board = client_.UnlockData();
  ASSERT_FALSE(board);
  EXPECT_TRUE(board.error().SameAs(ErrLoginExpired));

  rule(R"({"path":"/v1/unlock-data/app.json","status":503,"times":1})");
  board = client_.UnlockData();
  ASSERT_FALSE(board);
  EXPECT_EQ(board.error().Text(), "AI·流媒体状态暂时无法获取（HTTP 503）");

  // Nobody listening: the transport's error, after "网络错误：".
  Http gone("http://127.0.0.1:1");
  Client offline(gone.Send());
  auto r = offline.Balance();
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().Text().starts_with("网络错误：")) << r.error().Text();
}

}  // namespace
}  // namespace account
