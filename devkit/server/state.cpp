// The store's state file: everything a run changed, so the next run carries on from there.
#include <stdexcept>

#include "devkit/server/store.h"

namespace devkit {
namespace {

// Stored as the value of kStateKey and compared for equality on load. There is no conversion
// between versions, so raising it makes every older file unreadable.
constexpr int kStateVersion = 1;
// One member answers two questions: its presence says the document is a state file at all, its
// value says which layout it has.
constexpr const char* kStateKey = "vornapp_devserver_state";

// Carries the message from the strict readers up to the catch in FromState, which turns it into a
// failed Result.
struct Broken : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Strict reading: a state file is written by this program only, so anything missing or of another
// kind means the file is damaged, and the reader names the place.
const Json& Member(const Json& o, const char* key, const std::string& where) {
  // The reference handed back points into the parsed document, so it is good only as long as that
  // document lives.
  auto it = o.find(key);
  // With where "orders[3]" and key "no" the message reads "orders[3].no is missing".
  if (it == o.end()) throw Broken(where + "." + key + " is missing");
  return *it;
}

int64_t Int(const Json& o, const char* key, const std::string& where) {
  const Json& v = Member(o, key, where);
  // Signed and unsigned whole numbers pass; 3.0 is parsed as a floating-point number and is
  // refused.
  if (!v.is_number_integer()) throw Broken(where + "." + key + ": an integer expected");
  return v.get<int64_t>();
}

std::string Text(const Json& o, const char* key, const std::string& where) {
  const Json& v = Member(o, key, where);
  if (!v.is_string()) throw Broken(where + "." + key + ": a text expected");
  return v.get<std::string>();
}

bool Flag(const Json& o, const char* key, const std::string& where) {
  const Json& v = Member(o, key, where);
  if (!v.is_boolean()) throw Broken(where + "." + key + ": true or false expected");
  return v.get<bool>();
}

const Json& Array(const Json& o, const char* key, const std::string& where) {
  const Json& v = Member(o, key, where);
  if (!v.is_array()) throw Broken(where + "." + key + ": a list expected");
  return v;
}

const Json& Object(const Json& o, const char* key, const std::string& where) {
  const Json& v = Member(o, key, where);
  if (!v.is_object()) throw Broken(where + "." + key + ": an object expected");
  return v;
}

std::string At(const std::string& where, size_t i) { return where + "[" + std::to_string(i) + "]"; }

// The order of the list is kept, because scripts are consumed from the front.
std::deque<std::string> Texts(const Json& list, const std::string& where) {
  std::deque<std::string> out;
  for (size_t i = 0; i < list.size(); ++i) {
    // Callers have checked with Array that this is a list, so just the elements are left to check.
    if (!list[i].is_string()) throw Broken(At(where, i) + ": a text expected");
    out.push_back(list[i].get<std::string>());
  }
  return out;
}

}  // namespace

// Works on copies, so saving leaves the store as it was. FromState has to read the same keys with
// the same kinds: a key added only here is lost on the next load, and one demanded only there
// makes every saved file unreadable.
Json Store::State() const {
  // The demo data is saved too because a run changes it: paying for value-added lines lowers the
  // stock of their products.
  Json data = data_;
  data.erase("accounts");  // read once at load; the accounts below are what counts
  // A plain list is enough, since the map key is the email and FromState rebuilds it from there.
  Json accounts = Json::array();
  for (const auto& [key, a] : accounts_)
    accounts.push_back(Json{{"email", a.email},
                            {"password", a.password},
                            {"selected", a.selected},
                            {"services", a.services},
                            {"balance", a.balance},
                            {"withdraw_min", a.withdraw_min},
                            {"entries", a.entries},
                            {"withdrawals", a.withdrawals},
                            {"affiliate", a.affiliate},
                            {"lines", a.lines},
                            {"reset_code", a.reset_code}});
  // Tokens are saved along, so a client that is signed in stays signed in after a restart.
  Json sessions = Json::array();
  for (const auto& s : sessions_)
    sessions.push_back(Json{{"id", s->id},
                            {"token", s->token},
                            {"email", s->email},
                            {"device", s->device},
                            {"service_id", s->service_id},
                            {"created", s->created},
                            {"active", s->active}});
  // A pending order needs its effect and the rest of its script after a restart, as both are used
  // only when it is paid or queried later.
  Json orders = Json::array();
  for (const auto& [no, o] : orders_)
    orders.push_back(Json{{"no", o.no},
                          {"email", o.email},
                          {"kind", o.kind},
                          {"status", o.status},
                          {"plan_name", o.plan_name},
                          {"cycle_name", o.cycle_name},
                          {"cycle_unit", o.cycle_unit},
                          {"coupon_code", o.coupon_code},
                          {"payment_uuid", o.payment_uuid},
                          {"payment_name", o.payment_name},
                          {"cycle_days", o.cycle_days},
                          {"amount", o.amount},
                          {"balance_used", o.balance_used},
                          {"fee", o.fee},
                          {"discount", o.discount},
                          {"created", o.created},
                          {"paid", o.paid},
                          {"qr", o.qr},
                          {"effect", o.effect},
                          {"script", o.script}});
  Json chats = Json::object();
  for (const auto& [who, log] : chats_) {
    Json list = Json::array();
    for (const auto& m : log) list.push_back(Json{{"id", m.id}, {"from", m.from}, {"text", m.text}, {"at", m.at}});
    chats[who] = std::move(list);
  }
  // The counters go along so that numbers handed out after a restart don't repeat earlier ones.
  // origin_ and ports_ are not part of the state.
  return Json{{kStateKey, kStateVersion},
              {"start", start_},
              {"next_session", next_session_},
              {"next_order", next_order_},
              {"next_id", next_id_},
              {"data", std::move(data)},
              {"accounts", std::move(accounts)},
              {"sessions", std::move(sessions)},
              {"orders", std::move(orders)},
              {"next_script", next_script_},
              {"chats", std::move(chats)}};
}

internal::Result<std::unique_ptr<Store>> Store::FromState(std::string_view text) {
  // Everything is read into a fresh store that is handed over only when the whole file has passed.
  // After an error the pointer drops the half-filled one.
  std::unique_ptr<Store> s(new Store());
  try {
    Json j = Json::parse(text);
    if (!j.is_object() || !j.contains(kStateKey)) throw Broken("not a state file of the development server");
    // Checked before any other member, so a file of another version is reported as such and not as
    // one with a missing field.
    if (Int(j, kStateKey, "state") != kStateVersion)
      throw Broken("state version " + j[kStateKey].dump() + " is not " + std::to_string(kStateVersion));
    // The saved start is kept, not the current time: the relative times in data were already
    // turned into fixed ones against it.
    s->start_ = Int(j, "start", "state");
    s->next_session_ = static_cast<uint64_t>(Int(j, "next_session", "state"));
    s->next_order_ = static_cast<uint64_t>(Int(j, "next_order", "state"));
    s->next_id_ = Int(j, "next_id", "state");
    s->data_ = Object(j, "data", "state");
    const Json& accounts = Array(j, "accounts", "state");
    for (size_t i = 0; i < accounts.size(); ++i) {
      const Json& a = accounts[i];
      std::string w = At("accounts", i);
      if (!a.is_object()) throw Broken(w + ": an object expected");
      Account acc;
      acc.email = Text(a, "email", w);
      acc.password = Text(a, "password", w);
      acc.selected = Int(a, "selected", w);
      acc.services = Array(a, "services", w);
      acc.balance = Int(a, "balance", w);
      acc.withdraw_min = Int(a, "withdraw_min", w);
      acc.entries = Array(a, "entries", w);
      acc.withdrawals = Array(a, "withdrawals", w);
      acc.affiliate = Object(a, "affiliate", w);
      acc.lines = Array(a, "lines", w);
      acc.reset_code = Text(a, "reset_code", w);
      // Should two accounts share an email, the later one in the list replaces the earlier.
      std::string key = acc.email;
      s->accounts_[key] = std::move(acc);
    }
    const Json& sessions = Array(j, "sessions", "state");
    for (size_t i = 0; i < sessions.size(); ++i) {
      const Json& e = sessions[i];
      std::string w = At("sessions", i);
      if (!e.is_object()) throw Broken(w + ": an object expected");
      // Sessions live on the heap one by one, so a pointer to a session stays good while others
      // are added or removed.
      auto sess = std::make_unique<Session>();
      sess->id = static_cast<uint64_t>(Int(e, "id", w));
      sess->token = Text(e, "token", w);
      sess->email = Text(e, "email", w);
      sess->device = Object(e, "device", w);
      sess->service_id = Int(e, "service_id", w);
      sess->created = Int(e, "created", w);
      sess->active = Int(e, "active", w);
      s->sessions_.push_back(std::move(sess));
    }
    const Json& orders = Array(j, "orders", "state");
    for (size_t i = 0; i < orders.size(); ++i) {
      const Json& e = orders[i];
      std::string w = At("orders", i);
      if (!e.is_object()) throw Broken(w + ": an object expected");
      Order o;
      o.no = Text(e, "no", w);
      o.email = Text(e, "email", w);
      o.kind = Text(e, "kind", w);
      o.status = Text(e, "status", w);
      o.plan_name = Text(e, "plan_name", w);
      o.cycle_name = Text(e, "cycle_name", w);
      o.cycle_unit = Text(e, "cycle_unit", w);
      o.coupon_code = Text(e, "coupon_code", w);
      o.payment_uuid = Text(e, "payment_uuid", w);
      o.payment_name = Text(e, "payment_name", w);
      o.cycle_days = Int(e, "cycle_days", w);
      o.amount = Int(e, "amount", w);
      o.balance_used = Int(e, "balance_used", w);
      o.fee = Int(e, "fee", w);
      o.discount = Int(e, "discount", w);
      o.created = Int(e, "created", w);
      o.paid = Int(e, "paid", w);
      o.qr = Flag(e, "qr", w);
      // Taken whatever its kind, because the orders seeded from demo data are given no effect.
      o.effect = Member(e, "effect", w);
      o.script = Texts(Array(e, "script", w), w + ".script");
      std::string key = o.no;
      s->orders_[key] = std::move(o);
    }
    s->next_script_ = Texts(Array(j, "next_script", "state"), "state.next_script");
    const Json& chats = Object(j, "chats", "state");
    // The member name is the key of the conversation; an empty list still creates its log.
    for (auto it = chats.begin(); it != chats.end(); ++it) {
      std::string w = "chats." + it.key();
      if (!it->is_array()) throw Broken(w + ": a list expected");
      auto& log = s->chats_[it.key()];
      for (size_t i = 0; i < it->size(); ++i) {
        const Json& m = (*it)[i];
        std::string mw = At(w, i);
        if (!m.is_object()) throw Broken(mw + ": an object expected");
        // Messages must stay in file order, since ChatPost takes the id of the last one as the
        // highest.
        log.push_back({Int(m, "id", mw), Text(m, "from", mw), Text(m, "text", mw), Int(m, "at", mw)});
      }
    }
  } catch (const std::exception& e) {
    // Parse errors of the JSON library and Broken both end here, so a damaged file gives a failed
    // Result and no exception leaves the function.
    return internal::Fail(e.what());
  }
  return s;
}

}  // namespace devkit
