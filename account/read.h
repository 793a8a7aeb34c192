#pragma once
// Strict reading of the service's JSON into records (private to the account library).
//
// A key matches a declared key exactly, else without regard to ASCII case; keys a record does not
// declare are ignored; a null leaves a plain field as it was and empties a list, map or optional field;
// a value of the wrong kind (text for a number, a quoted number or a fraction for an integer, a
// negative number for an unsigned one) fails the whole reading, with the path of the field.
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "account/num.h"
#include "account/time.h"
#include "internal/error.h"
#include "internal/json.h"

namespace account {

using JSON = internal::json::Value;

// The failure of a reading: the field path (built on the way out) and what was wrong.
struct ReadCtx {
  std::string path;
  std::string what;
  bool fail(std::string w) {
    what = std::move(w);
    return false;
  }
};

// "the string \"x\"", "the number 1.5", "an object" ... for error texts.
std::string Shown(const JSON& v);

bool readValue(const JSON& v, std::string& out, ReadCtx& c);
bool readValue(const JSON& v, int64_t& out, ReadCtx& c);
bool readValue(const JSON& v, uint64_t& out, ReadCtx& c);
bool readValue(const JSON& v, bool& out, ReadCtx& c);
bool readValue(const JSON& v, double& out, ReadCtx& c);
bool readValue(const JSON& v, Num& out, ReadCtx& c);
bool readValue(const JSON& v, Time& out, ReadCtx& c);
bool readValue(const JSON& v, JSON& out, ReadCtx& c);  // kept as it is

// Records, defined beside their declarations.
#define VORN_ACCOUNT_RECORD(T) \
  struct T;                    \
  bool readValue(const JSON& v, T& out, ReadCtx& c);
VORN_ACCOUNT_RECORD(Login)
VORN_ACCOUNT_RECORD(Service)
VORN_ACCOUNT_RECORD(ServiceList)
VORN_ACCOUNT_RECORD(Device)
VORN_ACCOUNT_RECORD(Version)
VORN_ACCOUNT_RECORD(Affiliate)
VORN_ACCOUNT_RECORD(Reward)
VORN_ACCOUNT_RECORD(Balance)
VORN_ACCOUNT_RECORD(BalanceEntry)
VORN_ACCOUNT_RECORD(Withdrawal)
VORN_ACCOUNT_RECORD(Announcement)
VORN_ACCOUNT_RECORD(Plan)
VORN_ACCOUNT_RECORD(Cycle)
VORN_ACCOUNT_RECORD(DeviceOption)
VORN_ACCOUNT_RECORD(UpgradeTarget)
VORN_ACCOUNT_RECORD(Category)
VORN_ACCOUNT_RECORD(PaymentMethod)
VORN_ACCOUNT_RECORD(Quote)
VORN_ACCOUNT_RECORD(Order)
VORN_ACCOUNT_RECORD(OrderHistory)
VORN_ACCOUNT_RECORD(OrderPage)
VORN_ACCOUNT_RECORD(MyService)
VORN_ACCOUNT_RECORD(UnlockData)
VORN_ACCOUNT_RECORD(UnlockRegion)
VORN_ACCOUNT_RECORD(UnlockCount)
VORN_ACCOUNT_RECORD(UnlockCell)
VORN_ACCOUNT_RECORD(UnlockAvail)
VORN_ACCOUNT_RECORD(UnlockBrowser)
VORN_ACCOUNT_RECORD(UnlockShots)
VORN_ACCOUNT_RECORD(UnlockShot)
VORN_ACCOUNT_RECORD(UnlockDisplay)
VORN_ACCOUNT_RECORD(UnlockState)
VORN_ACCOUNT_RECORD(UnlockInk)
VORN_ACCOUNT_RECORD(UnlockHour)
VORN_ACCOUNT_RECORD(ValueService)
VORN_ACCOUNT_RECORD(BuyNotice)
VORN_ACCOUNT_RECORD(VasShop)
VORN_ACCOUNT_RECORD(VasProduct)
VORN_ACCOUNT_RECORD(VasTier)
VORN_ACCOUNT_RECORD(VasOffers)
VORN_ACCOUNT_RECORD(VasChoice)
#undef VORN_ACCOUNT_RECORD

template <typename T>
bool readValue(const JSON& v, std::optional<T>& out, ReadCtx& c) {
  if (v.IsNull()) {
    out.reset();
    return true;
  }
  out.emplace();
  return readValue(v, *out, c);
}

template <typename T>
bool readValue(const JSON& v, std::vector<T>& out, ReadCtx& c) {
  if (v.IsNull()) {
    out.clear();
    return true;
  }
  if (!v.IsArray()) return c.fail("a list expected, got " + Shown(v));
  out.clear();
  out.resize(v.Items().size());
  for (size_t i = 0; i < out.size(); i++) {
    if (!readValue(v.Items()[i], out[i], c)) {
      c.path.insert(0, "[" + std::to_string(i) + "]");
      return false;
    }
  }
  return true;
}

template <typename T>
bool readValue(const JSON& v, std::map<std::string, T>& out, ReadCtx& c) {
  if (v.IsNull()) {
    out.clear();
    return true;
  }
  if (!v.IsObject()) return c.fail("an object expected, got " + Shown(v));
  out.clear();
  for (const auto& [key, item] : v.Members()) {
    T value{};
    if (!readValue(item, value, c)) {
      c.path.insert(0, "." + key);
      return false;
    }
    out.insert_or_assign(key, std::move(value));
  }
  return true;
}

// Reads the declared keys of one object: Fields(v, c)("uuid", p.UUID)("name", p.Name) ... ; it converts
// to false after the first failure. A null object reads nothing and succeeds.
class Fields {
 public:
  Fields(const JSON& v, ReadCtx& c) : c_(c) {
    if (v.IsObject()) obj_ = &v;
    else if (!v.IsNull()) ok_ = c.fail("an object expected, got " + Shown(v));
  }
  template <typename T>
  Fields& operator()(std::string_view key, T& out) {
    if (!ok_ || !obj_) return *this;
    if (const JSON* m = obj_->Find(key)) {
      if (!readValue(*m, out, c_)) {
        c_.path.insert(0, "." + std::string(key));
        ok_ = false;
      }
    }
    return *this;
  }
  // The member for a key, for fields with their own rules (nullptr when absent or not an object).
  const JSON* Find(std::string_view key) const { return ok_ && obj_ ? obj_->Find(key) : nullptr; }
  operator bool() const { return ok_; }

 private:
  ReadCtx& c_;
  const JSON* obj_ = nullptr;
  bool ok_ = true;
};

// Reads v into out; the error text is root and the path of the failing field, ": " and the cause.
template <typename T>
internal::Result<> ReadInto(const JSON& v, T& out, std::string_view root = "data") {
  ReadCtx c;
  if (readValue(v, out, c)) return {};
  return internal::Fail(std::string(root) + c.path + ": " + c.what);
}

}  // namespace account
