/*
 * Answers the service's API from memory: Load turns a demo document into accounts, sessions and
 * orders, and Api picks a handler from the route table. Handlers check the body, look things up in
 * data_ and the caller's account, and return a Reply. Purchases and recharges end in Payable,
 * which stores an Order with a JSON effect; Apply carries the effect out once the order is paid.
 * Pointers returned by lookups point into the store's own documents and hold only until those
 * change.
 */
#include "devkit/server/store.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <random>

#include "devkit/server/money.h"
#include "devkit/server/nodestats.h"
#include "devkit/server/picture.h"
#include "devkit/server/times.h"
#include "internal/ascii.h"

namespace devkit {
namespace {

constexpr int64_t kDay = 86400;
constexpr int64_t kGiB = int64_t{1} << 30;

// "now", "now+3d", "now-2d-4h-30m" against base; none for any other text.
std::optional<int64_t> RelTime(std::string_view s, int64_t base) {
  if (!s.starts_with("now")) return std::nullopt;
  s.remove_prefix(3);
  int64_t t = base;
  // Each round takes a sign, a number and a unit. "now-2d-4h-30m" takes off 172800, 14400 and 1800
  // seconds, 189000 in all; a bare "now" skips the loop and gives base.
  while (!s.empty()) {
    char sign = s[0];
    if (sign != '+' && sign != '-') return std::nullopt;
    s.remove_prefix(1);
    int64_t n = 0;
    size_t k = 0;
    for (; k < s.size() && std::isdigit(static_cast<unsigned char>(s[k])); ++k) {
      // A seventh digit rejects the text, so n stays at or below 999999 and the product with the
      // unit can't overflow.
      if (k >= 6) return std::nullopt;
      n = n * 10 + (s[k] - '0');
    }
    // Both a digit and a unit letter after the digits are required; "now+" and "now+3" fail here.
    if (k == 0 || k == s.size()) return std::nullopt;
    int64_t unit = s[k] == 'd' ? kDay : s[k] == 'h' ? 3600 : s[k] == 'm' ? 60 : 0;
    if (unit == 0) return std::nullopt;
    t += (sign == '+' ? n : -n) * unit;
    s.remove_prefix(k + 1);
  }
  return t;
}

// Rebuilds the tree with relative times replaced by fixed ones: a bare "now..." becomes an RFC
// 3339 text, "date:now..." a date text and "unix:now..." an integer. A string that doesn't parse
// is kept as it stands, so "nowadays" stays a word. Object keys are not touched.
Json Resolve(const Json& v, int64_t base) {
  if (v.is_object()) {
    Json out = Json::object();
    for (auto it = v.begin(); it != v.end(); ++it) out[it.key()] = Resolve(it.value(), base);
    return out;
  }
  if (v.is_array()) {
    Json out = Json::array();
    for (const auto& e : v) out.push_back(Resolve(e, base));
    return out;
  }
  if (v.is_string()) {
    std::string_view s = v.get_ref<const std::string&>();
    if (auto t = RelTime(s, base)) return Rfc3339(*t);
    if (s.starts_with("date:"))
      if (auto t = RelTime(s.substr(5), base)) return DateText(*t);
    if (s.starts_with("unix:"))
      if (auto t = RelTime(s.substr(5), base)) return *t;
  }
  return v;
}

// The member of an object, or a null value when there is none; unlike value() it never copies,
// and unlike a const operator[] a missing key is no error.
const Json& At(const Json& o, const char* k) {
  // Static because the returned reference outlives the call. A value that is no object gives the
  // same null, so calls can be chained, as in At(At(data_, "vas"), id).
  static const Json none;
  if (!o.is_object()) return none;
  auto it = o.find(k);
  return it == o.end() ? none : *it;
}

const Json& At(const Json& o, const std::string& k) { return At(o, k.c_str()); }

// A forgiving reader for demo data: fractions are cut off, true and false count as 1 and 0, and a
// missing key, a null or a text gives def. So an "on_sale" of null read with default 1 counts as
// on sale.
int64_t I(const Json& o, const char* k, int64_t def = 0) {
  auto it = o.find(k);
  if (it == o.end()) return def;
  if (it->is_number_integer()) return it->get<int64_t>();
  if (it->is_number()) return static_cast<int64_t>(it->get<double>());
  if (it->is_boolean()) return it->get<bool>() ? 1 : 0;
  return def;
}

// A missing key and a value of another kind both read as the empty text, so callers can't tell
// them apart from a real empty text.
std::string S(const Json& o, const char* k) {
  auto it = o.find(k);
  return it != o.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// An amount in cents; missing or unreadable counts as 0, so callers for whom 0 makes no sense test
// for it themselves.
int64_t Money(const Json& o, const char* k) {
  auto it = o.find(k);
  if (it == o.end()) return 0;
  return CentsOf(*it).value_or(0);
}

// None for a missing, non-text or unparsable time. Each caller picks its own fallback with
// value_or, for example now for a renewal and 0 for a payment time.
std::optional<int64_t> T(const Json& o, const char* k) {
  auto it = o.find(k);
  if (it == o.end() || !it->is_string()) return std::nullopt;
  return ParseRfc3339(it->get<std::string>());
}

std::string Lower(std::string_view s) { return internal::AsciiLower(s); }

std::string Upper(std::string_view s) { return internal::AsciiUpper(s); }

std::string Trim(std::string_view s) {
  size_t b = 0, e = s.size();
  while (b < e && std::isspace(static_cast<unsigned char>(s[b]))) ++b;
  while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1]))) --e;
  return std::string(s.substr(b, e - b));
}

// Request-body readers: false when the key is there with a value of another kind.
bool Text(const Json& body, const char* key, std::string& out) {
  auto it = body.find(key);
  // A missing or null key leaves out as the caller set it and still counts as good. Whether the
  // field is required is therefore the caller's test, usually for an empty text.
  if (it == body.end() || it->is_null()) return true;
  if (!it->is_string()) return false;
  out = it->get<std::string>();
  return true;
}

// Same rule as Text: absent keeps the default, while 1 or "true" in place of a boolean is an
// error.
bool Flag(const Json& body, const char* key, bool& out) {
  auto it = body.find(key);
  if (it == body.end() || it->is_null()) return true;
  if (!it->is_boolean()) return false;
  out = it->get<bool>();
  return true;
}

Reply BadBody() { return Reply::Fail(400, "请求参数格式错误"); }

// Looks at the id and the status only; an empty status counts as active. The expiry time is not
// considered, so AppData compares that separately.
bool Usable(const Json& svc) {
  std::string st = Lower(S(svc, "status"));
  return I(svc, "id") > 0 && (st.empty() || st == "active");
}

bool ValidEmail(const std::string& e) {
  auto at = e.find('@');
  return at != std::string::npos && at > 0 && e.find('.', at) != std::string::npos &&
         e.find('.', at) + 1 < e.size() && e.find_first_of(" \t\r\n") == std::string::npos &&
         e.size() <= 254;
}

// Compares number by number, not as text, so 1.10 is newer than 1.9. A side that has run out
// supplies zeros, which makes 1.2 equal to 1.2.0. The result is -1, 0 or 1.
int VersionCmp(const std::string& a, const std::string& b) {
  size_t i = 0, j = 0;
  while (i < a.size() || j < b.size()) {
    int64_t x = 0, y = 0;
    while (i < a.size() && std::isdigit(static_cast<unsigned char>(a[i]))) x = x * 10 + (a[i++] - '0');
    while (j < b.size() && std::isdigit(static_cast<unsigned char>(b[j]))) y = y * 10 + (b[j++] - '0');
    if (x != y) return x < y ? -1 : 1;
    while (i < a.size() && !std::isdigit(static_cast<unsigned char>(a[i]))) ++i;
    while (j < b.size() && !std::isdigit(static_cast<unsigned char>(b[j]))) ++j;
    // The two parts are equal here; when they are beyond 100000 the comparison ends and the
    // versions count as the same.
    if (x > 100000 || y > 100000) break;
  }
  return 0;
}

std::string RandomToken() {
  std::random_device rd;
  static const char* hex = "0123456789abcdef";
  std::string t = "vdt_";
  for (int i = 0; i < 32; ++i) t.push_back(hex[rd() % 16]);
  return t;
}

// Derived from the id alone, so one id gives one uuid. The id fills the last group of 12 digits:
// 1001 ends in "000000001001". The min keeps the unsigned subtraction from wrapping for longer
// ids.
std::string ServiceUUID(int64_t id) {
  std::string n = std::to_string(id);
  return "5e0c7a91-3d2f-4b6e-8a17-" + std::string(12 - std::min<size_t>(12, n.size()), '0') + n;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Loading

internal::Result<std::unique_ptr<Store>> Store::Load(std::string_view text, int64_t start) {
  // The document is resolved once into data_. Accounts, devices and orders become records of their
  // own, while plans, coupons, nodes and the like stay in data_ and are read on demand.
  Json raw;
  try {
    raw = Json::parse(text);
  } catch (const std::exception& e) {
    return internal::Fail(std::string("demo data: ") + e.what());
  }
  if (!raw.is_object() || !raw.contains("accounts") || !raw["accounts"].is_array())
    return internal::Fail("demo data: an object with \"accounts\" expected");
  std::unique_ptr<Store> s(new Store());
  // Rounded down to a full minute, so times in the demo data fall on whole minutes: 1000000
  // becomes 999960.
  s->start_ = start - start % 60;
  try {
    s->data_ = Resolve(raw, s->start_);
    // Orders of all accounts are gathered here first with their creation time, since a number can
    // only be given once the order across accounts is known.
    std::vector<std::pair<int64_t, std::pair<std::string, Order>>> seeded;
    for (const auto& a : s->data_["accounts"]) {
      Account acc;
      // The lower-case address is the key that sessions and orders refer to. Login and the other
      // handlers lower their input the same way, otherwise they would miss the account.
      acc.email = Lower(S(a, "email"));
      acc.password = S(a, "password");
      acc.selected = I(a, "selected_service");
      acc.services = a.value("services", Json::array());
      acc.balance = Money(a, "balance");
      acc.withdraw_min = Money(a, "withdraw_min_amount");
      acc.entries = a.value("entries", Json::array());
      acc.withdrawals = a.value("withdrawals", Json::array());
      acc.affiliate = a.value("affiliate", Json::object());
      acc.lines = a.value("lines", Json::array());
      // Demo devices become sessions without a token. Authenticate skips those, so they appear in
      // the device list and can be revoked, but no call can be made with them.
      for (const auto& d : a.value("devices", Json::array())) {
        auto sess = std::make_unique<Session>();
        sess->id = static_cast<uint64_t>(I(d, "id"));
        sess->email = acc.email;
        sess->device = Json{{"device_name", S(d, "device_name")}, {"platform", S(d, "platform")},
                            {"os_version", S(d, "os_version")},   {"app_version", S(d, "app_version")},
                            {"os_arch", S(d, "os_arch")},         {"last_ip", S(d, "last_ip")}};
        sess->service_id = I(d, "service_id");
        sess->created = T(d, "created_at").value_or(s->start_);
        sess->active = T(d, "last_active_at").value_or(s->start_);
        s->sessions_.push_back(std::move(sess));
      }
      for (const auto& o : a.value("orders", Json::array())) {
        Order ord;
        ord.email = acc.email;
        ord.kind = S(o, "kind");
        ord.status = S(o, "status");
        ord.plan_name = S(o, "plan_name");
        ord.cycle_name = S(o, "cycle_name");
        ord.cycle_days = I(o, "cycle_days");
        ord.cycle_unit = S(o, "cycle_unit");
        ord.amount = Money(o, "amount");
        ord.balance_used = Money(o, "balance_amount");
        ord.fee = Money(o, "fee_amount");
        ord.discount = Money(o, "discount_amount");
        ord.coupon_code = S(o, "coupon_code");
        ord.payment_uuid = S(o, "payment");
        ord.created = T(o, "created_at").value_or(s->start_);
        ord.paid = T(o, "paid_at").value_or(0);
        // Works because data_ is already filled. The name is copied into the order, so the record
        // keeps it; a uuid that names no method leaves it out.
        if (const Json* m = s->Method(ord.payment_uuid)) {
          ord.payment_name = S(*m, "name");
          ord.qr = m->value("qr", false);
        }
        seeded.push_back({ord.created, {acc.email, std::move(ord)}});
      }
      s->accounts_[acc.email] = std::move(acc);
    }
    // Order numbers follow the creation time, oldest first, as the service hands them out.
    std::stable_sort(seeded.begin(), seeded.end(), [](auto& x, auto& y) { return x.first < y.first; });
    // The sort is stable, so orders made in the same second are numbered in the order of the
    // document.
    for (auto& [created, pair] : seeded) {
      Order o = std::move(pair.second);
      o.no = s->NewOrderNo(created);
      std::string no = o.no;
      s->orders_[no] = std::move(o);
    }
  } catch (const std::exception& e) {
    return internal::Fail(std::string("demo data: ") + e.what());
  }
  return s;
}

// The first 19 characters of the time, without punctuation, make 14 digits; the offset is cut off.
// With the counter at 7, the time in the example gives "202503211405007". The running counter is
// what makes numbers unique, even within one second.
std::string Store::NewOrderNo(int64_t now) {
  std::string t = Rfc3339(now);  // 2025-03-21T14:05:00+08:00
  std::string digits;
  for (size_t i = 0; i < 19; ++i)
    if (std::isdigit(static_cast<unsigned char>(t[i]))) digits.push_back(t[i]);
  return digits + std::to_string(next_order_++);
}

std::string Store::Format(std::string html) const {
  const std::string key = "{origin}";
  // The search goes on behind the inserted origin, so the replacement text itself isn't searched
  // again.
  for (size_t p = html.find(key); p != std::string::npos; p = html.find(key, p + origin_.size()))
    html.replace(p, key.size(), origin_);
  return html;
}

// ---------------------------------------------------------------------------------------------
// Lookups and records

Store::Session* Store::Authenticate(std::string_view token, int64_t now) {
  // An empty token is turned away because demo sessions have an empty one.
  if (token.empty()) return nullptr;
  for (auto& s : sessions_)
    if (!s->token.empty() && s->token == token) {
      // Every recognised call refreshes the time that Devices sorts by and shows.
      s->active = now;
      return s.get();
    }
  return nullptr;
}

// Null when no account has the session's email. Api tests this before it calls a handler that
// needs sign-in, which is why those handlers use the result without a test.
Store::Account* Store::AccountOf(const Session& s) {
  auto it = accounts_.find(s.email);
  return it == accounts_.end() ? nullptr : &it->second;
}

// Finds plans that are off sale as well, because running services still refer to them. Callers
// look at "on_sale" where it matters.
const Json* Store::Plan(std::string_view uuid) const {
  for (const auto& p : data_["plans"])
    if (S(p, "uuid") == uuid) return &p;
  return nullptr;
}

const Json* Store::Method(std::string_view uuid) const {
  // Records without a uuid read as the empty text and would match an empty argument, so that is
  // refused first; "no payment method" must not find one.
  if (uuid.empty() || !data_.contains("payment_methods")) return nullptr;
  for (const auto& m : data_["payment_methods"])
    if (S(m, "uuid") == uuid) return &m;
  return nullptr;
}

// The pointer leads into the account's own list, and Apply changes the service through it. Adding
// a service to the list can make it invalid.
Json* Store::ServiceByUUID(Account& a, std::string_view uuid) {
  for (auto& s : a.services)
    if (S(s, "uuid") == uuid) return &s;
  return nullptr;
}

Json* Store::ServiceByID(Account& a, int64_t id) {
  for (auto& s : a.services)
    if (I(s, "id") == id) return &s;
  return nullptr;
}

// The short form used by Login and Services; a service without a readable expiry gets an empty due
// date.
Json Store::ServiceRecord(const Json& svc) const {
  auto exp = T(svc, "expired_at");
  return Json{{"id", I(svc, "id")},
              {"status", S(svc, "status")},
              {"service_name", S(svc, "service_name")},
              {"next_due_date", exp ? DateText(*exp) : std::string()}};
}

Json Store::MyServiceRecord(const Json& svc) const {
  const Json* plan = Plan(S(svc, "plan_uuid"));
  // A plan without "on_sale" counts as sold. For one that is gone or off sale the record carries
  // an empty plan_uuid, while the name is still shown.
  bool sold = plan && I(*plan, "on_sale", 1) != 0;
  // Two value() calls with empty objects as defaults: a plan without extra settings ends with an
  // empty object, and the price below falls back to "0".
  Json extra = data_.value("plan_service", Json::object()).value(S(svc, "plan_uuid"), Json::object());
  Json r;
  r["id"] = I(svc, "id");
  r["uuid"] = S(svc, "uuid");
  r["expired_at"] = svc.value("expired_at", Json());
  r["plan_name"] = plan ? S(*plan, "name") : S(svc, "service_name");
  r["plan_uuid"] = sold ? S(svc, "plan_uuid") : std::string();
  r["bandwidth_mbps"] = I(svc, "bandwidth_mbps");
  r["device_limit"] = I(svc, "device_limit");
  r["reset_monthly"] = I(svc, "reset_monthly");
  r["traffic_used"] = I(svc, "traffic_used");
  r["traffic_total"] = I(svc, "traffic_total");
  r["next_reset_at"] = svc.value("next_reset_at", Json());
  // The flag is reported only for services with a monthly reset, whatever the stored value says.
  r["early_reset"] = I(svc, "reset_monthly") == 1 ? I(svc, "early_reset") : 0;
  r["early_reset_price"] = extra.value("early_reset_price", Json("0"));
  r["renew_blocked"] = I(svc, "renew_blocked");
  return r;
}

Json Store::DeviceRecord(const Session& d, const Session* caller) const {
  Json r;
  r["id"] = d.id;
  for (const char* k : {"device_name", "platform", "os_version", "app_version", "os_arch", "last_ip"})
    r[k] = S(d.device, k);
  r["last_active_at"] = Rfc3339(d.active);
  r["created_at"] = Rfc3339(d.created);
  // Compares addresses, so caller has to be the stored session itself and not a copy.
  r["current"] = caller == &d;
  r["service_id"] = d.service_id;
  return r;
}

// The one way the balance changes after loading: cents is signed, negative for money going out.
// The balance is moved first, so the entry shows the amount after the change; 1000 with -300 is
// recorded as 700. New entries go to the front, which keeps the newest first.
void Store::AddEntry(Account& a, int64_t cents, const std::string& kind, const std::string& remark,
                     int64_t now) {
  a.balance += cents;
  Json e{{"id", ++next_id_},         {"amount", YuanText(cents)}, {"balance", YuanText(a.balance)},
         {"kind", kind},             {"remark", remark},          {"created_at", Rfc3339(now)}};
  a.entries.insert(a.entries.begin(), std::move(e));
}

// ---------------------------------------------------------------------------------------------
// Routing

const std::vector<Store::RouteDef>& Store::Routes() {
  // Each row holds the method, the path segments, whether sign-in is needed, and the handler. "*"
  // stands for exactly one segment. Handlers read their parameters from c.seg by position, so
  // moving a segment in a pattern means changing the index in its handler. Api takes the first row
  // that fits.
  static const std::vector<RouteDef> routes = {
      {"POST", {"app", "login"}, false, &Store::Login},
      {"POST", {"app", "logout"}, true, &Store::Logout},
      {"POST", {"register"}, false, &Store::Register},
      {"POST", {"forgot-password"}, false, &Store::ForgotPassword},
      {"POST", {"reset-password"}, false, &Store::ResetPassword},
      {"POST", {"user", "password"}, true, &Store::ChangePassword},
      {"GET", {"app", "services"}, true, &Store::Services},
      {"POST", {"app", "session", "service"}, true, &Store::SelectService},
      {"GET", {"app", "sessions"}, true, &Store::Devices},
      {"POST", {"app", "sessions", "revoke-others"}, true, &Store::RevokeOthers},
      {"DELETE", {"app", "sessions", "*"}, true, &Store::RevokeDevice},
      {"GET", {"app", "version"}, false, &Store::Version},
      {"GET", {"app", "config"}, false, &Store::Config},
      {"GET", {"user", "affiliate"}, true, &Store::Affiliate},
      {"GET", {"user", "balance"}, true, &Store::Balance},
      {"GET", {"user", "withdrawals"}, true, &Store::Withdrawals},
      {"POST", {"user", "withdrawals"}, true, &Store::Withdraw},
      {"POST", {"user", "recharge"}, true, &Store::Recharge},
      {"GET", {"announcements"}, true, &Store::Announcements},
      {"GET", {"announcements", "*"}, true, &Store::AnnouncementOne},
      {"GET", {"plan-categories"}, false, &Store::Categories},
      {"GET", {"user", "plans"}, false, &Store::Plans},
      {"GET", {"user", "payment-methods"}, false, &Store::PaymentMethods},
      {"POST", {"user", "coupons", "quote"}, true, &Store::QuoteCoupon},
      {"POST", {"user", "orders"}, true, &Store::CreateOrder},
      {"GET", {"user", "orders"}, true, &Store::ListOrders},
      {"GET", {"user", "orders", "*"}, true, &Store::GetOrder},
      {"GET", {"user", "my-services"}, true, &Store::MyServices},
      {"POST", {"user", "services", "*", "early-reset"}, true, &Store::ServiceOrder},
      {"POST", {"user", "services", "*", "devices"}, true, &Store::ServiceOrder},
      {"POST", {"user", "services", "*", "upgrade"}, true, &Store::ServiceOrder},
      {"GET", {"user", "vas", "*", "products"}, true, &Store::VasProducts},
      {"POST", {"user", "vas", "*", "orders"}, true, &Store::VasOrder},
      {"GET", {"user", "vas", "*", "items", "*", "offers"}, true, &Store::VasOffers},
      {"POST", {"user", "vas", "*", "items", "*", "orders"}, true, &Store::VasItemOrder},
  };
  return routes;
}

namespace {
bool Matches(const std::vector<std::string>& pattern, const std::vector<std::string>& seg) {
  // Equal length is what lets a handler read c.seg[2] or c.seg[4] without a check of its own.
  if (pattern.size() != seg.size()) return false;
  for (size_t i = 0; i < seg.size(); ++i)
    if (pattern[i] != "*" && pattern[i] != seg[i]) return false;
  return true;
}
}  // namespace

// Tells an unknown path from a known one called with the wrong method. After a path match with
// another method the search goes on, because "user/orders" is listed for both POST and GET.
Store::RouteInfo Store::Route(const Call& c) const {
  RouteInfo info;
  for (const auto& r : Routes()) {
    if (!Matches(r.pattern, c.seg)) continue;
    info.found = true;
    if (c.method == r.method) {
      info.method_ok = true;
      info.needs_auth = r.auth;
      return info;
    }
  }
  return info;
}

// Runs the call. A wrong method gives the same 404 as an unknown path here; Route is the one that
// separates them.
Reply Store::Api(const Call& c, Session* s) {
  for (const auto& r : Routes())
    if (Matches(r.pattern, c.seg) && c.method == r.method) {
      if (r.auth && !s) return Reply::Fail(401, "未登录或登录已过期");
      // A session may outlast its account record, and the handlers behind this line dereference
      // AccountOf directly.
      if (r.auth && !AccountOf(*s)) return Reply::Fail(401, "未登录或登录已过期");
      return (this->*r.handler)(c, s);
    }
  return Reply::Fail(404, "接口不存在");
}

// ---------------------------------------------------------------------------------------------
// Sign-in and account

Reply Store::Login(const Call& c, Session*) {
  // Checks the credentials, settles which service the session starts with, and stores a new
  // session with a fresh token. An account can hold any number of sessions at once.
  if (!c.body.is_object()) return BadBody();
  std::string email, password;
  Json dev = Json::object();
  if (!Text(c.body, "email", email) || !Text(c.body, "password", password)) return BadBody();
  // Missing fields become empty texts. "device_id" is checked for its kind but isn't carried into
  // the stored device record.
  for (const char* k : {"device_id", "device_name", "platform", "os_version", "app_version"}) {
    std::string v;
    if (!Text(c.body, k, v)) return BadBody();
    dev[k] = v;
  }
  email = Lower(Trim(email));
  if (email.empty() || password.empty()) return Reply::Fail(422, "请输入邮箱和密码");
  auto it = accounts_.find(email);
  // An unknown address and a wrong password get the same answer.
  if (it == accounts_.end() || it->second.password != password) return Reply::Fail(401, "邮箱或密码错误");
  Account& a = it->second;

  // One usable service is chosen at once; with several the account's last choice stands.
  int64_t chosen = 0;
  // A selection of 0 means none. Usable needs an id above 0, so a record without an id can't be
  // taken for it.
  if (Json* svc = ServiceByID(a, a.selected); svc && Usable(*svc)) chosen = a.selected;
  // The loop leaves the id of the last usable service in chosen, which is right only when there
  // was exactly one. With two usable services it goes back to 0, and the client has to call
  // SelectService.
  if (chosen == 0) {
    int usable = 0;
    for (const auto& svc : a.services)
      if (Usable(svc)) ++usable, chosen = I(svc, "id");
    if (usable != 1) chosen = 0;
  }

  auto sess = std::make_unique<Session>();
  sess->id = next_session_++;
  sess->token = RandomToken();
  sess->email = a.email;
  std::string name = S(dev, "device_name");
  sess->device = Json{{"device_name", name.empty() ? "未命名设备" : name},
                      {"platform", S(dev, "platform")},
                      {"os_version", S(dev, "os_version")},
                      {"app_version", S(dev, "app_version")},
                      {"os_arch", S(dev, "platform") == "windows" ? "x64" : ""},
                      {"last_ip", c.ip}};
  sess->service_id = chosen;
  // Both times start equal; later calls move only the second.
  sess->created = sess->active = c.now;
  Json services = Json::array();
  for (const auto& svc : a.services) services.push_back(ServiceRecord(svc));
  // Built before the move into sessions_, since sess is empty afterwards.
  Json data{{"token", sess->token}, {"my_services", services}, {"service_id", chosen}};
  sessions_.push_back(std::move(sess));
  return Reply::Ok(std::move(data));
}

Reply Store::Logout(const Call&, Session* s) {
  // This destroys the session s points to, so nothing may use s from here on.
  std::erase_if(sessions_, [s](const auto& p) { return p.get() == s; });
  return Reply::Ok();
}

// Creates an account with no services and a zero starting point for invitations. It doesn't sign
// in; the client calls Login next.
Reply Store::Register(const Call& c, Session*) {
  if (!c.body.is_object()) return BadBody();
  std::string email, password;
  if (!Text(c.body, "email", email) || !Text(c.body, "password", password)) return BadBody();
  email = Lower(Trim(email));
  if (!ValidEmail(email)) return Reply::Fail(422, "邮箱格式不正确");
  if (password.size() < 6) return Reply::Fail(422, "密码至少 6 位");
  if (accounts_.count(email)) return Reply::Fail(422, "该邮箱已注册，请直接登录");
  Account a;
  a.email = email;
  a.password = password;
  // In cents, so 50 yuan.
  a.withdraw_min = 5000;
  // 32 characters, without I, O, 0 and 1, which are easily confused.
  static const char* alphabet = "ABCDEFGHJKLMNPQRSTUVWXYZ23456789";
  std::string code;
  // Each step takes the lowest five bits of the hash as an index and shifts them out, so eight
  // characters use 40 bits. The same address gives the same code on every run.
  for (uint64_t h = HashOf(email); code.size() < 8; h /= 32) code.push_back(alphabet[h % 32]);
  a.affiliate = Json{{"invite_code", code}, {"clicks", 0}, {"signups", 0}, {"conversion_rate", 0},
                     {"rewards", Json::array()}};
  accounts_[email] = std::move(a);
  return Reply::Ok();
}

Reply Store::ForgotPassword(const Call& c, Session*) {
  if (!c.body.is_object()) return BadBody();
  std::string email;
  if (!Text(c.body, "email", email)) return BadBody();
  auto it = accounts_.find(Lower(Trim(email)));
  if (it == accounts_.end()) return Reply::Fail(422, "该邮箱未注册");
  // Nothing is sent: the code is a fixed one from the demo data. If the data has none, it stays
  // empty and ResetPassword refuses it.
  it->second.reset_code = S(data_, "reset_code");
  return Reply::Ok();
}

Reply Store::ResetPassword(const Call& c, Session*) {
  if (!c.body.is_object()) return BadBody();
  std::string email, code, password;
  if (!Text(c.body, "email", email) || !Text(c.body, "code", code) || !Text(c.body, "password", password))
    return BadBody();
  auto it = accounts_.find(Lower(Trim(email)));
  // The test for an empty stored code matters: without it an account that asked for no reset would
  // accept an empty code.
  if (it == accounts_.end() || it->second.reset_code.empty() || it->second.reset_code != code)
    return Reply::Fail(422, "验证码错误或已过期");
  // Tested after the code but before it is cleared, so a password that is too short can be
  // corrected with the same code.
  if (password.size() < 6) return Reply::Fail(422, "密码至少 6 位");
  it->second.password = password;
  // A code works once.
  it->second.reset_code.clear();
  return Reply::Ok();
}

Reply Store::ChangePassword(const Call& c, Session* s) {
  if (!c.body.is_object()) return BadBody();
  std::string current, password;
  if (!Text(c.body, "current_password", current) || !Text(c.body, "password", password)) return BadBody();
  Account& a = *AccountOf(*s);
  if (current != a.password) return Reply::Fail(422, "当前密码不正确");
  if (password.size() < 6) return Reply::Fail(422, "新密码至少 6 位");
  // Sessions are left alone, here and in ResetPassword, so other devices stay signed in.
  a.password = password;
  return Reply::Ok();
}

Reply Store::Services(const Call&, Session* s) {
  Account& a = *AccountOf(*s);
  Json list = Json::array();
  for (const auto& svc : a.services) list.push_back(ServiceRecord(svc));
  return Reply::Ok(Json{{"my_services", list}, {"service_id", s->service_id}});
}

// The body must carry a whole number; a service that belongs to another account is simply not
// found.
Reply Store::SelectService(const Call& c, Session* s) {
  if (!c.body.is_object()) return BadBody();
  auto it = c.body.find("service_id");
  if (it == c.body.end() || !it->is_number_integer()) return BadBody();
  Account& a = *AccountOf(*s);
  Json* svc = ServiceByID(a, it->get<int64_t>());
  if (!svc) return Reply::Fail(404, "服务不存在");
  if (!Usable(*svc)) return Reply::Fail(422, "该服务已到期，请先续费");
  // Written in two places: the session's value decides what AppData delivers now, the account's
  // value is what the next Login starts with.
  s->service_id = a.selected = I(*svc, "id");
  return Reply::Ok();
}

Reply Store::Devices(const Call&, Session* s) {
  std::vector<const Session*> mine;
  for (const auto& d : sessions_)
    if (d->email == s->email) mine.push_back(d.get());
  // Most recently active first; the demo devices are in the list along with real sign-ins.
  std::stable_sort(mine.begin(), mine.end(), [](auto* x, auto* y) { return x->active > y->active; });
  Json list = Json::array();
  for (auto* d : mine) list.push_back(DeviceRecord(*d, s));
  return Reply::Ok(std::move(list));
}

Reply Store::RevokeDevice(const Call& c, Session* s) {
  const std::string& id = c.seg[2];
  // At most 19 digits, the largest length that fits an unsigned 64-bit number for every digit, so
  // stoull can't throw.
  if (id.empty() || id.size() > 19 || id.find_first_not_of("0123456789") != std::string::npos)
    return Reply::Fail(404, "设备不存在");
  uint64_t n = std::stoull(id);
  auto before = sessions_.size();
  // The email is part of the test, so the id of another account's session gives the 404 below. The
  // caller may revoke its own session, after which s is no longer valid.
  std::erase_if(sessions_, [&](const auto& p) { return p->email == s->email && p->id == n; });
  if (sessions_.size() == before) return Reply::Fail(404, "设备不存在");
  return Reply::Ok();
}

Reply Store::RevokeOthers(const Call&, Session* s) {
  std::string email = s->email;
  // The calling session is recognised by address and is the only one of this account that remains.
  std::erase_if(sessions_, [&](const auto& p) { return p->email == email && p.get() != s; });
  return Reply::Ok();
}

Reply Store::Version(const Call& c, Session*) {
  const Json& v = data_["version"];
  auto q = [&](const char* k) {
    auto it = c.query.find(k);
    return it == c.query.end() ? std::string() : it->second;
  };
  std::string have = q("version");
  std::string latest = S(v, "latest_version");
  // A client that sends no version is told of no update.
  bool update = !have.empty() && VersionCmp(have, latest) < 0;
  // Forced only below the minimum version. With latest 1.3.0 and minimum 1.1.0, version 1.0.0 has
  // to update, while 1.2.0 is merely offered it.
  bool force = update && VersionCmp(have, S(v, "min_version")) < 0;
  return Reply::Ok(Json{{"platform", q("platform")},
                        {"latest_version", latest},
                        {"download_url", S(v, "download_url")},
                        {"update_available", update},
                        {"force_update", force}});
}

Reply Store::Config(const Call&, Session*) { return Reply::Ok(data_.value("config", Json::object())); }

// ---------------------------------------------------------------------------------------------
// Wallet, invitations, content

Reply Store::Affiliate(const Call&, Session* s) { return Reply::Ok(AccountOf(*s)->affiliate); }

Reply Store::Balance(const Call&, Session* s) {
  Account& a = *AccountOf(*s);
  return Reply::Ok(Json{{"balance", YuanText(a.balance)},
                        {"withdraw_min_amount", YuanText(a.withdraw_min)},
                        {"entries", a.entries}});
}

Reply Store::Withdrawals(const Call&, Session* s) { return Reply::Ok(AccountOf(*s)->withdrawals); }

Reply Store::Withdraw(const Call& c, Session* s) {
  if (!c.body.is_object()) return BadBody();
  std::string amount, method, name, account;
  if (!Text(c.body, "amount", amount) || !Text(c.body, "method", method) ||
      !Text(c.body, "account_name", name) || !Text(c.body, "account", account))
    return BadBody();
  Account& a = *AccountOf(*s);
  // From here on amounts are whole cents; a text that is no amount gives none and is refused
  // together with zero and negative ones.
  auto cents = ParseYuan(Trim(amount));
  if (!cents || *cents <= 0) return Reply::Fail(422, "提现金额格式不正确");
  if (*cents < a.withdraw_min) return Reply::Fail(422, "最低提现金额为 " + YuanText(a.withdraw_min) + " 元");
  if (*cents > a.balance) return Reply::Fail(422, "余额不足");
  if (method != "alipay" && method != "usdt_trc20") return Reply::Fail(422, "不支持的提现方式");
  if (Trim(account).empty()) return Reply::Fail(422, "请填写收款账号");
  // The real name is required for alipay only; the other method needs just the account.
  if (method == "alipay" && Trim(name).empty()) return Reply::Fail(422, "请填写支付宝实名");
  Json w{{"id", ++next_id_},       {"amount", YuanText(*cents)}, {"method", method},
         {"account_name", Trim(name)}, {"account", Trim(account)}, {"status", "pending"},
         {"remark", ""},           {"created_at", Rfc3339(c.now)}};
  // Copied, not moved, because the same record is the reply.
  a.withdrawals.insert(a.withdrawals.begin(), w);
  // The money leaves the balance when the request is made, although the withdrawal is still
  // pending.
  AddEntry(a, -*cents, "withdraw", "", c.now);
  return Reply::Ok(std::move(w));
}

Reply Store::Recharge(const Call& c, Session* s) {
  if (!c.body.is_object()) return BadBody();
  std::string amount, pay;
  if (!Text(c.body, "amount", amount) || !Text(c.body, "payment_uuid", pay)) return BadBody();
  auto cents = ParseYuan(Trim(amount));
  // The limits are in cents: 100 to 1000000.
  if (!cents || *cents < 100 || *cents > 1000000) return Reply::Fail(422, "充值金额需在 1 到 10000 元之间");
  if (!Method(pay)) return Reply::Fail(422, "请选择付款方式");
  Order o;
  o.kind = "recharge";
  o.plan_name = "余额充值";
  o.amount = *cents;
  // The balance grows only when Apply sees this effect, which is after payment.
  o.effect = Json{{"type", "recharge"}};
  // The body is made here and not passed on from the client, so "use_balance" is off whatever was
  // sent and a recharge can't be paid from the balance it fills.
  return Payable(*AccountOf(*s), std::move(o), Json{{"payment_uuid", pay}, {"use_balance", false}}, c.now);
}

Reply Store::Announcements(const Call&, Session*) {
  Json list = Json::array();
  // The origin is put in on every call, and the stored text keeps its placeholder.
  for (const auto& n : data_.value("announcements", Json::array()))
    list.push_back(Json{{"id", I(n, "id")},
                        {"title", S(n, "title")},
                        {"content", Format(S(n, "content"))},
                        {"created_at", S(n, "created_at")}});
  return Reply::Ok(std::move(list));
}

Reply Store::AnnouncementOne(const Call& c, Session* sess) {
  // Goes through the full list, so one announcement has the same fields and the same replaced
  // origin as in the list.
  Reply all = Announcements(c, sess);
  // The id is compared as text, so "01" doesn't find announcement 1 and a segment that isn't a
  // number needs no parsing.
  for (const auto& n : all.data)
    if (std::to_string(I(n, "id")) == c.seg[1]) return Reply::Ok(n);
  return Reply::Fail(404, "公告不存在或已下线");
}

// ---------------------------------------------------------------------------------------------
// Store and orders

namespace {

// The result points into list, so list has to outlive it: pass a reference into data_ or a named
// local, not a temporary.
const Json* Find(const Json& list, const char* key, std::string_view value) {
  if (!list.is_array()) return nullptr;
  for (const auto& e : list)
    if (e.is_object() && S(e, key) == value) return &e;
  return nullptr;
}

// The option of a plan for a device count (the last one when several match).
const Json* OptionFor(const Json& plan, int64_t count) {
  // Keeps going after a hit, so a later option replaces an earlier one.
  const Json* found = nullptr;
  const Json& list = At(plan, "devices");
  if (!list.is_array()) return nullptr;
  for (const auto& d : list)
    if (I(d, "devices") == count) found = &d;
  return found;
}

// The plan's monthly cycle: "月付" by name, else one month long; the lowest sort order wins.
const Json* MonthlyCycle(const Json& plan) {
  const Json* best = nullptr;
  const Json& cycles = At(plan, "cycles");
  if (!cycles.is_array()) return nullptr;
  // The second pass runs only when no cycle has the name. The "days" of a plan's cycle counts
  // months, so 1 is one month. With equal sort orders the first in the list stays.
  for (int pass = 0; pass < 2 && !best; ++pass)
    for (const auto& c : cycles) {
      bool fits = pass == 0 ? Trim(S(c, "name")) == "月付" : I(c, "days") == 1;
      if (fits && (!best || I(c, "sort_order") < I(*best, "sort_order"))) best = &c;
    }
  return best;
}

// The share of a monthly price for a number of days, rounded half up: 20 days at 1000 cents give
// (20000 + 15) / 30 = 667. Without a limit in days one full month is charged.
int64_t SurchargeCents(int64_t monthly, int64_t days) {
  if (monthly <= 0) return 0;
  if (days <= 0) return monthly;
  return (days * monthly + 15) / 30;
}

std::string Slashed(std::string date) {
  std::replace(date.begin(), date.end(), '-', '/');
  return date;
}

}  // namespace

Reply Store::Categories(const Call&, Session*) { return Reply::Ok(data_.value("categories", Json::array())); }

Reply Store::Plans(const Call&, Session*) { return Reply::Ok(data_.value("plans", Json::array())); }

Reply Store::PaymentMethods(const Call&, Session*) {
  Json list = Json::array();
  for (auto m : data_.value("payment_methods", Json::array())) {
    // "qr" is a setting for this server: it decides whether an order's reply carries a QR code.
    // The loop works on copies, so data_ keeps it.
    m.erase("qr");
    list.push_back(std::move(m));
  }
  return Reply::Ok(std::move(list));
}

namespace {

// The discount of a coupon on a list amount; the error text when it does not apply.
std::optional<int64_t> CouponDiscount(const Json& coupons, const std::string& code, const Json& plan,
                                      int64_t months, int64_t list, int64_t now, std::string& err,
                                      std::string& canonical) {
  const Json* c = nullptr;
  // Case and surrounding blanks don't matter. With the same code listed twice the last one counts.
  for (const auto& e : coupons)
    if (Lower(S(e, "code")) == Lower(Trim(code))) c = &e;
  if (!c) {
    err = "优惠码不存在";
    return std::nullopt;
  }
  // The spelling from the data goes into the reply and the order, not the one that was typed.
  canonical = S(*c, "code");
  // A coupon is over in the very second of its expiry time; one without a time doesn't expire.
  if (auto exp = T(*c, "expires_at"); exp && *exp <= now) {
    err = "优惠码已过期";
    return std::nullopt;
  }
  const Json& plans = c->value("plans", Json::array());
  // An empty list of plans means the coupon is good for all of them. The uuid is wrapped because
  // the list holds JSON values.
  if (!plans.empty() && std::find(plans.begin(), plans.end(), Json(S(plan, "uuid"))) == plans.end()) {
    err = "该优惠码不适用于此套餐";
    return std::nullopt;
  }
  if (months < I(*c, "min_months")) {
    err = "该优惠码仅限 " + std::to_string(I(*c, "min_months")) + " 个月及以上的周期使用";
    return std::nullopt;
  }
  // Cents in both cases. A percentage is the part taken off: 20 on 2990 gives 598.
  int64_t d = 0;
  if (S(*c, "type") == "percent")
    d = RoundDiv(list * I(*c, "value"), 100);
  else
    d = Money(*c, "value");
  // Keeps the discount between nothing and the full list amount, so a fixed 5000 on a list of 3000
  // gives 3000 and the price ends at 0, not below.
  return std::clamp<int64_t>(d, 0, list);
}

}  // namespace

Reply Store::QuoteCoupon(const Call& c, Session*) {
  // Only calculates, nothing is stored. For a new service its list amount has to be worked out
  // like the one in CreateOrder, or the quote and the order would differ.
  if (!c.body.is_object()) return BadBody();
  std::string code, plan_uuid, cycle_uuid, device_uuid;
  if (!Text(c.body, "code", code) || !Text(c.body, "plan_uuid", plan_uuid) ||
      !Text(c.body, "cycle_uuid", cycle_uuid) || !Text(c.body, "device_uuid", device_uuid))
    return BadBody();
  if (Trim(code).empty()) return Reply::Fail(422, "请输入优惠码");
  const Json* plan = Plan(plan_uuid);
  if (!plan) return Reply::Fail(422, "套餐不存在");
  const Json* cycle = Find(At(*plan, "cycles"), "uuid", cycle_uuid);
  if (!cycle) return Reply::Fail(422, "订阅周期不存在");
  const Json* option = device_uuid.empty() ? nullptr : Find(At(*plan, "devices"), "uuid", device_uuid);
  if (!device_uuid.empty() && !option) return Reply::Fail(422, "设备选项不存在");
  int64_t months = I(*cycle, "days");
  // The cycle's price covers the whole cycle, the device option's price one month. Three months at
  // 8000 with an option of 500 make 8000 + 3 * 500 = 9500.
  int64_t list = Money(*cycle, "price") + (option ? months * Money(*option, "price") : 0);
  std::string err, canonical;
  auto d = CouponDiscount(data_.value("coupons", Json::array()), code, *plan, months, list, c.now, err, canonical);
  if (!d) return Reply::Fail(422, err);
  return Reply::Ok(Json{{"code", canonical},
                        {"list_amount", YuanText(list)},
                        {"discount_amount", YuanText(*d)},
                        {"pay_amount", YuanText(list - *d)}});
}

Reply Store::CreateOrder(const Call& c, Session* s) {
  // Handles new services and renewals. Both branches fill in the kind, the effect and the monthly
  // device price; the list amount, coupon and payment after them are shared.
  if (!c.body.is_object()) return BadBody();
  std::string plan_uuid, cycle_uuid, device_uuid, coupon, service_uuid, pay;
  bool use = false;
  if (!Text(c.body, "plan_uuid", plan_uuid) || !Text(c.body, "cycle_uuid", cycle_uuid) ||
      !Text(c.body, "device_uuid", device_uuid) || !Text(c.body, "coupon_code", coupon) ||
      !Text(c.body, "service_uuid", service_uuid) || !Text(c.body, "payment_uuid", pay) ||
      !Flag(c.body, "use_balance", use))
    return BadBody();
  Account& a = *AccountOf(*s);
  const Json* plan = Plan(plan_uuid);
  if (!plan) return Reply::Fail(422, "套餐不存在");
  const Json* cycle = Find(At(*plan, "cycles"), "uuid", cycle_uuid);
  if (!cycle) return Reply::Fail(422, "订阅周期不存在");
  // The cycle must be marked with 1; one without the member can't be bought.
  if (I(*cycle, "visible") != 1) return Reply::Fail(422, "该订阅周期暂不可购买");
  int64_t months = I(*cycle, "days");
  Order o;
  o.plan_name = S(*plan, "name");
  o.cycle_name = S(*cycle, "name");
  o.cycle_days = months;
  o.cycle_unit = "month";
  int64_t device_price = 0;
  // No service named means a new one, otherwise the named service is renewed.
  if (service_uuid.empty()) {
    // A missing or null "on_sale" counts as on sale. The test is in this branch only, so a service
    // on a plan that is off sale can still be renewed.
    if (plan->contains("on_sale") && !(*plan)["on_sale"].is_null() && I(*plan, "on_sale") == 0)
      return Reply::Fail(422, "该套餐已停售");
    const Json* option = device_uuid.empty() ? nullptr : Find(At(*plan, "devices"), "uuid", device_uuid);
    if (!device_uuid.empty() && !option) return Reply::Fail(422, "设备选项不存在");
    device_price = option ? Money(*option, "price") : 0;
    o.kind = "new";
    // Records what Apply needs after payment, which may come much later. The number of devices is
    // fixed now, from the option or else from the plan.
    o.effect = Json{{"type", "new"},
                    {"plan", plan_uuid},
                    {"months", months},
                    {"cycle", S(*cycle, "name")},
                    {"devices", option ? I(*option, "devices") : I(*plan, "device_limit")}};
  } else {
    Json* svc = ServiceByUUID(a, service_uuid);
    if (!svc) return Reply::Fail(404, "服务不存在");
    // A renewal keeps the plan; changing it is the job of the upgrade action in ServiceOrder.
    if (S(*svc, "plan_uuid") != plan_uuid) return Reply::Fail(422, "只能续费当前套餐");
    if (I(*svc, "renew_blocked") == 1) return Reply::Fail(422, "设备数不限制的套餐不再续费");
    if (I(*plan, "allow_renew", 1) == 0) return Reply::Fail(422, "该套餐不支持续费");
    // The price follows the device count the service already has, and a device option in the body
    // is not used. When the plan lists no such count, nothing is added.
    if (const Json* opt = OptionFor(*plan, I(*svc, "device_limit"))) device_price = Money(*opt, "price");
    o.kind = "renew";
    o.effect = Json{{"type", "renew"}, {"service", service_uuid}, {"months", months}};
  }
  int64_t list = Money(*cycle, "price") + months * device_price;
  if (!Trim(coupon).empty()) {
    std::string err, canonical;
    auto d = CouponDiscount(data_.value("coupons", Json::array()), coupon, *plan, months, list, c.now, err,
                            canonical);
    if (!d) return Reply::Fail(422, err);
    o.discount = *d;
    o.coupon_code = canonical;
  }
  // Can't fall below 0, because the discount is limited to the list amount.
  o.amount = list - o.discount;
  return Payable(a, std::move(o), c.body, c.now);
}

Reply Store::Payable(Account& a, Order o, const Json& body, int64_t now) {
  // The common end of every purchase: splits the amount between balance and payment method, adds
  // the fee, numbers the order and stores it. The caller has to set the kind, the names, the
  // amount in cents and the effect; the amount must not be negative.
  std::string pay;
  bool use = false;
  if (!Text(body, "payment_uuid", pay) || !Flag(body, "use_balance", use)) return BadBody();
  const Json* m = Method(pay);
  // A named method has to exist even when the balance would cover the whole amount.
  if (!pay.empty() && !m) return Reply::Fail(422, "付款方式不存在");
  o.email = a.email;
  // The balance covers as much as it can: an amount of 3000 with a balance of 1200 uses 1200 and
  // leaves 1800. A negative balance contributes nothing.
  o.balance_used = use ? std::clamp<int64_t>(a.balance, 0, o.amount) : 0;
  int64_t rest = o.amount - o.balance_used;
  if (rest > 0 && !m) return Reply::Fail(422, "请选择付款方式");
  if (rest > 0) {
    // The fee is worked out on the part that goes through the method, not on the full amount, and
    // is kept apart from o.amount.
    o.fee = FeeCents(rest, S(*m, "fee_type"), CentsOf(At(*m, "fee_value")).value_or(0));
    o.payment_uuid = pay;
    o.payment_name = S(*m, "name");
    o.qr = m->value("qr", false);
  } else {
    o.payment_name = "余额支付";
  }
  o.created = now;
  // Needed before the wallet entry, whose remark names the order.
  o.no = NewOrderNo(now);
  // Taken off when the order is made, not when it is paid, so the same money can't be used for a
  // second order. Close gives it back.
  if (o.balance_used > 0) AddEntry(a, -o.balance_used, "payment", "订单 " + o.no, now);
  // A script prepared for "next" goes to the first order that gets this far; the exchange empties
  // it, so the order after that runs normally. Requests refused above don't use it up.
  if (!next_script_.empty()) o.script = std::exchange(next_script_, {});
  // Nothing left to pay, by balance or because the price is 0: the order is paid on the spot and
  // its effect carried out before the reply.
  if (rest == 0) {
    o.status = "paid";
    o.paid = now;
    Apply(o, now);
  }
  std::string no = o.no;
  // Stored after Apply, so the map holds the final status.
  Order& stored = orders_[no] = std::move(o);
  return Reply::Ok(OrderJson(stored));
}

// The payment page's address is put together from origin_ each time and not stored in the order.
Json Store::OrderJson(const Order& o) const {
  std::string url = origin_ + "/pay/" + o.no;
  // "amount" already has the discount taken off. What remains to pay is amount minus balance plus
  // fee: 3000 - 1200 + 18 = 1818.
  return Json{{"out_trade_no", o.no},
              {"plan_name", o.plan_name},
              {"cycle_name", o.cycle_name},
              {"amount", YuanText(o.amount)},
              {"balance_amount", YuanText(o.balance_used)},
              {"pay_amount", YuanText(o.amount - o.balance_used + o.fee)},
              {"fee_amount", YuanText(o.fee)},
              {"discount_amount", YuanText(o.discount)},
              {"payment_name", o.payment_name},
              {"status", o.status},
              {"pay_url", url},
              {"qr_code", o.qr ? url : std::string()}};
}

const Store::Order* Store::FindOrder(const std::string& no) const {
  auto it = orders_.find(no);
  return it == orders_.end() ? nullptr : &it->second;
}

bool Store::PayOrder(const std::string& no, int64_t now) {
  auto it = orders_.find(no);
  // Only a pending order can be paid, so its effect isn't carried out again by a second call.
  // Unknown, paid and closed orders give false.
  if (it == orders_.end() || it->second.status != "pending") return false;
  it->second.status = "paid";
  it->second.paid = now;
  Apply(it->second, now);
  return true;
}

// Sets the statuses that GetOrder will report one by one. A new script replaces the old one, and
// an empty one brings back the real status.
bool Store::ScriptOrder(const std::string& no, std::deque<std::string> statuses) {
  // There is no order to attach it to yet, so it waits in next_script_ for Payable.
  if (no == "next") {
    next_script_ = std::move(statuses);
    return true;
  }
  auto it = orders_.find(no);
  if (it == orders_.end()) return false;
  it->second.script = std::move(statuses);
  return true;
}

// Covers the orders of all accounts, newest first, and therefore adds the owner's email to each.
Json Store::OrdersForDev() const {
  std::vector<const Order*> all;
  for (const auto& [no, o] : orders_) all.push_back(&o);
  std::stable_sort(all.begin(), all.end(), [](auto* x, auto* y) { return x->created > y->created; });
  Json list = Json::array();
  for (const Order* o : all) {
    Json j = OrderJson(*o);
    j["email"] = o->email;
    j["kind"] = o->kind;
    list.push_back(std::move(j));
  }
  return list;
}

void Store::Close(Order& o, const std::string& status, int64_t now) {
  // Sets the status without looking at the old one. The part paid from the balance is returned on
  // each call, so callers must make sure that the status really changes. An effect that was
  // already applied stays.
  o.status = status;
  auto it = accounts_.find(o.email);
  if (o.balance_used > 0 && it != accounts_.end())
    AddEntry(it->second, o.balance_used, "payment_void", "订单 " + o.no + " 已退回", now);
}

// Carries out what was bought. It doesn't look at the status, so each caller marks the order paid
// first and calls this once. An order without an effect or without an account changes nothing.
void Store::Apply(Order& o, int64_t now) {
  auto acc = accounts_.find(o.email);
  if (acc == accounts_.end()) return;
  Account& a = acc->second;
  const Json& e = o.effect;
  std::string type = S(e, "type");
  if (type == "recharge") {
    AddEntry(a, o.amount, "recharge", "", now);
  } else if (type == "new") {
    const Json* plan = Plan(S(e, "plan"));
    if (!plan) return;
    // The new id is one above the highest of all accounts and at least 1001, so ids are unique
    // across accounts and the uuid made from them is too.
    int64_t id = 1000;
    for (const auto& [mail, other] : accounts_)
      for (const auto& svc : other.services) id = std::max(id, I(svc, "id"));
    ++id;
    // Every month counts as 30 days, so a year of 12 months runs 360 days.
    int64_t months = I(e, "months");
    bool reset = I(*plan, "reset_monthly") == 1;
    int64_t devices = I(e, "devices");
    Json svc;
    svc["id"] = id;
    svc["uuid"] = ServiceUUID(id);
    svc["service_name"] = S(*plan, "name") + "（" + S(e, "cycle") + "）";
    svc["status"] = "active";
    svc["plan_uuid"] = S(*plan, "uuid");
    svc["expired_at"] = Rfc3339(now + months * 30 * kDay);
    svc["bandwidth_mbps"] = CentsOf(At(*plan, "bandwidth_mbps")).value_or(0) / 100;
    svc["device_limit"] = devices;
    svc["reset_monthly"] = reset ? 1 : 0;
    svc["traffic_used"] = 0;
    // CentsOf gives hundredths. A plan of 1.5 GB reads as 150, and 150 * 2^30 / 100 makes
    // 1610612736 bytes; multiplying before dividing keeps the fraction.
    svc["traffic_total"] = CentsOf(At(*plan, "traffic_gb")).value_or(0) * kGiB / 100;
    svc["next_reset_at"] = reset ? Json(Rfc3339(now + 30 * kDay)) : Json();
    svc["early_reset"] = reset ? 1 : 0;
    // A count of 0 or less means unlimited devices, and CreateOrder refuses to renew such a
    // service.
    svc["renew_blocked"] = devices <= 0 ? 1 : 0;
    a.services.push_back(std::move(svc));
  } else if (Json* svc = ServiceByUUID(a, S(e, "service"))) {
    if (type == "renew") {
      // A renewal adds to the time that is left: with 5 days left, one month ends in 35 days. A
      // service that has run out starts again from now and becomes active.
      int64_t from = std::max(T(*svc, "expired_at").value_or(now), now);
      (*svc)["expired_at"] = Rfc3339(from + I(e, "months") * 30 * kDay);
      (*svc)["status"] = "active";
      // Fills in the reset time only when there is none; an existing one keeps its rhythm.
      if (I(*svc, "reset_monthly") == 1 && !T(*svc, "next_reset_at"))
        (*svc)["next_reset_at"] = Rfc3339(now + 30 * kDay);
    } else if (type == "early_reset") {
      (*svc)["traffic_used"] = 0;
    } else if (type == "devices") {
      (*svc)["device_limit"] = I(e, "devices");
    } else if (type == "upgrade") {
      // The service moves to the plan but keeps its id, uuid and used traffic. The 30 days added
      // at the end are the extra month that ServiceOrder charges in the price.
      const Json* plan = Plan(S(e, "plan"));
      if (!plan) return;
      std::string name = S(*svc, "service_name");
      // The part in full-width brackets is the cycle, as written for new services, and is kept:
      // "A（月付）" upgraded to plan B becomes "B（月付）".
      auto paren = name.find("（");
      (*svc)["service_name"] = S(*plan, "name") + (paren == std::string::npos ? "" : name.substr(paren));
      (*svc)["plan_uuid"] = S(*plan, "uuid");
      (*svc)["device_limit"] = I(e, "devices");
      (*svc)["bandwidth_mbps"] = CentsOf(At(*plan, "bandwidth_mbps")).value_or(0) / 100;
      (*svc)["traffic_total"] = CentsOf(At(*plan, "traffic_gb")).value_or(0) * kGiB / 100;
      (*svc)["expired_at"] = Rfc3339(T(*svc, "expired_at").value_or(now) + 30 * kDay);
    }
  }
  // A separate test, because effects on lines name no service and pass through the chain above
  // without a change.
  if (type == "vas_new") {
    std::string sid = std::to_string(I(e, "sid"));
    // A reference, not a copy: the stock lowered further down has to stay lowered, and is saved
    // with the state.
    Json& shop = data_["vas"][sid];
    std::string prefix = S(shop, "ip_prefix");
    // Looks for the highest last number in use under this prefix in all accounts. Starting from
    // 99, the first new line gets 100.
    int64_t octet = 99;
    for (const auto& [mail, other] : accounts_)
      for (const auto& l : other.lines) {
        std::string ip = S(l, "name");
        if (!prefix.empty() && ip.starts_with(prefix)) octet = std::max<int64_t>(octet, std::atoll(ip.c_str() + prefix.size()));
      }
    for (const auto& want : At(e, "lines")) {
      for (auto& p : shop["products"]) {
        if (S(p, "sku") != S(want, "sku")) continue;
        int64_t q = I(want, "quantity");
        // One line for each piece bought, each with its own id and the next number, which the
        // remainder keeps between 0 and 254.
        for (int64_t k = 0; k < q; ++k) {
          // The city comes from the product's attributes, else from its region.
          std::string city = Trim(S(p.value("attrs", Json::object()), "city"));
          if (city.empty()) city = Trim(S(p, "region"));
          std::string attr = S(p.value("attrs", Json::object()), "ip_attr");
          a.lines.push_back(Json{{"id", ++next_id_},
                                 {"service_id", I(e, "sid")},
                                 {"name", prefix + std::to_string(++octet % 255)},
                                 {"iso_code", Upper(S(p, "country_code"))},
                                 {"city", city},
                                 {"product_name", S(p, "name") + (attr.empty() ? "" : " " + attr)},
                                 {"bandwidth", std::atoll(S(want, "bandwidth").c_str())},
                                 {"sku", S(p, "sku")},
                                 {"expires_at", Rfc3339(now + std::max<int64_t>(I(p, "duration_days"), 30) * kDay)}});
        }
        // Stock falls on payment and not on ordering, and stops at 0. Products without a whole
        // number here have no counted stock.
        if (p.contains("stock") && p["stock"].is_number_integer())
          p["stock"] = std::max<int64_t>(0, I(p, "stock") - q);
      }
    }
  } else if (type == "vas_renew" || type == "vas_upgrade") {
    for (auto& l : a.lines) {
      // Both the line and its shop have to match the effect.
      if (I(l, "id") != I(e, "item") || I(l, "service_id") != I(e, "sid")) continue;
      if (type == "vas_renew") {
        // As for services: time that is left is kept, and an expired line starts from now. An
        // upgrade changes the bandwidth and leaves the expiry alone.
        int64_t from = std::max(T(l, "expires_at").value_or(now), now);
        l["expires_at"] = Rfc3339(from + I(e, "days") * kDay);
      } else {
        l["bandwidth"] = I(e, "bandwidth");
      }
    }
  }
}

Reply Store::ListOrders(const Call& c, Session* s) {
  // Reads a number from the query: missing or empty gives def, anything but digits gives none.
  // Nine digits at most keep stoll from throwing and the product of page and size well inside 64
  // bits.
  auto num = [&](const char* k, int64_t def) -> std::optional<int64_t> {
    auto it = c.query.find(k);
    if (it == c.query.end() || it->second.empty()) return def;
    if (it->second.size() > 9 || it->second.find_first_not_of("0123456789") != std::string::npos)
      return std::nullopt;
    return std::stoll(it->second);
  };
  auto page = num("page", 1), size = num("page_size", 20);
  if (!page || !size || *page < 1 || *size < 1 || *size > 100) return Reply::Fail(400, "分页参数不正确");
  std::vector<const Order*> mine;
  for (const auto& [no, o] : orders_)
    if (o.email == s->email) mine.push_back(&o);
  std::stable_sort(mine.begin(), mine.end(), [](auto* x, auto* y) {
    // Newest first. Orders of the same second are set apart by their number, so pages don't
    // overlap.
    return x->created != y->created ? x->created > y->created : x->no > y->no;
  });
  Json items = Json::array();
  // Page 3 with size 20 starts at index 40. A page behind the end gives an empty list while the
  // total stays right.
  for (size_t i = static_cast<size_t>((*page - 1) * *size); i < mine.size() && items.size() < static_cast<size_t>(*size); ++i) {
    const Order& o = *mine[i];
    items.push_back(Json{{"out_trade_no", o.no},
                         {"kind", o.kind},
                         {"plan_name", o.plan_name},
                         {"cycle_name", o.cycle_name},
                         {"cycle_days", o.cycle_days},
                         {"cycle_unit", o.cycle_unit},
                         {"amount", YuanText(o.amount)},
                         {"balance_amount", YuanText(o.balance_used)},
                         {"fee_amount", YuanText(o.fee)},
                         {"coupon_code", o.coupon_code},
                         {"discount_amount", YuanText(o.discount)},
                         {"payment_name", o.payment_name},
                         {"status", o.status},
                         {"created_at", Rfc3339(o.created)},
                         {"paid_at", o.paid ? Json(Rfc3339(o.paid)) : Json()}});
  }
  return Reply::Ok(Json{{"items", items}, {"meta", {{"total", mine.size()}, {"page", *page}, {"page_size", *size}}}});
}

Reply Store::GetOrder(const Call& c, Session* s) {
  auto it = orders_.find(c.seg[2]);
  // Another account's order looks the same as one that doesn't exist.
  if (it == orders_.end() || it->second.email != s->email) return Reply::Fail(404, "订单不存在");
  Order& o = it->second;
  // Without a script the stored status is shown and the query changes nothing.
  if (o.script.empty()) return Reply::Ok(OrderJson(o));
  // Each query uses up one scripted status. With "pending" and then "paid", the first query shows
  // a waiting order and the second one pays it.
  std::string st = o.script.front();
  o.script.pop_front();
  // A scripted payment has real results: the purchase is carried out, but only for an order that
  // is still pending.
  if (st == "paid" && o.status == "pending") {
    o.status = "paid";
    o.paid = c.now;
    Apply(o, c.now);
  } else if ((st == "closed" || st == "refunded") && o.status != st) {
    // The status test before this keeps a repeated "closed" from returning the balance a second
    // time.
    Close(o, st, c.now);
  }
  Json j = OrderJson(o);
  // The reply shows the scripted status even where the order itself didn't take it, so clients can
  // be shown sequences that wouldn't happen otherwise.
  j["status"] = st;
  return Reply::Ok(std::move(j));
}

Reply Store::MyServices(const Call&, Session* s) {
  Json list = Json::array();
  for (const auto& svc : AccountOf(*s)->services) list.push_back(MyServiceRecord(svc));
  return Reply::Ok(std::move(list));
}

Reply Store::ServiceOrder(const Call& c, Session* s) {
  // Serves three routes that differ in their last segment: resetting traffic early, adding devices
  // and changing the plan. Each branch checks its own conditions and sets the amount and the
  // effect; payment is shared.
  if (!c.body.is_object()) return BadBody();
  std::string plan_uuid, device_uuid, pay;
  bool use = false;
  if (!Text(c.body, "plan_uuid", plan_uuid) || !Text(c.body, "device_uuid", device_uuid) ||
      !Text(c.body, "payment_uuid", pay) || !Flag(c.body, "use_balance", use))
    return BadBody();
  Account& a = *AccountOf(*s);
  Json* svc = ServiceByUUID(a, c.seg[2]);
  if (!svc) return Reply::Fail(404, "服务不存在");
  const Json* plan = Plan(S(*svc, "plan_uuid"));
  if (!plan) return Reply::Fail(422, "当前套餐不支持该操作");
  // The route table lets only three words through, so the last branch needs no test for "upgrade".
  const std::string& action = c.seg[3];
  int64_t remain = RemainDays(T(*svc, "expired_at").value_or(0), c.now);
  // 0 or less stands for unlimited devices throughout this method.
  int64_t count = I(*svc, "device_limit");
  Order o;
  o.plan_name = S(*plan, "name");
  if (action == "early-reset") {
    if (!Usable(*svc) || remain == 0) return Reply::Fail(422, "服务已到期，请先续费");
    Json extra = data_.value("plan_service", Json::object()).value(S(*plan, "uuid"), Json::object());
    int64_t price = Money(extra, "early_reset_price");
    // Needs a monthly reset, the service's own permission and a price above 0; without a price in
    // the plan's settings the action isn't offered.
    if (I(*svc, "reset_monthly") != 1 || I(*svc, "early_reset") != 1 || price <= 0)
      return Reply::Fail(422, "当前套餐不支持提前重置流量");
    o.kind = "early_reset";
    o.cycle_name = "提前重置流量";
    o.amount = price;
    o.effect = Json{{"type", "early_reset"}, {"service", S(*svc, "uuid")}};
  } else if (action == "devices") {
    if (count <= 0) return Reply::Fail(422, "当前不限制设备数");
    if (remain == 0) return Reply::Fail(422, "服务已到期，请先续费");
    // The current option is needed for its price, as only the difference is charged.
    const Json* cur = OptionFor(*plan, count);
    if (!cur) return Reply::Fail(422, "当前设备数已不在售");
    if (device_uuid.empty()) return Reply::Fail(422, "请选择设备数量");
    const Json* chosen = Find(At(*plan, "devices"), "uuid", device_uuid);
    if (!chosen) return Reply::Fail(422, "设备选项不存在");
    int64_t n = I(*chosen, "devices");
    // More devices or unlimited ones; the same number or fewer is refused.
    if (!(n <= 0 || n > count)) return Reply::Fail(422, "只能增加设备数");
    int64_t d = Money(*chosen, "price") - Money(*cur, "price");
    if (d <= 0) return Reply::Fail(422, "该设备数没有加价");
    o.kind = "devices";
    o.cycle_name = n > 0 ? std::to_string(n) + " 台设备" : "不限设备数";
    // d is the difference per month, charged for the days that are left. The expiry doesn't
    // change.
    o.amount = ProrateCents(d, remain);
    o.effect = Json{{"type", "devices"}, {"service", S(*svc, "uuid")}, {"devices", n}};
  } else {
    if (plan_uuid.empty()) return Reply::Fail(422, "请选择目标套餐");
    // The target has to be on the current plan's list of upgrades and also exist as a plan.
    const Json* entry = Find(At(*plan, "upgrade_targets"), "uuid", plan_uuid);
    const Json* target = Plan(plan_uuid);
    if (!entry || !target) return Reply::Fail(422, "不能升级到该套餐");
    int64_t min_months = I(*entry, "min_remain_days");
    // The member counts months despite its name: a value of 2 asks for 60 days left.
    if (min_months > 0 && remain < min_months * 30)
      return Reply::Fail(422, "需剩余至少 " + std::to_string(min_months) + " 个月，当前剩余 " +
                                  std::to_string(remain) + " 天");
    if (remain == 0) return Reply::Fail(422, "服务已到期，请先续费");
    // The chosen option: the one named, else the first the upgrade allows, else the plan's own count.
    const Json& options = At(*target, "devices");
    // Used when the target plan has no options: its own device limit at no extra price.
    Json chosen{{"devices", I(*target, "device_limit")}, {"price", 0}};
    if (!device_uuid.empty()) {
      const Json* opt = Find(options, "uuid", device_uuid);
      if (!opt) return Reply::Fail(422, "设备选项不存在");
      chosen = *opt;
    } else if (options.is_array() && !options.empty()) {
      bool picked = false;
      for (const auto& opt : options) {
        int64_t n = I(opt, "devices");
        // The first option in list order that doesn't take devices away: the same number, or for a
        // limited service a larger or unlimited one. An unlimited service fits only an option with
        // the same value.
        if (n == count || (count > 0 && (n <= 0 || n > count))) {
          chosen = opt;
          picked = true;
          break;
        }
      }
      if (!picked) return Reply::Fail(422, "目标套餐的设备数不能少于当前套餐");
    }
    // Capacity of the target: unlimited when its limit or any option is.
    bool unlimited = I(*target, "device_limit") <= 0;
    int64_t capacity = I(*target, "device_limit");
    // With options the largest of them decides: a plan limit of 3 with options 3, 5 and 10 gives
    // 10, so a service with 8 devices may move there.
    if (!unlimited && options.is_array() && !options.empty()) {
      capacity = 0;
      for (const auto& opt : options) {
        if (I(opt, "devices") <= 0) unlimited = true;
        capacity = std::max(capacity, I(opt, "devices"));
      }
    }
    // A service with unlimited devices can only go to a target that is unlimited too.
    if (!unlimited && (count <= 0 || capacity < count)) return Reply::Fail(422, "目标套餐的设备数不能少于当前套餐");
    // Both plans are compared by their monthly price, whatever cycle the service was bought with.
    const Json* cm = MonthlyCycle(*plan);
    const Json* tm = MonthlyCycle(*target);
    if (!cm || Money(*cm, "price") <= 0) return Reply::Fail(422, "当前套餐没有月付价格");
    if (!tm || Money(*tm, "price") <= 0) return Reply::Fail(422, "目标套餐没有月付价格");
    // At least 1, because both numbers are used in a divisor below.
    int64_t tmonths = std::max<int64_t>(1, I(*tm, "days")), cmonths = std::max<int64_t>(1, I(*cm, "days"));
    int64_t month = Money(*tm, "price");
    // The difference in value of the days left. With 15 days, a target of 6000 and a current price
    // of 3000 a month this is 3000 - 1500 = 1500; the new month of 6000 comes on top and makes
    // 7500.
    int64_t gap = RoundDiv(remain * month, tmonths * 30) - RoundDiv(remain * Money(*cm, "price"), cmonths * 30);
    if (gap + month <= 0) return Reply::Fail(422, "升级差价必须大于 0");
    int64_t n = I(chosen, "devices");
    // An option named in the body hasn't been compared with the current count yet, so this is done
    // here.
    if (count > 0 && !(n == count || n <= 0 || n > count)) return Reply::Fail(422, "只能增加设备数");
    const Json* cur = OptionFor(*plan, count);
    // The difference between the options for the days left and, when the count changes, the new
    // option's price for the added month. A count the current plan doesn't list is valued at 0.
    int64_t devices = ProrateCents(Money(chosen, "price") - (cur ? Money(*cur, "price") : 0), remain) +
                      (n != count ? tmonths * Money(chosen, "price") : 0);
    o.kind = "upgrade";
    o.cycle_name = "升级到 " + S(*target, "name");
    o.amount = gap + month + devices;
    if (o.amount <= 0) return Reply::Fail(422, "升级差价必须大于 0");
    o.effect = Json{{"type", "upgrade"}, {"service", S(*svc, "uuid")}, {"plan", plan_uuid}, {"devices", n}};
  }
  return Payable(a, std::move(o), c.body, c.now);
}

// ---------------------------------------------------------------------------------------------
// Value-added services

Reply Store::VasProducts(const Call& c, Session*) {
  // value() returns a copy, which the reference keeps alive until the end of the method.
  const Json& vas = data_.value("vas", Json::object());
  // Has to come before the lookup: operator[] on a const object requires the key to exist.
  if (!vas.contains(c.seg[2])) return Reply::Fail(404, "增值服务不存在");
  const Json& shop = vas[c.seg[2]];
  return Reply::Ok(Json{{"products", shop.value("products", Json::array())},
                        {"options", shop.value("options", Json::object())}});
}

Reply Store::VasOrder(const Call& c, Session* s) {
  if (!c.body.is_object()) return BadBody();
  const Json& vas = data_.value("vas", Json::object());
  if (!vas.contains(c.seg[2])) return Reply::Fail(404, "增值服务不存在");
  const Json& shop = vas[c.seg[2]];
  auto lines = c.body.find("lines");
  // Every line is checked before anything is stored, so one bad line refuses the whole order.
  if (lines == c.body.end() || !lines->is_array()) return BadBody();
  if (lines->empty()) return Reply::Fail(422, "请先选择要购买的线路");
  // The bandwidth steps of the shop, with their monthly surcharge. This copy lives as long as the
  // method, so the pointers Find returns into it hold.
  const Json& tiers = shop.value("options", Json::object()).value("bandwidth", Json::array());
  int64_t total = 0, count = 0;
  std::vector<int64_t> durations;
  Json wanted = Json::array();
  for (const auto& line : *lines) {
    if (!line.is_object()) return BadBody();
    std::string sku;
    if (!Text(line, "sku", sku)) return BadBody();
    auto qit = line.find("quantity");
    if (qit == line.end() || !qit->is_number_integer()) return BadBody();
    int64_t q = qit->get<int64_t>();
    std::string bw;
    if (auto opt = line.find("options"); opt != line.end() && !opt->is_null()) {
      if (!opt->is_object() || !Text(*opt, "bandwidth", bw)) return BadBody();
    }
    const Json* p = Find(At(shop, "products"), "sku", sku);
    if (!p) return Reply::Fail(422, "商品不存在：" + sku);
    std::string name = S(*p, "name");
    if (q < 1) return Reply::Fail(422, "购买数量不正确");
    // Stock counts only as a whole number; otherwise the limit per order alone applies.
    bool has_stock = p->contains("stock") && (*p)["stock"].is_number_integer();
    // A product without "max_quantity" reads as 0 and is reported as sold out.
    int64_t most = I(*p, "max_quantity");
    if (has_stock) most = std::min(most, I(*p, "stock"));
    if (!p->value("available", false) || most <= 0) return Reply::Fail(422, name + " 已售罄");
    if (q > most) return Reply::Fail(422, name + " 库存不足，最多可购买 " + std::to_string(most) + " 个");
    const Json& allowed = p->value("options", Json::object()).value("bandwidth", Json::array());
    // An empty list of allowed values puts no limit on the choice.
    if (!bw.empty() && !allowed.empty() && std::find(allowed.begin(), allowed.end(), Json(bw)) == allowed.end())
      return Reply::Fail(422, name + " 不支持所选带宽");
    // Without a choice the product's first allowed value is taken, else the shop's first step,
    // else none.
    if (bw.empty()) bw = !allowed.empty() ? allowed[0].get<std::string>() : tiers.empty() ? "" : S(tiers[0], "value");
    int64_t unit = I(*p, "price_cents");
    // The surcharge is added to the price of one piece, for the product's own duration. With a
    // price of 3000 and 600 a month for 30 days, two pieces cost 2 * 3600 = 7200.
    if (const Json* tier = Find(tiers, "value", bw)) unit += SurchargeCents(I(*tier, "monthly_cents"), I(*p, "duration_days"));
    total += q * unit;
    count += q;
    durations.push_back(I(*p, "duration_days"));
    wanted.push_back(Json{{"sku", sku}, {"quantity", q}, {"bandwidth", bw}});
  }
  // Sorted first because unique only drops neighbours. One value left means all lines run equally
  // long and the order can state a period; with several it gets a general text.
  std::sort(durations.begin(), durations.end());
  durations.erase(std::unique(durations.begin(), durations.end()), durations.end());
  Order o;
  o.kind = "vas";
  o.plan_name = "独享 IP × " + std::to_string(count);
  if (durations.size() == 1) {
    o.cycle_days = durations[0];
    o.cycle_unit = "day";
    o.cycle_name = durations[0] > 0 ? std::to_string(durations[0]) + " 天" : "不限期";
  } else {
    o.cycle_name = "多种时长";
  }
  o.amount = total;
  // The shop's key has to be a plain number, since Apply finds the shop again through the text of
  // sid.
  o.effect = Json{{"type", "vas_new"}, {"sid", std::stoll(c.seg[2])}, {"lines", wanted}};
  return Payable(*AccountOf(*s), std::move(o), c.body, c.now);
}

Json Store::OfferJson(const Account&, const Json& line, const std::string& action, int64_t now,
                      std::string* err) const {
  // Callers check that the shop exists; on a null the value() calls below would throw. The product
  // may have left the shop, and product is then null.
  const Json& shop = At(At(data_, "vas"), std::to_string(I(line, "service_id")));
  const Json* product = Find(At(shop, "products"), "sku", S(line, "sku"));
  const Json& tiers = shop.value("options", Json::object()).value("bandwidth", Json::array());
  const Json* cur = Find(tiers, "value", std::to_string(I(line, "bandwidth")));
  // What the line's present bandwidth costs per month; a value the shop no longer lists counts as
  // 0.
  int64_t cur_monthly = cur ? I(*cur, "monthly_cents") : 0;
  int64_t exp = T(line, "expires_at").value_or(now);
  Json choices = Json::array();
  Json out{{"action", action}, {"item_title", S(line, "product_name")}, {"hint", ""}, {"choices", nullptr}};
  if (action == "renew") {
    // The monthly price in cents for a line whose product is no longer listed.
    int64_t monthly = 4500;
    if (product) {
      int64_t d = I(*product, "duration_days");
      monthly = I(*product, "monthly_cents");
      // Works out a monthly price from the product's duration, rounded: 1000 for 7 days gives
      // (30000 + 3) / 7 = 4286.
      if (monthly <= 0 && d > 0) monthly = (I(*product, "price_cents") * 30 + d / 2) / d;
    }
    monthly += cur_monthly;
    int64_t from = std::max(exp, now);
    // Months times percent makes the price: 4500 a month for 3 months at 90 percent is 12150. The
    // bandwidth surcharge is part of the monthly price, so it is discounted as well.
    for (const auto& r : shop.value("renew", Json::array())) {
      int64_t days = I(r, "days");
      choices.push_back(Json{{"key", S(r, "key")},
                             {"label", std::to_string(days) + " 天"},
                             {"note", "续到 " + Slashed(DateText(from + days * kDay))},
                             {"amount", YuanText(RoundDiv(monthly * I(r, "months") * I(r, "percent"), 100))},
                             {"current", false}});
    }
    out["hint"] = "续费从当前到期时间顺延；已过期的线路从付款时起算。";
  } else if (action == "upgrade") {
    int64_t days = RemainDays(exp, now);
    // The present bandwidth comes first for display and is marked as current, which VasItemOrder
    // refuses as a choice.
    if (cur)
      choices.push_back(Json{{"key", S(*cur, "value")}, {"label", S(*cur, "label")}, {"note", "当前带宽"},
                             {"amount", "0.00"}, {"current", true}});
    const Json& allowed =
        product ? product->value("options", Json::object()).value("bandwidth", Json::array()) : Json::array();
    // An expired line has no days to charge for, so it gets no choices and a hint to renew first.
    if (days > 0)
      for (const auto& t : tiers) {
        // Only steps that cost more are offered, and only the difference for the remaining days is
        // charged.
        int64_t diff = I(t, "monthly_cents") - cur_monthly;
        if (diff <= 0) continue;
        if (!allowed.empty() && std::find(allowed.begin(), allowed.end(), Json(S(t, "value"))) == allowed.end())
          continue;
        choices.push_back(Json{{"key", S(t, "value")},
                               {"label", S(t, "label")},
                               {"note", "每月 +¥" + YuanText(diff)},
                               {"amount", YuanText(ProrateCents(diff, days))},
                               {"current", false}});
      }
    out["hint"] = days > 0 ? "按剩余 " + std::to_string(days) + " 天折算带宽差价，付款后立即生效，到期时间不变。"
                           : "线路已到期，请先续费后再升级带宽。";
  } else {
    *err = "不支持的操作";
    return nullptr;
  }
  // Replaces the null that held the place until the choices were known.
  out["choices"] = std::move(choices);
  return out;
}

namespace {
bool ParseId(const std::string& s, int64_t& out) {
  // Eighteen digits fit a signed 64-bit number, so stoll can't throw.
  if (s.empty() || s.size() > 18 || s.find_first_not_of("0123456789") != std::string::npos) return false;
  out = std::stoll(s);
  return true;
}
}  // namespace

Reply Store::VasOffers(const Call& c, Session* s) {
  int64_t sid = 0, item = 0;
  Account& a = *AccountOf(*s);
  // A segment that isn't a number is answered like a line that doesn't exist.
  if (!ParseId(c.seg[2], sid) || !ParseId(c.seg[4], item)) return Reply::Fail(404, "线路不存在");
  for (const auto& l : a.lines)
    if (I(l, "id") == item && I(l, "service_id") == sid && data_["vas"].contains(c.seg[2])) {
      // A missing action is passed on as an empty text, which OfferJson refuses as not supported.
      auto it = c.query.find("action");
      std::string err;
      Json offers = OfferJson(a, l, it == c.query.end() ? "" : it->second, c.now, &err);
      if (!err.empty()) return Reply::Fail(422, err);
      return Reply::Ok(std::move(offers));
    }
  return Reply::Fail(404, "线路不存在");
}

Reply Store::VasItemOrder(const Call& c, Session* s) {
  // Orders a renewal or an upgrade for one line. The client names the choice only; the price comes
  // from OfferJson, as in VasOffers.
  if (!c.body.is_object()) return BadBody();
  std::string action, choice, pay;
  bool use = false;
  if (!Text(c.body, "action", action) || !Text(c.body, "choice", choice) || !Text(c.body, "payment_uuid", pay) ||
      !Flag(c.body, "use_balance", use))
    return BadBody();
  int64_t sid = 0, item = 0;
  Account& a = *AccountOf(*s);
  if (!ParseId(c.seg[2], sid) || !ParseId(c.seg[4], item)) return Reply::Fail(404, "线路不存在");
  const Json* line = nullptr;
  for (const auto& l : a.lines)
    if (I(l, "id") == item && I(l, "service_id") == sid && data_["vas"].contains(c.seg[2])) line = &l;
  if (!line) return Reply::Fail(404, "线路不存在");
  std::string err;
  // Calculated anew at this moment, so the days left and the price may differ from an offer
  // fetched earlier.
  Json offers = OfferJson(a, *line, action, c.now, &err);
  if (!err.empty()) return Reply::Fail(422, err);
  // Points into offers, which therefore has to stay unchanged until the order is filled in.
  const Json* picked = nullptr;
  for (const auto& ch : offers["choices"])
    if (S(ch, "key") == choice && !ch.value("current", false)) picked = &ch;
  if (!picked) return Reply::Fail(422, action == "renew" ? "请选择续费时长" : "请选择新带宽");
  Order o;
  o.kind = action == "renew" ? "vas_renew" : "vas_upgrade";
  o.plan_name = action == "renew" ? "续费独享 IP" : "升级带宽";
  o.cycle_name = S(*picked, "label");
  // The offer carries its price as text, so it is turned back into cents.
  o.amount = ParseYuan(S(*picked, "amount")).value_or(0);
  if (action == "renew") {
    // Reads the digits at the start of the label: "30 天" gives 30. The labels made in OfferJson
    // have to keep beginning with the number.
    o.cycle_days = std::atoll(S(*picked, "label").c_str());
    o.cycle_unit = "day";
    o.effect = Json{{"type", "vas_renew"}, {"sid", sid}, {"item", item}, {"days", o.cycle_days}};
  } else {
    // The key of an upgrade choice is the bandwidth itself as text.
    o.effect = Json{{"type", "vas_upgrade"}, {"sid", sid}, {"item", item}, {"bandwidth", std::atoll(choice.c_str())}};
  }
  return Payable(a, std::move(o), c.body, c.now);
}

// ---------------------------------------------------------------------------------------------
// Boards, app data, chat

Json Store::NodeStats(int64_t now) const { return NodeStatsAt(data_.value("monitor", Json::array()), now); }

// Makes up a plausible board from the region states in the demo data. Hashes stand in for chance,
// so the same time gives the same document and nothing has to be stored.
Json Store::UnlockDoc(int64_t now) const {
  const Json& u = data_.value("unlock", Json::object());
  // Rounded down to ten minutes; calls within that span get the same result.
  int64_t ts = now - now % 600;
  // The number of the first of 24 hours, the last being the current one. The hash uses this
  // absolute number, so an hour keeps its value as the window moves on.
  int64_t first_hour = ts / 3600 - 23;
  Json regions = Json::array();
  for (const auto& r : u.value("regions", Json::array())) {
    std::string key = S(r, "key");
    const Json& states = r.value("cells", Json::object());
    const Json& texts = r.value("texts", Json::object());
    // The first hours of the window without data: 6 covered hours give 18, and the indexes 0 to 17
    // are marked "-".
    int64_t covered_from = 24 - r.value("covered_hours", int64_t{24});
    Json cells = Json::array();
    int64_t ok = 0, no = 0;
    for (const auto& svc : u.value("services", Json::array())) {
      std::string id = S(svc, "id");
      // A service without a state for this region is left out and isn't part of the total.
      if (!states.contains(id)) continue;
      std::string state = S(states, id.c_str());
      ok += state == "ok";
      no += state == "no";
      Json cell{{"id", id},      {"name", S(svc, "name")},          {"category", S(svc, "category")},
                {"state", state}, {"text", S(texts, id.c_str())}, {"region", key}};
      if (state != "none") {
        std::string hours;
        int64_t probes = 0, fail = 0;
        for (int64_t i = 0; i < 24; ++i) {
          // A number from 0 to 99 for this region, service and hour. The limits below are
          // percentages: with state "ok" about 3 hours in 100 come out as "r".
          uint64_t hv = HashOf(key + "|" + id + "|" + std::to_string(first_hour + i)) % 100;
          char code;
          if (i < covered_from) code = '-';
          else if (state == "ok") code = hv < 3 ? 'r' : 'g';
          else if (state == "partial") code = hv < 35 ? 'r' : 'g';
          else if (state == "no") code = hv < 6 ? 'g' : 'r';
          else if (state == "unsure") code = hv < 15 ? 'g' : 'u';
          else code = hv < 30 ? 'r' : hv < 45 ? 'u' : 'g';
          hours.push_back(code);
          // Twelve probes for each covered hour.
          if (code != '-') probes += 12;
          // In an "r" hour all twelve fail when the state is "no", otherwise one to five of them,
          // taken from the same hash.
          if (code == 'r') fail += state == "no" ? 12 : 1 + static_cast<int64_t>(hv % 5);
        }
        Json avail;
        // A percentage with one decimal: 7 failures in 288 probes give 975.7, rounded to 976 and
        // shown as 97.6. The member is left out for "unsure" and when nothing was probed, which
        // also avoids dividing by 0.
        if (state != "unsure" && probes > 0)
          avail["rate"] = std::round(static_cast<double>(probes - fail) * 1000 / static_cast<double>(probes)) / 10;
        avail["probes"] = probes;
        avail["fail"] = fail;
        avail["hours"] = hours;
        avail["covered_hours"] = 24 - covered_from;
        if (S(svc, "category") == "ai")
          avail["browser"] = Json{{"status", state == "ok" ? "ok" : "fail"}, {"at", ts - 1800}};
        cell["avail"] = std::move(avail);
      }
      if (svc.value("shots", false) && (state == "ok" || state == "partial" || state == "no")) {
        Json latest = Json::array();
        for (int n = 0; n < 2; ++n) {
          // With "partial" the newer picture is good and the older one failed; with "ok" and "no"
          // both are alike.
          bool good = state == "ok" || (state == "partial" && n == 0);
          std::string status = good ? "ok" : "fail";
          latest.push_back(Json{{"id", key + "-" + id + "-" + std::to_string(n)},
                                {"at", ts - 900 - n * 3600},
                                {"status", status},
                                {"text", good ? "已解锁" : (S(texts, id.c_str()).empty() ? "检测到代理" : S(texts, id.c_str()))},
                                {"image", "shots/" + key + "-" + id + "-" + std::to_string(n) + "-" + status + ".png"}});
        }
        cell["shots"] = Json{{"mode", "auto"}, {"list", Json::array({"首页", "播放页"})}, {"latest", latest}};
      }
      cells.push_back(std::move(cell));
    }
    regions.push_back(Json{{"key", key},
                           {"code", S(r, "code")},
                           {"country", S(r, "country")},
                           {"name", S(r, "name")},
                           {"count", {{"ok", ok}, {"no", no}, {"total", cells.size()}}},
                           {"cells", cells}});
  }
  return Json{{"ts", ts}, {"regions", regions}, {"display", u.value("display", Json::object())}};
}

// The data for the client's app: traffic, nodes and dedicated lines of the session's service and
// account. Problems come back as an "error" member in the document, not as an exception.
Json Store::AppData(const Session& s, int64_t now) {
  Account* a = AccountOf(s);
  if (!a) return Json{{"error", "账户不存在"}};
  Json* svc = ServiceByID(*a, s.service_id);
  if (!svc) return Json{{"error", "未选择服务"}};
  auto address = [&](size_t k) {
    // Hands out the ports in turn: with three ports, k = 4 uses the second. Without ports every
    // address is the fixed one on port 1.
    return ports_.empty() ? std::string("127.0.0.1:1") : "127.0.0.1:" + std::to_string(ports_[k % ports_.size()]);
  };
  int64_t used = I(*svc, "traffic_used");
  // An eighth counts as upload and the rest as download. Subtracting keeps the sum equal to the
  // used traffic in spite of the rounding.
  Json user{{"u", used / 8}, {"d", used - used / 8}, {"transfer_enable", I(*svc, "traffic_total")},
            {"expired_at", T(*svc, "expired_at").value_or(0)}};
  std::string group =
      S(data_.value("plan_service", Json::object()).value(S(*svc, "plan_uuid"), Json::object()), "node_group");
  // Plans without a group of their own get the nodes of "std".
  if (group.empty()) group = "std";
  Json servers = Json::object();
  size_t k = 0;
  // A service that isn't active or has run out gets an empty list of servers; the dedicated lines
  // below are listed all the same.
  if (Usable(*svc) && T(*svc, "expired_at").value_or(0) > now) {
    for (const auto& n : data_.value("nodes", Json::array())) {
      const Json& groups = n.value("groups", Json::array());
      if (std::find(groups.begin(), groups.end(), Json(group)) == groups.end()) continue;
      Json node{{"id", I(n, "id")},          {"name", S(n, "name")},
                {"iso_code", S(n, "iso_code")}, {"sort_order", I(n, "sort_order")},
                {"tags", n.value("tags", Json::array())}};
      if (n.contains("show")) node["show"] = n["show"];
      // An offline node gets the fixed address and uses up no port, so k counts only the nodes
      // that take one.
      node["address"] = n.value("offline", false) ? std::string("127.0.0.1:1") : address(k++);
      servers[S(n, "name")] = std::move(node);
    }
  }
  Json dedi = Json::object();
  // Takes all lines of the account, whichever service is chosen and expired ones included, which
  // are marked. k runs on from the nodes, so the ports continue in turn.
  for (const auto& l : a->lines) {
    int64_t exp = T(l, "expires_at").value_or(0);
    dedi[S(l, "name")] = Json{{"id", I(l, "id")},
                              {"service_id", I(l, "service_id")},
                              {"name", S(l, "name")},
                              {"iso_code", S(l, "iso_code")},
                              {"city", S(l, "city")},
                              {"product_name", S(l, "product_name")},
                              {"bandwidth", I(l, "bandwidth")},
                              {"expires_at", exp},
                              {"remaining_days", RemainDays(exp, now)},
                              {"is_expired", exp <= now ? 1 : 0},
                              {"address", address(k++)}};
  }
  return Json{{"user", user}, {"servers", servers}, {"dediips", dedi}};
}

std::vector<Store::ChatMessage> Store::ChatSince(const std::string& who, int64_t after) const {
  // Messages with an id above after, so a client passes the last id it has. Ids start at 1, and 0
  // fetches the whole conversation. An unknown who gives an empty list.
  std::vector<ChatMessage> out;
  auto it = chats_.find(who);
  if (it != chats_.end())
    for (const auto& m : it->second)
      if (m.id > after) out.push_back(m);
  return out;
}

void Store::ChatPost(const std::string& who, const std::string& text, int64_t now) {
  static const char* replies[] = {
      "您好，我是客服小沃，已收到您的消息，正在为您查询，请稍候。",
      "请问您使用的是哪个地区的节点？方便的话请告诉我您的运营商。",
      "好的，已为您记录。切换到其他节点后如仍有问题，请再联系我们。",
  };
  auto& log = chats_[who];
  // Continues from the last message, which also holds after the log was read back from a state
  // file.
  int64_t id = log.empty() ? 1 : log.back().id + 1;
  // Every post adds two messages, so half the size is the number of earlier posts. The three
  // answers follow in turn, and the fourth post gets the first one again.
  size_t turn = log.size() / 2;
  log.push_back({id, "user", text, now});
  log.push_back({id + 1, "agent", replies[turn % std::size(replies)], now});
}

}  // namespace devkit
