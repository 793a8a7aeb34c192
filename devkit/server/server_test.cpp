// The development server over real HTTP on a free loopback port: sign-in, each endpoint group,
// tokens, orders and the pay page, the app data for the engine, pictures, and the control API.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <thread>

#include "devkit/server/server.h"
#include "devkit/server/store.h"
#include "devkit/server/times.h"

// Runs the server inside the test process for each DevServerTest case, on a clock the case
// controls, and talks to it through a blocking HTTP client. Login or DemoWith obtains a bearer
// token, Call turns a reply into an Answer, and Data and Bare check it and hand on its JSON.
// Expected amounts, dates and counts come from the demo data file together with the fixed start
// time, so a change to either one moves them. StateFileTest starts several servers on files in a
// private folder, and the command tests spawn the built program and read its pipes and exit code.
extern char** environ;

namespace devkit {
namespace {

// Both fixtures start their clock here, and the expected idle times, days left and prorated prices
// are counted from it. For example, 21 days left means an end on 2025-04-11 at noon, and a 30-day
// renewal moves that to 2025-05-11.
constexpr int64_t kStart = 1742529600;  // 2025-03-21 12:00:00 UTC+8
// This address and the identifiers below have to exist in the demo data file, because the server
// looks them up there when a test posts them.
const std::string kDemo = "demo@vornapp.dev";
const std::string kStdPlan = "6a1f0c3e-2b4d-4e8a-9f10-7c5b3a2d1e02";
const std::string kStdYear = "c0a1e7d2-11aa-4b3c-8d01-000000000212";
const std::string kStd5 = "d0b2f8e3-22bb-4c4d-9e02-000000000205";
const std::string kPlusPlan = "6a1f0c3e-2b4d-4e8a-9f10-7c5b3a2d1e03";
const std::string kPlus5 = "d0b2f8e3-22bb-4c4d-9e02-000000000305";
const std::string kProPlan = "6a1f0c3e-2b4d-4e8a-9f10-7c5b3a2d1e11";
const std::string kProMonth = "c0a1e7d2-11aa-4b3c-8d01-000000001101";
const std::string kAlipay = "b8f2d7c4-1e3a-4f5b-9c6d-0a1b2c3d4e51";
const std::string kWechat = "b8f2d7c4-1e3a-4f5b-9c6d-0a1b2c3d4e52";
const std::string kUsdt = "b8f2d7c4-1e3a-4f5b-9c6d-0a1b2c3d4e53";
const std::string kSvc1001 = "5e0c7a91-3d2f-4b6e-8a17-0c9d4e2f1001";

// When no reply arrives, Call and Send return this with its defaults, so a status of 0 means the
// request got no HTTP answer.
struct Answer {
  int status = 0;
  std::string body;
  std::string type;
  Json json;  // discarded when the body is not JSON
  std::string header(const std::string&) const;
  httplib::Headers headers;
};

// Finds a header whatever its letter case, since httplib's header map ignores case. An absent
// header gives an empty text, which lets a test compare with "" to say that it must not be there.
std::string Answer::header(const std::string& name) const {
  auto it = headers.find(name);
  return it == headers.end() ? "" : it->second;
}

// GoogleTest builds a new fixture for each test, so a test gets its own server, port and in-memory
// state and cannot see what another one changed.
class DevServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // state_file and port keep their defaults, which means state in memory only and a free port
    // chosen at start.
    ServerOptions opts;
    opts.data_file = VORN_DEVSERVER_DATA;
    // The server calls this from its own threads while the test may move the time, which is why
    // now_ is atomic.
    opts.clock = [this] { return now_.load(); };
    auto s = DevServer::Start(opts);
    // A fatal failure here leaves SetUp, and GoogleTest then skips the test body, so no test runs
    // with an empty server_ or cli_.
    ASSERT_TRUE(s) << s.error().Text();
    server_ = std::move(*s);
    cli_ = std::make_unique<httplib::Client>("127.0.0.1", server_->Port());
    cli_->set_url_encode(false);  // the tests send paths escaped as the client does
    // Ten seconds leave room for the delays that tests script, yet end a test whose server never
    // answers.
    cli_->set_read_timeout(10, 0);
  }

  // Sends one request and copies the reply whatever its status, so that tests can check refusals
  // too. It knows only GET, POST and DELETE.
  Answer Call(const std::string& method, const std::string& path, const std::string& body = "",
              const std::string& token = "") {
    httplib::Headers h;
    if (!token.empty()) h.emplace("Authorization", "Bearer " + token);
    // Starts as an error without a response, so a method that matches no branch below is reported
    // as no answer.
    httplib::Result r(nullptr, httplib::Error::Unknown);
    if (method == "GET") r = cli_->Get(path, h);
    else if (method == "POST") r = cli_->Post(path, h, body, "application/json");
    else if (method == "DELETE") r = cli_->Delete(path, h, body, "application/json");
    Answer a;
    if (!r) {
      // This records a failure but does not throw, so the calling test goes on with an Answer
      // whose status is 0.
      ADD_FAILURE() << method << " " << path << ": no answer";
      return a;
    }
    a.status = r->status;
    a.body = r->body;
    a.type = r->get_header_value("Content-Type");
    a.headers = r->headers;
    // With exceptions off, an HTML page, a picture or a cut body gives a discarded value, which
    // tests can ask for with is_discarded().
    a.json = Json::parse(a.body, nullptr, false);
    return a;
  }

  // The envelope's data of a successful reply.
  Json Data(const std::string& method, const std::string& path, const Json& body = nullptr,
            const std::string& token = "") {
    // A null body is sent as no body at all; dumping it would send the four letters "null".
    Answer a = Call(method, path, body.is_null() ? "" : body.dump(), token);
    EXPECT_EQ(a.status, 200) << method << " " << path << ": " << a.body;
    // The default of -1 makes a reply without a code fail, where a default of 0 would let it pass.
    EXPECT_EQ(a.json.value("code", -1), 0) << a.body;
    return a.json.is_object() ? a.json.value("data", Json()) : Json();
  }

  // A document sent without the envelope.
  Json Bare(const std::string& path, const std::string& token) {
    Answer a = Call("GET", path, "", token);
    EXPECT_EQ(a.status, 200) << path << ": " << a.body;
    return a.json;
  }

  // Signs in as a fixed Windows device and returns the token. The tests of the device list look
  // for this same device name. Each call opens a further session, even for the same account and
  // device.
  std::string Login(const std::string& email, const std::string& password) {
    Json d = Data("POST", "/v1/app/login",
                  Json{{"email", email}, {"password", password}, {"device_name", "DESKTOP-TEST"},
                       {"platform", "windows"}, {"app_version", "1.1.26"}});
    return d.value("token", "");
  }

  // Signs in to the demo account and selects a service for that session. The selection belongs to
  // the session behind the token, so the returned token has to be used for whatever depends on the
  // service.
  std::string DemoWith(int64_t service) {
    std::string t = Login(kDemo, "demo1234");
    Data("POST", "/v1/app/session/service", Json{{"service_id", service}}, t);
    return t;
  }

  // Declared before server_ so that it is destroyed after it: the server's clock reads this member
  // until its threads have ended.
  std::atomic<int64_t> now_{kStart};
  std::unique_ptr<DevServer> server_;
  std::unique_ptr<httplib::Client> cli_;
};

TEST_F(DevServerTest, SignInChoosesServicesAndSignsOut) {
  // Wrong credentials give 401, while a body that is not JSON, or an e-mail that is not a text,
  // gives 400 before any password matters.
  Answer bad = Call("POST", "/v1/app/login", R"({"email":"demo@vornapp.dev","password":"nope"})");
  EXPECT_EQ(bad.status, 401);
  EXPECT_EQ(bad.json["message"], "邮箱或密码错误");
  EXPECT_EQ(Call("POST", "/v1/app/login", "{bad").status, 400);
  EXPECT_EQ(Call("POST", "/v1/app/login", R"({"email":5,"password":"x"})").status, 400);

  // Several usable services: none is chosen until the user picks one.
  Json d = Data("POST", "/v1/app/login", Json{{"email", "Demo@Vornapp.dev "}, {"password", "demo1234"}});
  // The address sent above has capitals and a trailing blank, so getting a token also shows that
  // sign-in ignores both.
  std::string token = d["token"];
  EXPECT_FALSE(token.empty());
  // Zero means that no service is chosen.
  EXPECT_EQ(d["service_id"], 0);
  // Fatal, because the next check indexes the first entry.
  ASSERT_EQ(d["my_services"].size(), 3u);
  // Comparing the whole object also fails on an additional field. The extra parentheses keep the
  // macro from splitting the initializer at its commas.
  EXPECT_EQ(d["my_services"][0], (Json{{"id", 1001}, {"status", "active"}, {"service_name", "标准版（年付）"},
                                      {"next_due_date", "2025-10-20"}}));
  // The two refusals differ: 1003 is a well-formed id that cannot be chosen, hence 422, while an
  // id sent as a text is a malformed request, hence 400.
  EXPECT_EQ(Call("POST", "/v1/app/session/service", R"({"service_id":1003})", token).status, 422);
  EXPECT_EQ(Call("POST", "/v1/app/session/service", R"({"service_id":"1001"})", token).status, 400);
  Data("POST", "/v1/app/session/service", Json{{"service_id", 1002}}, token);
  // Reads the choice back through another endpoint, which shows that it was stored with the
  // session and not just echoed.
  EXPECT_EQ(Data("GET", "/v1/app/services", nullptr, token)["service_id"], 1002);
  // The account remembers the choice for its next sign-in.
  EXPECT_EQ(Data("POST", "/v1/app/login", Json{{"email", kDemo}, {"password", "demo1234"}})["service_id"], 1002);

  // One usable service is chosen at once.
  EXPECT_EQ(Data("POST", "/v1/app/login", Json{{"email", "solo@vornapp.dev"}, {"password", "solo1234"}})["service_id"],
            2001);

  // Signing out ends the session on the server, so the same token is refused afterwards.
  Data("POST", "/v1/app/logout", nullptr, token);
  EXPECT_EQ(Call("GET", "/v1/app/services", "", token).status, 401);
}

// Drives a table through three requests for each endpoint: with a valid token, without one and
// with an invented one. A new GET endpoint can be covered by adding a row.
TEST_F(DevServerTest, EveryEndpointGroupAnswersAndGuardsItsToken) {
  std::string token = DemoWith(1001);
  struct Row {
    const char* method;
    std::string path;
    bool auth;
    bool bare;  // answered without the envelope
    // The JSON kind of the payload, which is the whole body for a bare document and the data
    // member otherwise.
    Json::value_t kind;
  } rows[] = {
      {"GET", "/v1/app/services", true, false, Json::value_t::object},
      {"GET", "/v1/app/sessions", true, false, Json::value_t::array},
      {"GET", "/v1/app/version?arch=x64&platform=windows&version=1.1.26", false, false, Json::value_t::object},
      {"GET", "/v1/app/config", false, false, Json::value_t::object},
      {"GET", "/v1/user/affiliate", true, false, Json::value_t::object},
      {"GET", "/v1/user/balance", true, false, Json::value_t::object},
      {"GET", "/v1/user/withdrawals", true, false, Json::value_t::array},
      {"GET", "/v1/announcements", true, false, Json::value_t::array},
      {"GET", "/v1/announcements/12", true, false, Json::value_t::object},
      {"GET", "/v1/plan-categories", false, false, Json::value_t::array},
      {"GET", "/v1/user/plans", false, false, Json::value_t::array},
      {"GET", "/v1/user/payment-methods", false, false, Json::value_t::array},
      {"GET", "/v1/user/my-services", true, false, Json::value_t::array},
      {"GET", "/v1/user/orders?page=1&page_size=20", true, false, Json::value_t::object},
      {"GET", "/v1/node-stats", true, true, Json::value_t::object},
      {"GET", "/v1/unlock-data/app.json", true, true, Json::value_t::object},
      {"GET", "/v1/user/vas/3/products", true, false, Json::value_t::object},
      {"GET", "/v1/user/vas/3/items/501/offers?action=renew", true, false, Json::value_t::object},
      {"GET", "/dev/app-data", true, true, Json::value_t::object},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.path);
    Answer ok = Call(r.method, r.path, "", token);
    // Fatal, since the checks on the payload below make sense only for a successful reply.
    ASSERT_EQ(ok.status, 200) << ok.body;
    EXPECT_EQ(ok.type, "application/json; charset=utf-8");
    // Both branches name existing objects, so this is a reference and not a copy. A missing data
    // member is created as null by the index operator and then fails the check of its kind.
    const Json& payload = r.bare ? ok.json : ok.json["data"];
    if (!r.bare) {
      EXPECT_EQ(ok.json["code"], 0);
    }
    EXPECT_EQ(payload.type(), r.kind);
    Answer anon = Call(r.method, r.path);
    // An endpoint that needs no token has to answer 200 for the anonymous request as well as for
    // the invented token; a bad token must not spoil a public page.
    EXPECT_EQ(anon.status, r.auth ? 401 : 200);
    Answer forged = Call(r.method, r.path, "", "vdt_not_a_token");
    EXPECT_EQ(forged.status, r.auth ? 401 : 200);
    if (r.auth) {
      // The refusal carries the status in its JSON body too, as the code of the envelope.
      EXPECT_EQ(anon.json["code"], 401);
    }
  }
  // The order history pages: 45 orders of the demo account, 20 a page.
  Json p2 = Data("GET", "/v1/user/orders?page=2&page_size=20", nullptr, token);
  // The total counts the whole history and not the page: page 2 holds orders 21 to 40 of 45, so it
  // is full.
  EXPECT_EQ(p2["meta"]["total"], 45);
  EXPECT_EQ(p2["items"].size(), 20u);
  // Three kinds of refusal: 400 for a page that is not a number, 404 for an unknown path, and 405
  // for a known path asked with a method it does not have.
  EXPECT_EQ(Call("GET", "/v1/user/orders?page=x&page_size=20", "", token).status, 400);
  EXPECT_EQ(Call("GET", "/v1/nothing-here", "", token).status, 404);
  EXPECT_EQ(Call("DELETE", "/v1/user/plans", "", token).status, 405);
  // An update is offered to an older version, never to the current one.
  EXPECT_TRUE(Data("GET", "/v1/app/version?arch=x64&platform=windows&version=1.1.20")["update_available"]);
  EXPECT_FALSE(Data("GET", "/v1/app/version?arch=x64&platform=windows&version=1.1.26")["update_available"]);
}

// Follows one new account through registration, a reset by code and a change of password. The
// steps build on each other, so their order matters.
TEST_F(DevServerTest, RegistrationPasswordResetAndChange) {
  Data("POST", "/v1/register", Json{{"email", "new@vornapp.dev"}, {"password", "secret99"}});
  // A second registration of the same address and a text that is no e-mail address are both 422,
  // since the JSON itself is well formed.
  EXPECT_EQ(Call("POST", "/v1/register", R"({"email":"new@vornapp.dev","password":"secret99"})").status, 422);
  EXPECT_EQ(Call("POST", "/v1/register", R"({"email":"not-an-email","password":"secret99"})").status, 422);
  Json fresh = Data("POST", "/v1/app/login", Json{{"email", "new@vornapp.dev"}, {"password", "secret99"}});
  // A fresh account owns no service; one appears only after an order is paid.
  EXPECT_TRUE(fresh["my_services"].empty());

  std::ifstream in(VORN_DEVSERVER_DATA);
  // Taken from the demo data instead of being written out here, so the data file can change its
  // code without breaking the test.
  std::string code = Json::parse(in)["reset_code"];
  // Asking for a code for an address without an account is refused with 422.
  EXPECT_EQ(Call("POST", "/v1/forgot-password", R"({"email":"nobody@vornapp.dev"})").status, 422);
  Data("POST", "/v1/forgot-password", Json{{"email", "new@vornapp.dev"}});
  Answer wrong = Call("POST", "/v1/reset-password",
                      Json{{"code", "000000"}, {"email", "new@vornapp.dev"}, {"password", "other123"}}.dump());
  // A wrong code is refused even though a reset was requested for this address just before.
  EXPECT_EQ(wrong.status, 422);
  Data("POST", "/v1/reset-password", Json{{"code", code}, {"email", "new@vornapp.dev"}, {"password", "other123"}});
  // Signing in with the password from the reset proves that it was stored; an empty token would
  // make the checks after it meaningless.
  std::string token = Login("new@vornapp.dev", "other123");
  ASSERT_FALSE(token.empty());

  // With a valid token a wrong current password is 422, not 401, so the client need not take it
  // for an ended session. The next line has the right password but no token, and that is the 401.
  EXPECT_EQ(Call("POST", "/v1/user/password", R"({"current_password":"bad","password":"third123"})", token).status, 422);
  EXPECT_EQ(Call("POST", "/v1/user/password", R"({"current_password":"other123","password":"third123"})").status, 401);
  Data("POST", "/v1/user/password", Json{{"current_password", "other123"}, {"password", "third123"}}, token);
  // After the change the former password stops working and the new one signs in.
  EXPECT_EQ(Call("POST", "/v1/app/login", R"({"email":"new@vornapp.dev","password":"other123"})").status, 401);
  EXPECT_FALSE(Login("new@vornapp.dev", "third123").empty());
}

// Signs in past the device limit, then removes sessions one at a time and all at once from a
// second session.
TEST_F(DevServerTest, DevicesOverTheLimitAndRevoking) {
  // Two devices came with the demo data; this sign-in makes three on a plan of two.
  std::string first = Login("solo@vornapp.dev", "solo1234");
  Json devices = Data("GET", "/v1/app/sessions", nullptr, first);
  // The limit did not stop the sign-in: the plan allows two devices and the list now has three.
  ASSERT_EQ(devices.size(), 3u);
  // The list begins with the latest activity, so the session that has just signed in is its first
  // entry.
  EXPECT_EQ(devices[0]["device_name"], "DESKTOP-TEST");
  EXPECT_TRUE(devices[0]["current"]);
  EXPECT_FALSE(devices[1]["current"]);
  // This account has a single usable service, so the session was bound to it at sign-in without a
  // separate request.
  EXPECT_EQ(devices[0]["service_id"], 2001);
  EXPECT_EQ(Data("GET", "/v1/user/my-services", nullptr, first)[0]["device_limit"], 2);

  // The second session does the revoking, so that the first one can be checked afterwards with a
  // token that should be dead.
  std::string second = Login("solo@vornapp.dev", "solo1234");
  uint64_t first_id = devices[0]["id"];
  EXPECT_EQ(Call("DELETE", "/v1/app/sessions/999999", "", second).status, 404);
  Data("DELETE", "/v1/app/sessions/" + std::to_string(first_id), nullptr, second);
  // Revoking a session ends its token at once, not at some later expiry.
  EXPECT_EQ(Call("GET", "/v1/app/sessions", "", first).status, 401);
  Data("POST", "/v1/app/sessions/revoke-others", nullptr, second);
  Json left = Data("GET", "/v1/app/sessions", nullptr, second);
  // There were four sessions: two from the demo data and two sign-ins. One was revoked by id and
  // two by revoke-others, which leaves the asking one.
  ASSERT_EQ(left.size(), 1u);
  EXPECT_TRUE(left[0]["current"]);
}

// The client's counting rule: trimmed lower-case name, platform and architecture; "#id" when nameless.
std::string DeviceKey(const Json& d) {
  std::string name = d["device_name"];
  size_t b = name.find_first_not_of(" \t\r\n"), e = name.find_last_not_of(" \t\r\n");
  // A name of blanks alone has no first character to find and becomes empty, so it counts as
  // nameless. "  iphone 15 PRO " on ios and arm64 ends as "iphone 15 pro|ios|arm64".
  name = b == std::string::npos ? "" : name.substr(b, e - b + 1);
  // The cast to unsigned char is needed because tolower is undefined for negative values, which
  // bytes of UTF-8 text can be where char is signed.
  for (auto& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  // Nameless devices are told apart by id, for example "#8807"; with an empty name in the key, two
  // of them on the same platform would count as one.
  if (name.empty()) return "#" + std::to_string(d["id"].get<uint64_t>());
  return name + "|" + d["platform"].get<std::string>() + "|" + d["os_arch"].get<std::string>();
}

// Pins the demo account's full device list: its order, each entry's fields and the single current
// session.
TEST_F(DevServerTest, TheDemoAccountsDevicesAcrossItsServices) {
  std::string token = Login(kDemo, "demo1234");
  Json list = Data("GET", "/v1/app/sessions", nullptr, token);
  // Nine sessions come with the demo data, and this sign-in is the tenth.
  ASSERT_EQ(list.size(), 10u);
  EXPECT_EQ(list[0]["device_name"], "DESKTOP-TEST");
  EXPECT_EQ(list[0]["last_active_at"], Rfc3339(kStart));
  EXPECT_EQ(list[0]["service_id"], 0) << "no service chosen yet";
  int current = 0;
  // Adding the flags up counts them, so both no current session and two of them would fail.
  for (const auto& d : list) current += d["current"].get<bool>();
  EXPECT_EQ(current, 1) << "only the asking session is current";
  for (size_t i = 1; i < list.size(); ++i)
    EXPECT_GE(ParseRfc3339(list[i - 1]["last_active_at"].get<std::string>()),
              ParseRfc3339(list[i]["last_active_at"].get<std::string>()))
        << "most recently active first";

  // Rows stand in the order the list must have, from the shortest idle time to the longest.
  struct Row {
    uint64_t id;
    const char* name;
    const char* platform;
    const char* arch;
    int64_t service;
    int64_t idle;  // seconds since last seen
  } rows[] = {
      {8805, "DESKTOP-7Q2KD1", "windows", "x64", 1002, 7 * 60},
      {8806, "thinkpad-x1", "linux", "x86_64", 1002, 43 * 60},
      {8801, "iPhone 15 Pro", "ios", "arm64", 1001, 2 * 3600},
      {8803, "MacBook-Air", "macos", "arm64", 1002, 5 * 3600},
      {8809, "iPad Air", "ios", "arm64", 0, 86400},
      {8802, "XIAOMI-14", "android", "arm64", 1001, 86400 + 4 * 3600},
      {8804, "  iphone 15 PRO ", "ios", "arm64", 1001, 3 * 86400 + 5 * 3600},
      {8807, "", "android", "arm64", 1003, 9 * 86400 + 2 * 3600},
      {8808, "ubuntu-nas", "linux", "aarch64", 1003, 45 * 86400},
  };
  // Has to hold before the loop, which reads list entries up to the number of rows.
  ASSERT_EQ(list.size(), std::size(rows) + 1);
  for (size_t i = 0; i < std::size(rows); ++i) {
    const Row& r = rows[i];
    // Entry 0 is the sign-in made by this test, so row i belongs to entry i + 1.
    const Json& d = list[i + 1];
    SCOPED_TRACE(r.id);
    EXPECT_EQ(d["id"], r.id);
    EXPECT_EQ(d["device_name"], r.name);
    EXPECT_EQ(d["platform"], r.platform);
    EXPECT_EQ(d["os_arch"], r.arch);
    EXPECT_EQ(d["service_id"], r.service);
    // Idle times count back from the start of the clock: 7 × 60 = 420 seconds give 11:53 in UTC+8.
    EXPECT_EQ(d["last_active_at"], Rfc3339(kStart - r.idle));
    EXPECT_FALSE(d["current"].get<bool>());
    // These fields are checked only for being texts, so the demo data may change their values
    // freely.
    for (const char* k : {"os_version", "app_version", "last_ip", "created_at"}) EXPECT_TRUE(d[k].is_string()) << k;
    EXPECT_TRUE(ParseRfc3339(d["created_at"].get<std::string>())) << d["created_at"];
  }
  // Two sign-ins of one phone, told apart only by letter case and blanks, are one device.
  EXPECT_EQ(DeviceKey(list[3]), DeviceKey(list[7]));
}

// Compares each service's limit with its number of distinct devices, counted by DeviceKey and not
// by sessions.
TEST_F(DevServerTest, DeviceLimitsOfTheServicesFullUnlimitedAndUnder) {
  std::string token = Login(kDemo, "demo1234");
  Json devices = Data("GET", "/v1/app/sessions", nullptr, token);
  Json mine = Data("GET", "/v1/user/my-services", nullptr, token);
  struct Row {
    int64_t id;
    // A limit of 0 stands for no limit, not for no devices.
    int64_t limit;
    size_t used;  // distinct devices
  } rows[] = {
      {1001, 3, 2},  // under: two sign-ins of one phone and another phone
      {1002, 0, 3},  // no limit
      {1003, 2, 2},  // full, with a nameless device
  };
  // Fatal, because the loop indexes one service for each row.
  ASSERT_EQ(mine.size(), std::size(rows));
  for (size_t i = 0; i < std::size(rows); ++i) {
    SCOPED_TRACE(rows[i].id);
    EXPECT_EQ(mine[i]["id"], rows[i].id);
    EXPECT_EQ(mine[i]["device_limit"], rows[i].limit);
    // A set merges sessions with equal keys. Service 1001 has sessions 8801, 8802 and 8804, but
    // 8801 and 8804 share a key, so it counts two devices.
    std::set<std::string> keys;
    for (const auto& d : devices)
      if (d["service_id"] == rows[i].id) keys.insert(DeviceKey(d));
    EXPECT_EQ(keys.size(), rows[i].used);
  }
  // Choosing the service with room makes this computer its third device: equal to the limit.
  Data("POST", "/v1/app/session/service", Json{{"service_id", 1001}}, token);
  // Counted again from a fresh list, because the session moved from service 0 to 1001 with the
  // request above: two devices before and three now.
  std::set<std::string> keys;
  for (const auto& d : Data("GET", "/v1/app/sessions", nullptr, token))
    if (d["service_id"] == 1001) keys.insert(DeviceKey(d));
  EXPECT_EQ(keys.size(), 3u);
}

// Uses two sessions of one account and one of another, to show how far each kind of revocation
// reaches.
TEST_F(DevServerTest, RevokingOneDeviceThenAllOthers) {
  // Both sign-ins send the same device name, yet each has a session and a token of its own.
  std::string a = Login(kDemo, "demo1234"), b = Login(kDemo, "demo1234");
  std::string solo = Login("solo@vornapp.dev", "solo1234");
  // Asks the server each time instead of keeping a copy, so the ids show the state after the
  // latest revocation.
  auto ids = [&](const std::string& token) {
    std::vector<uint64_t> out;
    for (const auto& d : Data("GET", "/v1/app/sessions", nullptr, token)) out.push_back(d["id"]);
    return out;
  };
  auto has = [](const std::vector<uint64_t>& v, uint64_t id) { return std::find(v.begin(), v.end(), id) != v.end(); };
  // The list holds sessions, not devices: nine from the demo data plus the two sign-ins, although
  // these share a name.
  ASSERT_EQ(ids(a).size(), 11u);

  // The client's request: DELETE with the id in decimal.
  Data("DELETE", "/v1/app/sessions/8804", nullptr, a);
  std::vector<uint64_t> left = ids(a);
  EXPECT_EQ(left.size(), 10u);
  EXPECT_FALSE(has(left, 8804));
  // 8801 has the same DeviceKey as the revoked 8804, and it stays: revocation goes by session id,
  // not by device.
  EXPECT_TRUE(has(left, 8801));
  EXPECT_EQ(Call("DELETE", "/v1/app/sessions/8804", "", a).status, 404) << "gone already";
  // A session of another account gets the same 404 as one that is gone, so the answer does not
  // tell whether the id exists.
  EXPECT_EQ(Call("DELETE", "/v1/app/sessions/8901", "", a).status, 404) << "another account's device";
  // The path is known, but only for another method, which makes this 405 and not 404.
  EXPECT_EQ(Call("POST", "/v1/app/sessions/8801", "", a).status, 405);
  EXPECT_EQ(Call("GET", "/v1/app/services", "", b).status, 200) << "other sessions keep working";

  Data("POST", "/v1/app/sessions/revoke-others", nullptr, a);
  Json only = Data("GET", "/v1/app/sessions", nullptr, a);
  ASSERT_EQ(only.size(), 1u);
  EXPECT_TRUE(only[0]["current"].get<bool>());
  EXPECT_EQ(Call("GET", "/v1/app/services", "", a).status, 200) << "the asking session stays";
  EXPECT_EQ(Call("GET", "/v1/app/services", "", b).status, 401);
  // Two sessions from the demo data and the one sign-in above.
  EXPECT_EQ(ids(solo).size(), 3u) << "another account is untouched";
}

// Walks the history page by page and checks the joined list, so that an order lost, repeated or
// out of place between pages shows up.
TEST_F(DevServerTest, ThreePagesOfOrderHistory) {
  std::string token = Login(kDemo, "demo1234");
  std::vector<Json> all;
  // 45 orders at 20 a page fill two pages and leave 5. Page 4 lies past the end and is an empty
  // page with status 200, not an error.
  const size_t sizes[] = {20, 20, 5, 0};
  for (int page = 1; page <= 4; ++page) {
    SCOPED_TRACE(page);
    Json d = Data("GET", "/v1/user/orders?page=" + std::to_string(page) + "&page_size=20", nullptr, token);
    EXPECT_EQ(d["meta"]["total"], 45);
    EXPECT_EQ(d["meta"]["page"], page);
    EXPECT_EQ(d["meta"]["page_size"], 20);
    EXPECT_EQ(d["items"].size(), sizes[page - 1]);
    // The pages are joined in the order received; the checks below rely on this being the list's
    // own order.
    for (const auto& o : d["items"]) all.push_back(o);
  }
  // Sets drop repeated values, so their sizes and contents show whether numbers are unique and
  // which statuses occur.
  std::set<std::string> numbers, statuses;
  bool whole = false, cents = false, zero = false;
  for (size_t i = 0; i < all.size(); ++i) {
    const Json& o = all[i];
    numbers.insert(o["out_trade_no"].get<std::string>());
    statuses.insert(o["status"].get<std::string>());
    auto created = ParseRfc3339(o["created_at"].get<std::string>());
    ASSERT_TRUE(created) << o["created_at"];
    if (i > 0) {
      // Less or equal, so two orders created in the same second are allowed to be neighbours.
      EXPECT_LE(*created, *ParseRfc3339(all[i - 1]["created_at"].get<std::string>())) << "newest first";
    }
    // The payment time is null exactly for orders that were not paid; a refunded order was paid
    // once and keeps it.
    EXPECT_EQ(o["paid_at"].is_null(), o["status"] != "paid" && o["status"] != "refunded") << o.dump();
    std::string amount = o["amount"];
    // The three flags sort amounts: "0.00" sets zero only, an amount like "239.00" sets whole, and
    // one with other decimals sets cents. The demo data must contain all three kinds.
    zero |= amount == "0.00";
    whole |= amount != "0.00" && amount.ends_with(".00");
    cents |= !amount.ends_with(".00");
  }
  EXPECT_EQ(numbers.size(), 45u) << "no order on two pages";
  EXPECT_EQ(statuses, (std::set<std::string>{"paid", "pending", "closed", "refunded", "failed"}));
  EXPECT_TRUE(whole && cents && zero);
  // Another page size pages the same list.
  Json big = Data("GET", "/v1/user/orders?page=2&page_size=40", nullptr, token);
  // Page 2 at 40 a page begins with the 41st order, which is all[40], and holds the remaining 5.
  ASSERT_EQ(big["items"].size(), 5u);
  EXPECT_EQ(big["items"][0], all[40]);
}

// Sets a forced failure on one endpoint at a time and checks that the other endpoints still
// answer.
TEST_F(DevServerTest, ARuleReachesOneEndpointOfTheAccountPagesOnly) {
  std::string token = Login(kDemo, "demo1234");
  struct Row {
    const char* method;
    const char* path;
    // A piece of JSON without its braces, so that the loop can add the status. A trailing star
    // matches any ending, and the pattern covers the query as well as the path.
    const char* rule;  // method and path of the rule
  } rows[] = {
      {"GET", "/v1/app/sessions", R"("method":"GET","path":"/v1/app/sessions")"},
      {"DELETE", "/v1/app/sessions/8801", R"("method":"DELETE","path":"/v1/app/sessions/*")"},
      {"POST", "/v1/app/sessions/revoke-others", R"("path":"/v1/app/sessions/revoke-others")"},
      {"GET", "/v1/user/my-services", R"("path":"/v1/user/my-services")"},
      {"GET", "/v1/user/orders?page=2&page_size=20", R"("path":"/v1/user/orders?page=2&*")"},
  };
  // Ten rounds in all: five rules with 500, then the same five with 401.
  for (int status : {500, 401}) {
    for (const auto& r : rows) {
      SCOPED_TRACE(std::string(r.path) + " " + std::to_string(status));
      // For the fourth row and 500 this builds {"path":"/v1/user/my-services","status":500}. That
      // rule names no method.
      std::string rule = "{" + std::string(r.rule) + ",\"status\":" + std::to_string(status) + "}";
      ASSERT_EQ(Call("POST", "/dev/rules", rule).status, 200);
      Answer hit = Call(r.method, r.path, "", token);
      EXPECT_EQ(hit.status, status);
      EXPECT_EQ(hit.json["code"], status);
      // A forced 401 carries the same challenge header a client would expect with a 401; a 500
      // must not have it.
      EXPECT_EQ(hit.header("WWW-Authenticate"), status == 401 ? "Bearer" : "");
      // Every other endpoint answers as usual (the reads only; the sign-outs would change the list).
      for (const auto& other : rows) {
        // Rows are compared by address, which works because both loops take references into the
        // same array.
        if (&other != &r && std::string(other.method) == "GET") {
          EXPECT_EQ(Call(other.method, other.path, "", token).status, 200) << other.path;
        }
      }
      // Page 1 has to answer even while the rule for page 2 is set, which shows that the query
      // takes part in matching.
      EXPECT_EQ(Call("GET", "/v1/user/orders?page=1&page_size=20", "", token).status, 200);
      EXPECT_EQ(Call("GET", "/v1/app/services", "", token).status, 200) << "the session itself is fine";
      // These rules have no request count, so each one would spill into the next round if it were
      // not deleted.
      ASSERT_EQ(Call("DELETE", "/dev/rules").status, 200);
    }
  }
  // A forced failure never reached the store: nobody was signed out.
  EXPECT_EQ(Data("GET", "/v1/app/sessions", nullptr, token).size(), 10u);
}

// Holds one request back on a second thread while this thread uses other endpoints, which fails if
// the server handles requests one after the other.
TEST_F(DevServerTest, ADelayOnOneEndpointLeavesTheOthersAtOnce) {
  std::string token = Login(kDemo, "demo1234");
  ASSERT_EQ(Call("POST", "/dev/rules", R"({"path":"/v1/user/my-services","delay_ms":2500,"times":1})").status, 200);
  // Atomic because this thread reads it while the other one runs. The three plain variables after
  // it are read only after join(), which makes that thread's writes visible.
  std::atomic<bool> done{false};
  int slow_status = 0;
  std::string slow_body;
  std::chrono::steady_clock::duration took{};
  std::thread slow([&] {
    // A client of its own, because cli_ has to go on sending requests while this one waits for its
    // answer.
    httplib::Client c("127.0.0.1", server_->Port());
    c.set_read_timeout(10, 0);
    auto t0 = std::chrono::steady_clock::now();
    auto r = c.Get("/v1/user/my-services", httplib::Headers{{"Authorization", "Bearer " + token}});
    // Measured with the real steady clock; the server's clock stays still in this test and would
    // show no delay.
    took = std::chrono::steady_clock::now() - t0;
    if (r) slow_status = r->status, slow_body = r->body;
    done = true;
  });
  // Once the slow request is in, the other endpoints answer while it waits.
  bool arrived = false;
  // Polls at most 500 times with 5 ms between, so a request that never arrives ends the wait and
  // fails the check below.
  for (int i = 0; i < 500 && !arrived; ++i) {
    // The log shows a request while its delay is still running, and control calls are not logged,
    // so this poll cannot find itself.
    arrived = !Call("GET", "/dev/requests?path=/v1/user/my-services").json.empty();
    if (!arrived) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // Not a fatal check: returning here would destroy a thread that has not been joined, and that
  // ends the whole program.
  EXPECT_TRUE(arrived);
  EXPECT_EQ(Call("GET", "/v1/app/sessions", "", token).status, 200);
  EXPECT_EQ(Call("GET", "/v1/user/orders?page=1&page_size=20", "", token).status, 200);
  EXPECT_FALSE(done) << "the delayed request is still waiting";
  // Must come before the checks below, since they read what the thread has written.
  slow.join();
  EXPECT_GE(took, std::chrono::milliseconds(2500));
  EXPECT_EQ(slow_status, 200);
  // The delay only postpones the reply: the three services arrive as they would without a rule.
  EXPECT_EQ(Json::parse(slow_body, nullptr, false)["data"].size(), 3u) << "then the real answer";
  EXPECT_TRUE(Call("GET", "/dev/rules").json.empty()) << "a rule for one request is used up";
}

// Takes one order from the coupon quote over the pay page to the new service, checking the sums on
// the way.
TEST_F(DevServerTest, PlanOrderIsPaidOnItsPayPage) {
  std::string token = DemoWith(1001);
  Json quote = Data("POST", "/v1/user/coupons/quote",
                    Json{{"code", "year50"}, {"cycle_uuid", kStdYear}, {"plan_uuid", kStdPlan}}, token);
  // The code is returned in capitals although it was sent as "year50". 239.00 − 50.00 = 189.00.
  EXPECT_EQ(quote, (Json{{"code", "YEAR50"}, {"list_amount", "239.00"}, {"discount_amount", "50.00"},
                         {"pay_amount", "189.00"}}));
  Answer expired = Call("POST", "/v1/user/coupons/quote",
                        Json{{"code", "SPRING2024"}, {"cycle_uuid", kStdYear}, {"plan_uuid", kStdPlan}}.dump(), token);
  // An expired code is refused with 422 and a message of its own, which the client can show as it
  // is.
  EXPECT_EQ(expired.status, 422);
  EXPECT_EQ(expired.json["message"], "优惠码已过期");

  // 239 + 12 months × 8 for five devices, less 50, and 1 % for the QR-code method.
  Json order = Data("POST", "/v1/user/orders",
                    Json{{"plan_uuid", kStdPlan}, {"cycle_uuid", kStdYear}, {"device_uuid", kStd5},
                         {"payment_uuid", kWechat}, {"use_balance", false}, {"coupon_code", "YEAR50"}},
                    token);
  // 239 + 12 × 8 = 335, and less the coupon's 50 this is 285. So the amount stands after the
  // discount and before the fee.
  EXPECT_EQ(order["amount"], "285.00");
  EXPECT_EQ(order["discount_amount"], "50.00");
  // The fee is taken on the discounted amount: 1 % of 285.00 is 2.85, which together make the
  // 287.85 to pay.
  EXPECT_EQ(order["fee_amount"], "2.85");
  EXPECT_EQ(order["pay_amount"], "287.85");
  EXPECT_EQ(order["status"], "pending");
  EXPECT_EQ(order["payment_name"], "微信支付");
  std::string no = order["out_trade_no"], url = order["pay_url"];
  // The link holds the port chosen at start, so it has to be built from the running server's
  // origin.
  EXPECT_EQ(url, server_->Origin() + "/pay/" + no);
  EXPECT_EQ(order["qr_code"], url);

  // The client takes paths only, so the origin is cut off the link.
  std::string page_path = url.substr(server_->Origin().size());
  Answer page = Call("GET", page_path);
  ASSERT_EQ(page.status, 200);
  EXPECT_NE(page.type.find("text/html"), std::string::npos);
  EXPECT_NE(page.body.find("287.85"), std::string::npos);
  // The form posts back to the page's own path, and that is the request sent next.
  EXPECT_NE(page.body.find("<form method=\"post\" action=\"" + page_path + "\">"), std::string::npos);
  // Sent without a token, as a browser would do it: the order number in the path is enough for the
  // pay page.
  Answer paid = Call("POST", page_path);  // the page's button
  EXPECT_EQ(paid.status, 200);
  EXPECT_NE(paid.body.find("支付成功"), std::string::npos);
  // The account's view of the order changes with the payment, with no further step by the client.
  EXPECT_EQ(Data("GET", "/v1/user/orders/" + no, nullptr, token)["status"], "paid");

  Json services = Data("GET", "/v1/user/my-services", nullptr, token);
  // Three services from the demo data and the new one, which is added at the end.
  ASSERT_EQ(services.size(), 4u);
  EXPECT_EQ(services[3]["plan_uuid"], kStdPlan);
  EXPECT_EQ(services[3]["device_limit"], 5);
  // 200 GiB in bytes. The 64-bit operand is needed, as shifting a plain int by 30 would overflow.
  EXPECT_EQ(services[3]["traffic_total"], int64_t{200} << 30);
  // The history puts the newest order first, so a page of one holds the order just made.
  EXPECT_EQ(Data("GET", "/v1/user/orders?page=1&page_size=1", nullptr, token)["items"][0]["out_trade_no"], no);

  EXPECT_EQ(Call("GET", "/pay/nope").status, 404);
  EXPECT_EQ(Call("GET", "/v1/user/orders/" + no).status, 401);
  // An order of another account gives 404, as if it did not exist; without any token the answer is
  // 401.
  EXPECT_EQ(Call("GET", "/v1/user/orders/" + no, "", Login("solo@vornapp.dev", "solo1234")).status, 404);
}

// Pays wholly from the balance, so there is no pay page and the order is settled in the reply
// itself.
TEST_F(DevServerTest, TheBalancePaysAndRenewsAtOnce) {
  std::string token = DemoWith(1002);
  // No payment method is sent. That is allowed here only because the balance covers the price;
  // service_uuid makes the order a renewal instead of a new service.
  Json order = Data("POST", "/v1/user/orders",
                    Json{{"plan_uuid", kProPlan}, {"cycle_uuid", kProMonth}, {"use_balance", true},
                         {"service_uuid", "5e0c7a91-3d2f-4b6e-8a17-0c9d4e2f1002"}},
                    token);
  EXPECT_EQ(order["status"], "paid");
  EXPECT_EQ(order["balance_amount"], "68.00");
  // The whole price went to the balance part, which leaves nothing for a payment method.
  EXPECT_EQ(order["pay_amount"], "0.00");
  EXPECT_EQ(order["payment_name"], "余额支付");
  Json balance = Data("GET", "/v1/user/balance", nullptr, token);
  // The demo account starts with 138.60, and 138.60 − 68.00 = 70.60.
  EXPECT_EQ(balance["balance"], "70.60");
  // Entries are listed newest first, and money going out has a minus sign.
  EXPECT_EQ(balance["entries"][0]["amount"], "-68.00");
  EXPECT_EQ(balance["entries"][0]["kind"], "payment");
  // The renewal adds 30 days to the 21 left.
  EXPECT_EQ(Data("GET", "/v1/user/my-services", nullptr, token)[1]["expired_at"], "2025-05-11T12:00:00+08:00");

  Answer no_method = Call("POST", "/v1/user/orders",
                          Json{{"plan_uuid", kStdPlan}, {"cycle_uuid", kStdYear}, {"use_balance", true}}.dump(), token);
  // The 70.60 left cannot cover a yearly plan of 239, so the remainder needs a payment method and
  // the order is refused without one.
  EXPECT_EQ(no_method.status, 422);
  EXPECT_EQ(no_method.json["message"], "请选择付款方式");
}

// Places three kinds of orders on an existing service, checks their prices and then pays two of
// them.
TEST_F(DevServerTest, AddOnOrdersOnTheCurrentService) {
  std::string token = DemoWith(1001);
  // Returns the raw Answer instead of using Data, because some of these requests are meant to be
  // refused.
  auto post = [&](const std::string& action, const Json& body) {
    return Call("POST", "/v1/user/services/" + kSvc1001 + "/" + action, body.dump(), token);
  };
  // 213 days left: five devices cost (8 yuan × 213 + ½) / 30.
  Answer devices = post("devices", Json{{"device_uuid", kStd5}, {"payment_uuid", kAlipay}, {"use_balance", false}});
  ASSERT_EQ(devices.status, 200) << devices.body;
  // 8 × 213 = 1704, and divided by 30 days this is 56.80.
  EXPECT_EQ(devices.json["data"]["amount"], "56.80");
  // Upgrade to 高级版: (45 − 25) × 213 / 30 of gap plus one month of 45.
  Answer up = post("upgrade", Json{{"plan_uuid", kPlusPlan}, {"device_uuid", kPlus5}, {"payment_uuid", kAlipay},
                                   {"use_balance", false}});
  ASSERT_EQ(up.status, 200) << up.body;
  // 20 × 213 / 30 = 142 for the days left, and with the month of 45 this is 187.
  EXPECT_EQ(up.json["data"]["amount"], "187.00");
  EXPECT_EQ(post("upgrade", Json{{"plan_uuid", "6a1f0c3e-2b4d-4e8a-9f10-7c5b3a2d1e12"}, {"use_balance", false}}).status,
            422);
  Answer reset = post("early-reset", Json{{"payment_uuid", kAlipay}, {"use_balance", false}});
  ASSERT_EQ(reset.status, 200) << reset.body;
  EXPECT_EQ(reset.json["data"]["amount"], "10.00");
  // An unknown action has no route, hence 404.
  EXPECT_EQ(post("nothing", Json::object()).status, 404);

  // An escaped slash stays inside its segment: the service is unknown, the route is not.
  Answer slash = Call("POST", "/v1/user/services/a%2Fb/devices", R"({"use_balance":false})", token);
  // The client was set not to escape paths again, so "%2F" reaches the server exactly as written.
  EXPECT_EQ(slash.status, 404);
  // An unknown route would be 404 as well; the message is what shows that the handler for services
  // was reached.
  EXPECT_EQ(slash.json["message"], "服务不存在");

  // Placing an order changes nothing on the service; its effect comes with the payment. The
  // upgrade is left unpaid, so it does not show below.
  ASSERT_EQ(Call("POST", "/dev/orders/" + devices.json["data"]["out_trade_no"].get<std::string>() + "/pay").status, 200);
  ASSERT_EQ(Call("POST", "/dev/orders/" + reset.json["data"]["out_trade_no"].get<std::string>() + "/pay").status, 200);
  Json svc = Data("GET", "/v1/user/my-services", nullptr, token)[0];
  // Five devices come from the first order, and the traffic counter at zero from the early reset.
  EXPECT_EQ(svc["device_limit"], 5);
  EXPECT_EQ(svc["traffic_used"], 0);
}

// Follows the balance through a withdrawal and a recharge, both starting from the demo account's
// 138.60.
TEST_F(DevServerTest, WalletWithdrawalAndRecharge) {
  std::string token = DemoWith(1001);
  auto withdraw = [&](const std::string& amount) {
    return Call("POST", "/v1/user/withdrawals",
                Json{{"amount", amount}, {"method", "alipay"}, {"account_name", "张三"}, {"account", "13800000000"}}.dump(),
                token);
  };
  // 500.00 is more than the balance. The next two are refused for other reasons: 10.00 although
  // the balance covers it, and "1,5" because it is no valid amount.
  EXPECT_EQ(withdraw("500.00").json["message"], "余额不足");
  EXPECT_EQ(withdraw("10.00").status, 422);
  EXPECT_EQ(withdraw("1,5").status, 422);
  Answer w = withdraw("60.00");
  ASSERT_EQ(w.status, 200) << w.body;
  EXPECT_EQ(w.json["data"]["status"], "pending");
  EXPECT_EQ(Data("GET", "/v1/user/withdrawals", nullptr, token)[0]["amount"], "60.00");
  // The money leaves the balance when the withdrawal is requested, while it is still pending:
  // 138.60 − 60.00 = 78.60.
  EXPECT_EQ(Data("GET", "/v1/user/balance", nullptr, token)["balance"], "78.60");

  // An amount without decimals is accepted; the fee of this method is 2 %, so 50 costs 51.00.
  Json order = Data("POST", "/v1/user/recharge", Json{{"amount", "50"}, {"payment_uuid", kUsdt}}, token);
  EXPECT_EQ(order["fee_amount"], "1.00");
  EXPECT_EQ(order["pay_amount"], "51.00");
  EXPECT_EQ(order["plan_name"], "余额充值");
  EXPECT_EQ(Call("POST", "/v1/user/recharge", R"({"amount":"0.5","payment_uuid":"x"})", token).status, 422);
  ASSERT_EQ(Call("POST", "/dev/orders/" + order["out_trade_no"].get<std::string>() + "/pay").status, 200);
  Json balance = Data("GET", "/v1/user/balance", nullptr, token);
  // Only the 50.00 is credited, not the fee: 78.60 + 50.00 = 128.60.
  EXPECT_EQ(balance["balance"], "128.60");
  EXPECT_EQ(balance["entries"][0]["kind"], "recharge");
}

// Buys new lines, then prices a renewal and an upgrade of an existing one. Later checks depend on
// earlier orders, both for the stock and for the number of lines.
TEST_F(DevServerTest, ValueAddedShopOffersAndNewLines) {
  std::string token = DemoWith(1001);
  Json shop = Data("GET", "/v1/user/vas/3/products", nullptr, token);
  ASSERT_FALSE(shop["products"].empty());
  EXPECT_EQ(shop["options"]["bandwidth"].size(), 4u);
  EXPECT_EQ(Call("GET", "/v1/user/vas/9/products", "", token).status, 404);

  // Wraps the given lines in an order paid by one fixed method without the balance, so a refusal
  // can only come from the lines.
  auto order = [&](const Json& lines) {
    return Call("POST", "/v1/user/vas/3/orders",
                Json{{"lines", lines}, {"payment_uuid", kAlipay}, {"use_balance", false}}.dump(), token);
  };
  EXPECT_EQ(order(Json::array({{{"sku", "sg-sin-30"}, {"quantity", 1}}})).status, 422);  // sold out
  EXPECT_EQ(order(Json::array({{{"sku", "jp-osa-30"}, {"quantity", 5}}})).status, 422);  // 4 in stock
  // 500 is not among the offered bandwidths, and an unknown option value refuses the order.
  EXPECT_EQ(order(Json::array({{{"sku", "jp-osa-30"}, {"quantity", 1}, {"options", {{"bandwidth", "500"}}}}})).status,
            422);
  // Two Osaka lines at 100 Mbps (42 + 10 a month) and one Los Angeles line at the base 50 Mbps.
  Answer bought = order(Json::array({{{"sku", "jp-osa-30"}, {"quantity", 2}, {"options", {{"bandwidth", "100"}}}},
                                     {{"sku", "us-lax-30"}, {"quantity", 1}}}));
  ASSERT_EQ(bought.status, 200) << bought.body;
  // 2 × (42 + 10) = 104 for Osaka, and 32 for the Los Angeles line make 136.
  EXPECT_EQ(bought.json["data"]["amount"], "136.00");
  // The name counts lines and not rows of the order: 2 + 1 = 3.
  EXPECT_EQ(bought.json["data"]["plan_name"], "独享 IP × 3");
  // Has to come before the app data is read, since the lines are delivered on payment.
  ASSERT_EQ(Call("POST", "/dev/orders/" + bought.json["data"]["out_trade_no"].get<std::string>() + "/pay").status, 200);
  Json lines = Bare("/dev/app-data", token);
  ASSERT_TRUE(lines.is_object());
  // Four lines of the demo data and the three bought here.
  EXPECT_EQ(lines["dediips"].size(), 7u);
  Json after = Data("GET", "/v1/user/vas/3/products", nullptr, token);
  for (const auto& p : after["products"])
    if (p["sku"] == "jp-osa-30") {
      // Four were in stock and two were bought. The refused order for five took nothing away.
      EXPECT_EQ(p["stock"], 2);
    }

  Json renew = Data("GET", "/v1/user/vas/3/items/501/offers?action=renew", nullptr, token);
  ASSERT_EQ(renew["choices"].size(), 3u);
  EXPECT_EQ(renew["choices"][0]["amount"], "55.00");  // 45 a month plus 10 for 100 Mbps
  Json up = Data("GET", "/v1/user/vas/3/items/501/offers?action=upgrade", nullptr, token);
  // Only the present bandwidth and the higher one are offered; the present one is listed for
  // display and marked as current.
  ASSERT_EQ(up["choices"].size(), 2u);
  EXPECT_TRUE(up["choices"][0]["current"]);
  EXPECT_EQ(up["choices"][1]["note"], "每月 +¥15.00");
  // The price covers only the remaining time: 15 × 26 / 30 = 13.
  EXPECT_EQ(up["choices"][1]["amount"], "13.00");  // 15 yuan over the 26 days left
  // An unknown action is 422, while an item the account does not have is 404.
  EXPECT_EQ(Call("GET", "/v1/user/vas/3/items/501/offers?action=sell", "", token).status, 422);
  EXPECT_EQ(Call("GET", "/v1/user/vas/3/items/777/offers?action=renew", "", token).status, 404);
  Answer cur = Call("POST", "/v1/user/vas/3/items/501/orders",
                    Json{{"action", "upgrade"}, {"choice", "100"}, {"payment_uuid", kAlipay}, {"use_balance", false}}.dump(),
                    token);
  EXPECT_EQ(cur.status, 422);  // the current bandwidth is no choice
  Json item = Data("POST", "/v1/user/vas/3/items/501/orders",
                   Json{{"action", "upgrade"}, {"choice", "200"}, {"payment_uuid", kAlipay}, {"use_balance", false}},
                   token);
  // The order asks the same price as the offer, so the user pays what was shown.
  EXPECT_EQ(item["amount"], "13.00");
  ASSERT_EQ(Call("POST", "/dev/orders/" + item["out_trade_no"].get<std::string>() + "/pay").status, 200);
  // The choice is sent as a text, but the app data holds the bandwidth as a number.
  EXPECT_EQ(Bare("/dev/app-data", token)["dediips"]["203.0.113.24"]["bandwidth"], 200);
}

// Returns what connect() returns: 0 when something listens at "a.b.c.d:port" and -1 when the
// connection is refused. It sends no bytes, and the socket is closed either way.
int Connect(const std::string& address) {
  auto colon = address.rfind(':');
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(std::stoi(address.substr(colon + 1))));
  // Accepts only a numeric IPv4 address, so no name lookup can take part in the result.
  inet_pton(AF_INET, address.substr(0, colon).c_str(), &a.sin_addr);
  int rc = connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  close(fd);
  return rc;
}

// Reads the app data before and after choosing a service, and connects to the nodes it names.
TEST_F(DevServerTest, AppDataForTheEngine) {
  EXPECT_EQ(Call("GET", "/dev/app-data").status, 401);
  std::string token = Login(kDemo, "demo1234");
  Answer none = Call("GET", "/dev/app-data", "", token);
  EXPECT_EQ(none.status, 200);
  // Without a chosen service the status is still 200, and the document holds only an error text,
  // so a client has to look inside.
  EXPECT_EQ(none.json, (Json{{"error", "未选择服务"}}));

  Data("POST", "/v1/app/session/service", Json{{"service_id", 1002}}, token);
  Json doc = Bare("/dev/app-data", token);
  ASSERT_TRUE(doc.is_object()) << doc;
  EXPECT_EQ(doc["user"]["transfer_enable"], int64_t{300} << 30);
  // Only the sum of upload and download is pinned: 21 × 2^30 bytes, or 21 GiB, of the 300 GiB
  // allowed above.
  EXPECT_EQ(doc["user"]["u"].get<int64_t>() + doc["user"]["d"].get<int64_t>(), 22548578304);
  EXPECT_EQ(doc["user"]["expired_at"], kStart + 21 * 86400);
  // The dedicated-line plan sees its own nodes besides the standard ones.
  const Json& servers = doc["servers"];
  ASSERT_TRUE(servers.contains("香港 IPLC 01"));
  EXPECT_TRUE(servers.contains("香港 01"));
  // A hidden node is part of the document with show set to 0; it is not left out.
  EXPECT_EQ(servers["内部测试"]["show"], 0);
  int reachable = 0;
  for (const auto& [name, s] : servers.items()) {
    std::string address = s["address"];
    // The one node that must refuse. It is skipped after its own check, so it does not count as
    // reachable.
    if (name == "土耳其 01") {
      EXPECT_NE(Connect(address), 0) << "the offline node refuses connections";
      continue;
    }
    EXPECT_EQ(Connect(address), 0) << name << " " << address;
    ++reachable;
  }
  // Keeps the loop from passing on a nearly empty node list.
  EXPECT_GT(reachable, 10);
  std::vector<std::string> lines;
  for (const auto& [name, l] : doc["dediips"].items()) lines.push_back(name);
  // This order is not alphabetical, so the check relies on Json keeping members in the order in
  // which the document has them.
  EXPECT_EQ(lines, (std::vector<std::string>{"203.0.113.24", "198.51.100.77", "203.0.113.9", "192.0.2.45"}));
  EXPECT_EQ(doc["dediips"]["203.0.113.9"]["is_expired"], 1);
  // The same 26 days set the price of the bandwidth upgrade in the shop test.
  EXPECT_EQ(doc["dediips"]["203.0.113.24"]["remaining_days"], 26);

  // The standard plan's service sees no dedicated-line nodes.
  Data("POST", "/v1/app/session/service", Json{{"service_id", 1001}}, token);
  // The token is the same as before, so the document follows the service the session has at the
  // time of the request.
  EXPECT_FALSE(Bare("/dev/app-data", token)["servers"].contains("香港 IPLC 01"));
}

// Shows that the figures depend on the clock: two requests at one instant are equal, and a later
// one differs.
TEST_F(DevServerTest, NodeStatisticsMoveWithTheClock) {
  std::string token = DemoWith(1001);
  Answer a = Call("GET", "/v1/node-stats", "", token), b = Call("GET", "/v1/node-stats", "", token);
  ASSERT_EQ(a.status, 200);
  // Equal to the byte, so neither chance nor a count of requests may enter the figures.
  EXPECT_EQ(a.body, b.body);
  ASSERT_FALSE(a.json["servers"].empty());
  EXPECT_EQ(a.json["updated"], "2025-03-21T12:00:00+08:00");
  // Moves only the server's clock, so nothing has to sleep.
  now_ += 2;
  Json c = Call("GET", "/v1/node-stats", "", token).json;
  EXPECT_NE(c["servers"][0]["network_rx"], a.json["servers"][0]["network_rx"]);
  // The name stays the same, so the changed figure above belongs to the same server in the list.
  EXPECT_EQ(c["servers"][0]["name"], a.json["servers"][0]["name"]);
}

// Collects the pictures the board refers to and fetches a sample of them.
TEST_F(DevServerTest, UnlockBoardWithItsPictures) {
  std::string token = DemoWith(1001);
  Json board = Call("GET", "/v1/unlock-data/app.json", "", token).json;
  ASSERT_EQ(board["regions"].size(), 5u);
  // The braces are a placeholder for the client to fill with a cell's id, as the loop below does
  // by hand.
  EXPECT_EQ(board["display"]["icon"], "icons/{id}.png");
  // The time stamp is rounded to whole ten minutes, that is 600 seconds.
  EXPECT_EQ(board["ts"].get<int64_t>() % 600, 0);
  std::vector<std::string> pictures;
  bool no_rate = false;
  for (const auto& r : board["regions"])
    for (const auto& cell : r["cells"]) {
      pictures.push_back("/v1/unlock-data/icons/" + cell["id"].get<std::string>() + ".png");
      if (cell.contains("avail")) {
        // One character for each hour of a day.
        EXPECT_EQ(cell["avail"]["hours"].get<std::string>().size(), 24u);
        // Remembers whether a cell came without a rate; the demo data must have at least one, so
        // that clients meet this case.
        no_rate = no_rate || !cell["avail"].contains("rate");
      }
      if (cell.contains("shots"))
        for (const auto& shot : cell["shots"]["latest"]) pictures.push_back("/v1/unlock-data/" + shot["image"].get<std::string>());
    }
  EXPECT_TRUE(no_rate) << "some cell has availability without a rate";
  // Fatal, so that the sample below is drawn from a list of real size: with more than 40 pictures
  // and a step of 7, at least six are fetched.
  ASSERT_GT(pictures.size(), 40u);
  for (size_t i = 0; i < pictures.size(); i += 7) {  // a sample; every picture is drawn the same way
    Answer p = Call("GET", pictures[i]);  // the host fetches them without a token
    ASSERT_EQ(p.status, 200) << pictures[i];
    EXPECT_EQ(p.type, "image/png");
    // These eight bytes are the signature with which a PNG file begins. The length is given
    // because the body is binary.
    EXPECT_EQ(p.body.compare(0, 8, "\x89PNG\r\n\x1a\n"), 0);
    EXPECT_LE(p.body.size(), 512u * 1024);
  }
  EXPECT_EQ(Call("GET", "/v1/unlock-data/other.txt").status, 404);
}

// Takes the picture's address out of an announcement's HTML and fetches it.
TEST_F(DevServerTest, AnnouncementsPointAtPicturesOfThisServer) {
  std::string token = DemoWith(1001);
  Json n = Data("GET", "/v1/announcements/12", nullptr, token);
  std::string html = n["content"];
  // The port is known only at start, so the content must have received this server's origin when
  // it was sent.
  std::string prefix = "<img src='" + server_->Origin();
  auto at = html.find(prefix);
  ASSERT_NE(at, std::string::npos) << html;
  // Cuts out what lies between the origin and the closing quote. For <img src='ORIGIN/x.png'> this
  // is "/x.png".
  std::string path = html.substr(at + prefix.size(), html.find('\'', at + prefix.size()) - at - prefix.size());
  Answer pic = Call("GET", path);
  EXPECT_EQ(pic.status, 200);
  EXPECT_EQ(pic.type, "image/png");
  EXPECT_EQ(Call("GET", "/v1/announcements/99", "", token).status, 404);
}

// Uses the chat page and its messages without signing in, so the e-mail address names the
// conversation.
TEST_F(DevServerTest, SupportChatPage) {
  Answer page = Call("GET", "/v1/chat?channel=abc&email=a%40b.dev&name=%3C%2Fscript%3E%3Cb%3E");
  ASSERT_EQ(page.status, 200);
  EXPECT_NE(page.type.find("text/html"), std::string::npos);
  EXPECT_NE(page.body.find("AIChatbox.mountPage({"), std::string::npos);
  // The e-mail arrives escaped as a%40b.dev and must be decoded before it is put into the page.
  EXPECT_NE(page.body.find("\"a@b.dev\""), std::string::npos);
  EXPECT_EQ(page.body.find("</script><b>"), std::string::npos);  // the name cannot end the script
  ASSERT_EQ(Call("POST", "/v1/chat/messages", Json{{"email", "a@b.dev"}, {"text", "节点连不上"}}.dump()).status, 200);
  Json log = Call("GET", "/v1/chat/messages?email=a%40b.dev&after=0").json["messages"];
  // One message sent and two in the log: the server adds an agent's reply by itself.
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[0]["text"], "节点连不上");
  EXPECT_EQ(log[1]["from"], "agent");
  // after=2 skips the two messages already seen, so a client that polls gets only new ones.
  EXPECT_TRUE(Call("GET", "/v1/chat/messages?email=a%40b.dev&after=2").json["messages"].empty());
  Answer upload = Call("GET", "/v1/uploads/agent.png");
  EXPECT_EQ(upload.status, 200);
  EXPECT_EQ(upload.header("Cache-Control"), "public, max-age=3600");
  // The path exists for reading only, so a POST is 405.
  EXPECT_EQ(Call("POST", "/v1/uploads/agent.png").status, 405);
}

// Checks that a token takes precedence over the e-mail in the request, and that the special upload
// files and the probe page are served.
TEST_F(DevServerTest, SupportChatKnowsTheSessionAndServesTraps) {
  Answer login = Call("POST", "/v1/app/login", Json{{"email", kDemo}, {"password", "demo1234"}}.dump());
  ASSERT_EQ(login.status, 200) << login.body;
  std::string token = login.json["data"]["token"];
  // The token decides whose conversation it is, not the e-mail the page sends.
  ASSERT_EQ(Call("POST", "/v1/chat/messages", Json{{"email", "other@b.dev"}, {"text", "我是谁"}}.dump(), token).status, 200);
  // Nothing was stored under the address that the body named.
  EXPECT_TRUE(Call("GET", "/v1/chat/messages?email=other%40b.dev&after=0").json["messages"].empty());
  // Asked without an e-mail: the token alone finds the conversation, with the message and its
  // automatic reply.
  Json mine = Call("GET", "/v1/chat/messages?after=0", "", token).json["messages"];
  ASSERT_EQ(mine.size(), 2u);
  EXPECT_EQ(mine[0]["text"], "我是谁");

  struct Case {
    std::string name, type;
  };
  for (const Case& c : std::vector<Case>{{"trap.html", "text/html"}, {"trap.svg", "image/svg+xml"}, {"trap.png", "image/png"}}) {
    Answer a = Call("GET", "/v1/uploads/" + c.name);
    EXPECT_EQ(a.status, 200) << c.name;
    // Compares only the beginning, so that a charset may follow the type.
    EXPECT_TRUE(a.type.starts_with(c.type)) << c.name << " " << a.type;
    EXPECT_NE(a.body.find("trap ran"), std::string::npos) << c.name;
  }
  Answer probe = Call("GET", "/v1/chat?channel=c&probe=1");
  EXPECT_NE(probe.body.find("probe: hello"), std::string::npos);
  EXPECT_NE(probe.body.find("AIChatbox.mountPage({"), std::string::npos);
  // Without the parameter the additional text is absent, so ordinary chat pages are not affected
  // by it.
  EXPECT_EQ(Call("GET", "/v1/chat?channel=c").body.find("probe: hello"), std::string::npos);
}

// Goes through the effects a rule can have: a status, a delay, a replaced body and a cut one.
// Rules without a count stay until deleted, so each part clears its own.
TEST_F(DevServerTest, ControlForcesStatusesDelaysAndMalformedBodies) {
  const std::string plans = "/v1/user/plans";
  // Kept as the reference, to show later that a delay or a deleted rule leaves the body unchanged.
  std::string normal = Call("GET", plans).body;

  ASSERT_EQ(Call("POST", "/dev/rules", R"({"path":"/v1/user/plans","status":500,"times":1})").status, 200);
  Answer e500 = Call("GET", plans);
  EXPECT_EQ(e500.status, 500);
  EXPECT_EQ(e500.json["code"], 500);
  EXPECT_EQ(Call("GET", plans).status, 200) << "the rule was for one request";

  // The method may be written in small letters, and the star covers every path with this
  // beginning.
  ASSERT_EQ(Call("POST", "/dev/rules", R"({"path":"/v1/user/*","method":"get","status":401})").status, 200);
  EXPECT_EQ(Call("GET", plans).status, 401);
  EXPECT_EQ(Call("POST", "/v1/user/orders", "{}").status, 401) << "this one is for want of a token";
  ASSERT_EQ(Call("DELETE", "/dev/rules").status, 200);

  ASSERT_EQ(Call("POST", "/dev/rules", R"({"path":"/v1/user/plans","status":502})").status, 200);
  Answer e502 = Call("GET", plans);
  EXPECT_EQ(e502.status, 502);
  // A forced 502 is an HTML page instead of the JSON envelope, so clients can be tested against a
  // reply they cannot parse.
  EXPECT_EQ(e502.type, "text/html");
  EXPECT_TRUE(e502.json.is_discarded());
  Call("DELETE", "/dev/rules");

  ASSERT_EQ(Call("POST", "/dev/rules", R"({"path":"/v1/user/plans","delay_ms":300})").status, 200);
  auto t0 = std::chrono::steady_clock::now();
  Answer slow = Call("GET", plans);
  // Only a lower bound is checked, since a busy machine may take longer.
  EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(300));
  EXPECT_EQ(slow.body, normal);
  Call("DELETE", "/dev/rules");

  ASSERT_EQ(Call("POST", "/dev/rules",
                 R"([{"path":"/v1/user/plans","body":"{\"code\":0,\"data\":[{\"uuid\":"},
                     {"path":"/v1/plan-categories","truncate":true}])")
                .status,
            200);
  // A rule with only a body keeps status 200 and sends the given text unchanged, here JSON that
  // breaks off.
  Answer broken = Call("GET", plans);
  EXPECT_EQ(broken.status, 200);
  EXPECT_EQ(broken.body, R"({"code":0,"data":[{"uuid":)");
  std::string full = Data("GET", "/v1/app/config").dump();  // untouched path
  EXPECT_FALSE(full.empty());
  Answer cut = Call("GET", "/v1/plan-categories");
  EXPECT_EQ(cut.status, 200);
  // The cut leaves status 200 but a body that no longer parses.
  EXPECT_TRUE(cut.json.is_discarded());
  Json rules = Call("GET", "/dev/rules").json;
  ASSERT_EQ(rules.size(), 2u);
  // Removes one rule by its id. The list has the order in which the rules were posted, so the
  // first is the one for the plans.
  ASSERT_EQ(Call("DELETE", "/dev/rules/" + std::to_string(rules[0]["id"].get<int>())).status, 200);
  EXPECT_EQ(Call("GET", plans).body, normal);

  EXPECT_EQ(Call("POST", "/dev/rules", R"({"path":"/v1/x"})").status, 400);  // no effect
  // A path has to begin with a slash, and the status in the next line has to be a number, not a
  // text.
  EXPECT_EQ(Call("POST", "/dev/rules", R"({"path":"v1/x","status":500})").status, 400);
  EXPECT_EQ(Call("POST", "/dev/rules", R"({"path":"/v1/x","status":"500"})").status, 400);
}

// Scripts what an order reports when it is read. A scripted status takes effect on the read that
// reports it, so the number of reads matters.
TEST_F(DevServerTest, ScriptedOrderStatuses) {
  std::string token = DemoWith(1001);
  Json order = Data("POST", "/v1/user/recharge", Json{{"amount", "20.00"}, {"payment_uuid", kAlipay}}, token);
  std::string no = order["out_trade_no"];
  ASSERT_EQ(Call("POST", "/dev/orders/" + no + "/script", R"({"statuses":["pending","pending","paid"]})").status, 200);
  std::vector<std::string> seen;
  // Each read uses up one status of the script. The fourth finds the script empty and gets the
  // order's real status, which by then is paid.
  for (int i = 0; i < 4; ++i) seen.push_back(Data("GET", "/v1/user/orders/" + no, nullptr, token)["status"]);
  EXPECT_EQ(seen, (std::vector<std::string>{"pending", "pending", "paid", "paid"}));
  // 138.60 + 20.00 = 158.60: a scripted "paid" has the full effect of a payment and is not merely
  // displayed.
  EXPECT_EQ(Data("GET", "/v1/user/balance", nullptr, token)["balance"], "158.60") << "paying applied the order";

  // "next" scripts the order created next.
  ASSERT_EQ(Call("POST", "/dev/orders/next/script", R"({"statuses":["closed"]})").status, 200);
  Json closed = Data("POST", "/v1/user/orders",
                     Json{{"plan_uuid", kStdPlan}, {"cycle_uuid", kStdYear}, {"payment_uuid", kAlipay}, {"use_balance", true}},
                     token);
  // The balance is less than the 239 of the plan, so all of it goes into the order and the payment
  // method has to cover the rest.
  EXPECT_EQ(closed["balance_amount"], "158.60");
  // The script was stored before this order existed and is applied by the first read of it.
  EXPECT_EQ(Data("GET", "/v1/user/orders/" + closed["out_trade_no"].get<std::string>(), nullptr, token)["status"], "closed");
  // Closing gave the balance part back.
  EXPECT_EQ(Data("GET", "/v1/user/balance", nullptr, token)["balance"], "158.60");

  // An unknown word is reported as it is and changes nothing; a non-word is refused.
  ASSERT_EQ(Call("POST", "/dev/orders/" + no + "/script", R"({"statuses":["waiting"]})").status, 200);
  // The unknown word is shown for one read, and the next line finds the order paid as before.
  EXPECT_EQ(Data("GET", "/v1/user/orders/" + no, nullptr, token)["status"], "waiting");
  EXPECT_EQ(Data("GET", "/v1/user/orders/" + no, nullptr, token)["status"], "paid");
  EXPECT_EQ(Call("POST", "/dev/orders/" + no + "/script", R"({"statuses":["Paid!"]})").status, 400);
  EXPECT_EQ(Call("POST", "/dev/orders/" + no + "/script", R"({"statuses":[""]})").status, 400);
  EXPECT_EQ(Call("POST", "/dev/orders/nope/script", R"({"statuses":["paid"]})").status, 404);
  EXPECT_EQ(Call("POST", "/dev/orders/" + no + "/pay").status, 404) << "it is paid already";
}

// Checks what the log records, then that a reset clears sessions, rules, orders and the log
// together.
TEST_F(DevServerTest, RequestLogAndReset) {
  ASSERT_EQ(Call("DELETE", "/dev/requests").status, 200);
  // Kept as a text so that the logged body can be compared exactly as sent, including the order of
  // its members.
  std::string body = R"({"email":"demo@vornapp.dev","password":"demo1234","device_name":"PC"})";
  Json d = Call("POST", "/v1/app/login", body).json["data"];
  std::string token = d["token"];
  Call("POST", "/v1/app/session/service", R"({"service_id":1001})", token);
  Call("GET", "/v1/app/version?arch=x64&platform=windows&version=1.1.26");
  Json log = Call("GET", "/dev/requests").json;
  ASSERT_EQ(log.size(), 3u) << "control calls are not logged";
  EXPECT_EQ(log[0]["method"], "POST");
  EXPECT_EQ(log[0]["path"], "/v1/app/login");
  EXPECT_EQ(log[0]["body"], body);
  EXPECT_EQ(log[0]["status"], 200);
  // The sign-in request had no token yet, so no account is recorded with it; later entries name
  // the account of their token.
  EXPECT_EQ(log[0]["account"], "");
  EXPECT_EQ(log[1]["body"], R"({"service_id":1001})");
  EXPECT_EQ(log[1]["account"], kDemo);
  EXPECT_EQ(log[2]["path"], "/v1/app/version?arch=x64&platform=windows&version=1.1.26");
  // The filter also matches a part of the path: the entry found is the one for
  // "/v1/app/session/service".
  Json only = Call("GET", "/dev/requests?path=/v1/app/session").json;
  ASSERT_EQ(only.size(), 1u);
  EXPECT_EQ(only[0]["seq"], log[1]["seq"]);

  // The rule and the order are made only to be there when the reset comes.
  Call("POST", "/dev/rules", R"({"path":"/v1/user/plans","status":500})");
  Data("POST", "/v1/user/recharge", Json{{"amount", "20.00"}, {"payment_uuid", kAlipay}}, token);
  ASSERT_EQ(Call("POST", "/dev/reset").status, 200);
  EXPECT_EQ(Call("GET", "/v1/app/services", "", token).status, 401);
  EXPECT_EQ(Call("GET", "/v1/user/plans").status, 200);
  // The two requests sent since the reset are the only ones logged.
  EXPECT_TRUE(Call("GET", "/dev/requests").json.size() == 2u) << "the log starts again";
  // This list covers all accounts: the demo account's 45 orders and one more. The recharge made
  // above is gone.
  EXPECT_EQ(Call("GET", "/dev/orders").json.size(), 46u) << "only the demo orders are left";
  EXPECT_EQ(Call("GET", "/dev/nothing").status, 404);
}

// The command line: port 0, the port on the first line, SIGTERM ends it.
TEST(DevServerCommand, PrintsItsPortAndStopsOnSignal) {
  int out[2];
  ASSERT_EQ(pipe(out), 0);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  // The child's standard output goes to the pipe, so the test can read the port from it.
  posix_spawn_file_actions_adddup2(&fa, out[1], 1);
  posix_spawn_file_actions_addclose(&fa, out[0]);
  // Kept in named strings because argv points into them until the program is started.
  std::string bin = VORN_DEVSERVER_BIN, data = VORN_DEVSERVER_DATA;
  const char* argv[] = {bin.c_str(), "--port", "0", "--data", data.c_str(), nullptr};
  pid_t pid;
  ASSERT_EQ(posix_spawn(&pid, bin.c_str(), &fa, nullptr, const_cast<char**>(argv), environ), 0);
  posix_spawn_file_actions_destroy(&fa);
  // The parent must give up its copy of the writing end; otherwise the read below would not see
  // the end of the pipe if the child exits early.
  close(out[1]);
  std::string line;
  char c;
  while (line.size() < 200 && read(out[0], &c, 1) == 1 && c != '\n') line.push_back(c);
  close(out[0]);
  const std::string head = "listening on 127.0.0.1:";
  // rfind with position 0 matches only at the beginning, so nothing may come before this text.
  ASSERT_EQ(line.rfind(head, 0), 0u) << line;
  int port = std::stoi(line.substr(head.size()));
  httplib::Client cli("127.0.0.1", port);
  // There is no retry: once the line is printed, the port has to answer.
  auto r = cli.Get("/v1/plan-categories");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 200);
  kill(pid, SIGTERM);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  // False if the signal itself killed the process, so the program has to catch SIGTERM and exit on
  // its own with 0.
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);

  // A missing data file is an error at start.
  const char* bad[] = {bin.c_str(), "--port", "0", "--data", "/nonexistent/demo.json", nullptr};
  posix_spawn_file_actions_init(&fa);
  // Sends the expected error message away from the test's own output.
  posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
  ASSERT_EQ(posix_spawn(&pid, bin.c_str(), &fa, nullptr, const_cast<char**>(bad), environ), 0);
  posix_spawn_file_actions_destroy(&fa);
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  // 1 means that the start failed; a wrong command line gives 2.
  EXPECT_EQ(WEXITSTATUS(status), 1);
}

// A state file in a private folder, and servers started on it one after the other.
class StateFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the six X in place, so it needs a writable text, which then holds the real
    // name.
    std::string tmpl = (std::filesystem::temp_directory_path() / "devserver-state-XXXXXX").string();
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    dir_ = tmpl;
    // Only the name is set; the file does not exist until a server writes it.
    file_ = dir_ / "state.json";
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  // Returns the result unchecked, because several tests expect the start to fail and read the
  // error.
  internal::Result<std::unique_ptr<DevServer>> Open(const std::filesystem::path& file, int port = 0) {
    ServerOptions opts;
    opts.data_file = VORN_DEVSERVER_DATA;
    opts.state_file = file.string();
    opts.port = port;
    opts.clock = [this] { return now_.load(); };
    return DevServer::Start(opts);
  }

  // Takes the server as an argument and makes a new client each time, since these tests have more
  // than one server. A method other than GET is sent as POST, and only status, body and json are
  // filled in.
  static Answer Send(const DevServer& server, const std::string& method, const std::string& path,
                     const Json& body = nullptr, const std::string& token = "") {
    httplib::Client cli("127.0.0.1", server.Port());
    cli.set_read_timeout(10, 0);
    httplib::Headers h;
    if (!token.empty()) h.emplace("Authorization", "Bearer " + token);
    std::string text = body.is_null() ? "" : body.dump();
    auto r = method == "GET" ? cli.Get(path, h) : cli.Post(path, h, text, "application/json");
    Answer a;
    if (!r) {
      ADD_FAILURE() << method << " " << path << ": no answer";
      return a;
    }
    a.status = r->status;
    a.body = r->body;
    a.json = Json::parse(a.body, nullptr, false);
    return a;
  }

  // Reads the file in binary, so that a comparison covers each byte.
  static std::string Slurp(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
  }

  std::filesystem::path dir_, file_;
  // Servers are locals of the test bodies and end before the fixture does, so their clock can read
  // this safely to the last.
  std::atomic<int64_t> now_{kStart};
};

TEST_F(StateFileTest, ASecondServerOnTheFileResumesTheWholeState) {
  // Declared outside the block, because the second server is asked with the token and order number
  // of the first.
  std::string token, no;
  {
    // Lives only in this block: its destructor stops the server before another one opens the same
    // file.
    auto a = Open(file_);
    ASSERT_TRUE(a) << a.error().Text();
    Answer login = Send(**a, "POST", "/v1/app/login", Json{{"email", kDemo}, {"password", "demo1234"}});
    ASSERT_EQ(login.status, 200) << login.body;
    token = login.json["data"]["token"];
    ASSERT_EQ(Send(**a, "POST", "/v1/app/session/service", Json{{"service_id", 1002}}, token).status, 200);
    ASSERT_EQ(Send(**a, "POST", "/v1/user/password", Json{{"current_password", "demo1234"}, {"password", "again567"}},
                   token).status, 200);
    Answer order = Send(**a, "POST", "/v1/user/recharge", Json{{"amount", "20.00"}, {"payment_uuid", kAlipay}}, token);
    ASSERT_EQ(order.status, 200) << order.body;
    no = order.json["data"]["out_trade_no"];
    ASSERT_EQ(Send(**a, "POST", "/dev/orders/" + no + "/pay").status, 200);
    ASSERT_EQ(Send(**a, "POST", "/v1/chat/messages", Json{{"email", kDemo}, {"text", "还在吗"}}).status, 200);
  }
  // Only the state file itself may be in the folder once the first server has ended.
  for (const auto& e : std::filesystem::directory_iterator(dir_))
    EXPECT_EQ(e.path(), file_) << "a temporary file was left behind";

  now_ += 3600;
  auto b = Open(file_);
  ASSERT_TRUE(b) << b.error().Text();
  Answer services = Send(**b, "GET", "/v1/app/services", nullptr, token);
  ASSERT_EQ(services.status, 200) << "the token of the first run still works: " << services.body;
  EXPECT_EQ(services.json["data"]["service_id"], 1002);
  // The changed password was kept, so the one from the demo data no longer works.
  EXPECT_EQ(Send(**b, "POST", "/v1/app/login", Json{{"email", kDemo}, {"password", "demo1234"}}).status, 401);
  EXPECT_EQ(Send(**b, "POST", "/v1/app/login", Json{{"email", kDemo}, {"password", "again567"}}).status, 200);
  Answer balance = Send(**b, "GET", "/v1/user/balance", nullptr, token);
  // 138.60 from the demo data and the paid recharge of 20.00.
  EXPECT_EQ(balance.json["data"]["balance"], "158.60");
  EXPECT_EQ(Send(**b, "GET", "/v1/user/orders/" + no, nullptr, token).json["data"]["status"], "paid");
  Answer next = Send(**b, "POST", "/v1/user/recharge", Json{{"amount", "20.00"}, {"payment_uuid", kAlipay}}, token);
  // If the numbering began again, a new order could take the number of a stored one.
  EXPECT_NE(next.json["data"]["out_trade_no"], no) << "order numbers carry on";
  Answer chat = Send(**b, "GET", "/v1/chat/messages?email=demo%40vornapp.dev&after=0");
  EXPECT_EQ(chat.json["messages"].size(), 2u);

  // A reset goes back to the demo data, on the file too.
  ASSERT_EQ(Send(**b, "POST", "/dev/reset").status, 200);
  (*b)->Stop();
  // The arrow reaches the unique_ptr inside the result, so this destroys the server. Its
  // destructor calls Stop a second time, which is allowed.
  b->reset();
  auto c = Open(file_);
  ASSERT_TRUE(c) << c.error().Text();
  // The session is gone from the file as well, and the original password works again.
  EXPECT_EQ(Send(**c, "GET", "/v1/app/services", nullptr, token).status, 401);
  EXPECT_EQ(Send(**c, "POST", "/v1/app/login", Json{{"email", kDemo}, {"password", "demo1234"}}).status, 200);
}

// Writes several damaged states and checks that each start fails with its own reason and leaves
// the file alone.
TEST_F(StateFileTest, ABrokenStateFileIsAnErrorAndStaysAsItWas) {
  std::ifstream in(VORN_DEVSERVER_DATA, std::ios::binary);
  std::ostringstream demo;
  demo << in.rdbuf();
  // Makes a valid state straight from the store, without a server, so that each case can damage
  // one thing in it.
  auto store = Store::Load(demo.str(), kStart);
  ASSERT_TRUE(store) << store.error().Text();
  Json good = (*store)->State();
  std::string text = good.dump();
  Json wrong_kind = good;
  wrong_kind["sessions"][0]["email"] = 5;
  Json newer = good;
  newer["vornapp_devserver_state"] = 2;
  Json no_orders = good;
  no_orders.erase("orders");
  struct Case {
    const char* name;
    std::string text;
    // The part of the message that tells this case from the others.
    std::string says;
  } cases[] = {
      {"cut in half", text.substr(0, text.size() / 2), "parse error"},
      {"empty", "", "parse error"},
      {"another document", R"({"accounts": []})", "not a state file"},
      {"a value of another kind", wrong_kind.dump(), "sessions[0].email: a text expected"},
      {"a newer version", newer.dump(), "state version 2"},
      {"a part missing", no_orders.dump(), "state.orders is missing"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    {
      // The inner block closes the stream, so the text is on disk before the server opens the
      // file.
      std::ofstream out(file_, std::ios::binary | std::ios::trunc);
      out << c.text;
    }
    auto s = Open(file_);
    ASSERT_FALSE(s);
    const std::string& err = s.error().Text();
    EXPECT_NE(err.find("the state file " + file_.string() + " is broken"), std::string::npos) << err;
    EXPECT_NE(err.find(c.says), std::string::npos) << err;
    EXPECT_NE(err.find("remove it to start again from the demo data"), std::string::npos) << err;
    EXPECT_EQ(Slurp(file_), c.text) << "the file is kept";
  }

  // A folder in its place cannot be read; a missing folder cannot be written to.
  auto folder = Open(dir_);
  ASSERT_FALSE(folder);
  EXPECT_NE(folder.error().Text().find("cannot read the state file " + dir_.string() + ": Is a directory"),
            std::string::npos)
      << folder.error().Text();
  auto nowhere = Open(dir_ / "missing" / "state.json");
  // A missing state file is no error, but this one cannot be created. It shows at the start
  // already and not at the first change.
  ASSERT_FALSE(nowhere);
  EXPECT_NE(nowhere.error().Text().find("cannot write the state file"), std::string::npos) << nowhere.error().Text();
}

// A port someone already listens on ends the start with the reason, and writes no state.
TEST_F(StateFileTest, ATakenPortIsAnError) {
  auto first = Open(dir_ / "first.json");
  ASSERT_TRUE(first) << first.error().Text();
  int plain = socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(plain, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  // The port is left at 0, so the system picks a free one and getsockname reads it back below.
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(plain, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(listen(plain, 4), 0);
  socklen_t len = sizeof addr;
  ASSERT_EQ(getsockname(plain, reinterpret_cast<sockaddr*>(&addr), &len), 0);
  struct Case {
    const char* name;
    // The socket address holds the port in network byte order, so it is turned back for the
    // option.
    int port;
  } cases[] = {{"another development server", (*first)->Port()}, {"another program", ntohs(addr.sin_port)}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto s = Open(file_, c.port);
    ASSERT_FALSE(s) << "bound a port that is taken";
    EXPECT_EQ(s.error().Text(), "cannot bind 127.0.0.1:" + std::to_string(c.port) + ": Address already in use");
    // The port therefore has to be bound before the state is first written.
    EXPECT_FALSE(std::filesystem::exists(file_));
  }
  close(plain);
}

// The command ends at once with exit code 1 and the reason when it cannot start.
TEST_F(StateFileTest, TheCommandTellsWhyItCannotStart) {
  // Runs the program to its end and returns its exit code with what it wrote to standard error.
  auto run = [](std::vector<std::string> args) {
    int err[2];
    // Non-fatal checks only: the fatal ones return without a value, which a lambda with a result
    // does not allow.
    EXPECT_EQ(pipe(err), 0);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, err[1], 2);
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addclose(&fa, err[0]);
    args.insert(args.begin(), VORN_DEVSERVER_BIN);
    std::vector<char*> argv;
    // Pointers are taken only after the program name has been inserted, since the insertion can
    // move the strings.
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    EXPECT_EQ(posix_spawn(&pid, VORN_DEVSERVER_BIN, &fa, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&fa);
    // Without this the loop below would wait forever, as the pipe would still have an open writing
    // end.
    close(err[1]);
    std::string text;
    char buf[512];
    // Reads to the end before waiting for the exit, so a child with much to say cannot block on a
    // full pipe.
    for (ssize_t n; (n = read(err[0], buf, sizeof buf)) > 0;) text.append(buf, static_cast<size_t>(n));
    close(err[0]);
    int status = 0;
    EXPECT_EQ(waitpid(pid, &status, 0), pid);
    // -1 stands for an end by a signal, which matches none of the expected codes.
    return std::pair{WIFEXITED(status) ? WEXITSTATUS(status) : -1, text};
  };
  // Has to stay alive during the run, because it is what occupies the port.
  auto held = Open(dir_ / "held.json");
  ASSERT_TRUE(held) << held.error().Text();
  std::string port = std::to_string((*held)->Port());
  auto [code, text] = run({"--port", port, "--data", VORN_DEVSERVER_DATA, "--state", file_.string()});
  EXPECT_EQ(code, 1);
  EXPECT_EQ(text, "vornapp-devserver: cannot bind 127.0.0.1:" + port + ": Address already in use\n");

  {
    std::ofstream out(file_, std::ios::binary | std::ios::trunc);
    out << "{";
  }
  // std::tie assigns to the two names that already exist.
  std::tie(code, text) = run({"--port", "0", "--data", VORN_DEVSERVER_DATA, "--state", file_.string()});
  EXPECT_EQ(code, 1);
  EXPECT_TRUE(text.starts_with("vornapp-devserver: the state file " + file_.string() + " is broken (")) << text;
  // An option without its value is a usage error with code 2, distinct from the 1 of a failed
  // start.
  EXPECT_EQ(run({"--state"}).first, 2) << "usage";
}

}  // namespace
}  // namespace devkit
