#pragma once
// The account service's state of the development server: accounts, sessions, services, orders,
// wallet and dedicated lines, loaded from the demo data (or a saved state) and changed in memory.
// Not thread-safe: the server calls it under its own lock.
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "internal/error.h"

namespace devkit {

using Json = nlohmann::ordered_json;

// What an operation answers: status 200 with data for the envelope, or an error status and text.
struct Reply {
  int status = 200;
  Json data;
  std::string message;

  static Reply Ok(Json data = nullptr) { return {200, std::move(data), ""}; }
  static Reply Fail(int status, std::string message) { return {status, nullptr, std::move(message)}; }
};

// One parsed request of the "/v1/" API.
struct Call {
  std::string method;
  std::vector<std::string> seg;  // decoded path segments after "v1"
  std::map<std::string, std::string> query;
  Json body;  // null without a body
  std::string ip;
  int64_t now = 0;
};

class Store {
 public:
  struct Session {
    uint64_t id = 0;
    std::string token;  // empty for the devices that came with the demo data
    std::string email;
    Json device;  // device_name, platform, os_version, app_version, os_arch, last_ip
    int64_t service_id = 0;
    int64_t created = 0;
    int64_t active = 0;
  };

  struct Account {
    std::string email;
    std::string password;
    int64_t selected = 0;  // the service the next sign-in starts with
    Json services = Json::array();
    int64_t balance = 0;  // cents
    int64_t withdraw_min = 0;
    Json entries = Json::array();  // newest first
    Json withdrawals = Json::array();
    Json affiliate = Json::object();
    Json lines = Json::array();  // dedicated lines, in the order bought
    std::string reset_code;      // pending password-reset code
  };

  struct Order {
    std::string no;
    std::string email;
    std::string kind;  // new, renew, early_reset, devices, upgrade, recharge, vas, vas_renew, vas_upgrade
    std::string status = "pending";
    std::string plan_name, cycle_name, cycle_unit, coupon_code, payment_uuid, payment_name;
    int64_t cycle_days = 0;
    int64_t amount = 0;  // cents after the coupon, before balance and fee
    int64_t balance_used = 0;
    int64_t fee = 0;
    int64_t discount = 0;
    int64_t created = 0;
    int64_t paid = 0;
    bool qr = false;
    Json effect;  // what payment does to the account
    std::deque<std::string> script;  // statuses that the next reads report, one per read
  };

  struct ChatMessage {
    int64_t id;
    std::string from;  // "user" or "agent"
    std::string text;
    int64_t at;
  };

  // Parses the demo data; texts of the form "now+3d" are resolved against start (Unix seconds).
  static internal::Result<std::unique_ptr<Store>> Load(std::string_view text, int64_t start);

  // The whole state as one document, and a store made again from it, so a later run resumes
  // (state.cpp). Origin and probe ports belong to the run and are not part of it.
  Json State() const;
  static internal::Result<std::unique_ptr<Store>> FromState(std::string_view text);

  void SetOrigin(std::string origin) { origin_ = std::move(origin); }
  const std::string& Origin() const { return origin_; }
  void SetProbePorts(std::vector<int> ports) { ports_ = std::move(ports); }

  // The session of a bearer token; nullptr when the token is unknown or empty.
  Session* Authenticate(std::string_view token, int64_t now);
  Account* AccountOf(const Session& s);

  // The "/v1/" API. needs_auth tells whether the route wants a session; found is false for
  // unknown paths, method_ok false when the path exists for another method.
  struct RouteInfo {
    bool found = false;
    bool method_ok = false;
    bool needs_auth = false;
  };
  RouteInfo Route(const Call& c) const;
  Reply Api(const Call& c, Session* s);

  // Bare documents and pages outside the envelope.
  Json NodeStats(int64_t now) const;
  Json UnlockDoc(int64_t now) const;
  Json AppData(const Session& s, int64_t now);  // the document the development engine fetches
  const Order* FindOrder(const std::string& no) const;
  // Marks a pending order paid and applies it; false when there is no such pending order.
  bool PayOrder(const std::string& no, int64_t now);
  // Scripts the statuses of an order's next reads; "next" scripts the next order created.
  bool ScriptOrder(const std::string& no, std::deque<std::string> statuses);
  Json OrdersForDev() const;
  Json OrderJson(const Order& o) const;

  // Support chat, one conversation per visitor (e-mail, or "guest").
  std::vector<ChatMessage> ChatSince(const std::string& who, int64_t after) const;
  void ChatPost(const std::string& who, const std::string& text, int64_t now);

 private:
  Store() = default;
  using Handler = Reply (Store::*)(const Call&, Session*);
  struct RouteDef {
    const char* method;
    std::vector<std::string> pattern;  // "*" matches one segment
    bool auth;
    Handler handler;
  };
  static const std::vector<RouteDef>& Routes();

  // Sign-in and account.
  Reply Login(const Call&, Session*);
  Reply Logout(const Call&, Session*);
  Reply Register(const Call&, Session*);
  Reply ForgotPassword(const Call&, Session*);
  Reply ResetPassword(const Call&, Session*);
  Reply ChangePassword(const Call&, Session*);
  Reply Services(const Call&, Session*);
  Reply SelectService(const Call&, Session*);
  Reply Devices(const Call&, Session*);
  Reply RevokeDevice(const Call&, Session*);
  Reply RevokeOthers(const Call&, Session*);
  Reply Version(const Call&, Session*);
  Reply Config(const Call&, Session*);
  // Wallet, invitations, content.
  Reply Affiliate(const Call&, Session*);
  Reply Balance(const Call&, Session*);
  Reply Withdrawals(const Call&, Session*);
  Reply Withdraw(const Call&, Session*);
  Reply Recharge(const Call&, Session*);
  Reply Announcements(const Call&, Session*);
  Reply AnnouncementOne(const Call&, Session*);
  // Store and orders.
  Reply Categories(const Call&, Session*);
  Reply Plans(const Call&, Session*);
  Reply PaymentMethods(const Call&, Session*);
  Reply QuoteCoupon(const Call&, Session*);
  Reply CreateOrder(const Call&, Session*);
  Reply ListOrders(const Call&, Session*);
  Reply GetOrder(const Call&, Session*);
  Reply MyServices(const Call&, Session*);
  Reply ServiceOrder(const Call&, Session*);
  // Value-added services.
  Reply VasProducts(const Call&, Session*);
  Reply VasOrder(const Call&, Session*);
  Reply VasOffers(const Call&, Session*);
  Reply VasItemOrder(const Call&, Session*);

  // Helpers.
  const Json* Plan(std::string_view uuid) const;
  const Json* Method(std::string_view uuid) const;
  Json* ServiceByUUID(Account& a, std::string_view uuid);
  Json* ServiceByID(Account& a, int64_t id);
  Json ServiceRecord(const Json& svc) const;
  Json MyServiceRecord(const Json& svc) const;
  Json DeviceRecord(const Session& d, const Session* caller) const;
  Json OfferJson(const Account& a, const Json& line, const std::string& action, int64_t now,
                 std::string* err) const;
  // Creates an order to pay: balance, payment method and fee from the request body.
  Reply Payable(Account& a, Order o, const Json& body, int64_t now);
  void Apply(Order& o, int64_t now);
  void Close(Order& o, const std::string& status, int64_t now);
  void AddEntry(Account& a, int64_t cents, const std::string& kind, const std::string& remark, int64_t now);
  std::string NewOrderNo(int64_t now);
  std::string Format(std::string html) const;  // puts the server's origin into demo HTML

  Json data_;  // catalogue, content and configuration of the demo data
  std::map<std::string, Account> accounts_;  // by lower-case e-mail
  std::vector<std::unique_ptr<Session>> sessions_;
  std::map<std::string, Order> orders_;
  std::deque<std::string> next_script_;
  std::map<std::string, std::vector<ChatMessage>> chats_;
  std::string origin_ = "http://127.0.0.1";
  std::vector<int> ports_;
  uint64_t next_session_ = 9001;
  uint64_t next_order_ = 1001;
  int64_t next_id_ = 100000;  // entries, withdrawals, lines, services created during the run
  int64_t start_ = 0;
};

}  // namespace devkit
