/*
 * Carries the store's traffic in both directions. Client methods build a path and, for POST, a
 * JSON body, then hand them to Call with the type of record they expect back. The readValue
 * overloads fill those records from the reply, key by key, and return false when a value does not
 * fit. Orders on an existing service share serviceOrder and serviceOrderBody, so their path check
 * and body rules are kept in one place.
 */
#include "account/orders.h"

#include "account/call.h"
#include "account/text.h"
#include "internal/format.h"

namespace account {

using internal::Fail;
using internal::Result;
using internal::Sprintf;

// Each pair gives a key and its target, and the target's type decides how the value is read:
// Price, a Num, takes 12.5 and "12.5" alike.
bool readValue(const JSON& v, Cycle& x, ReadCtx& c) {
  return Fields(v, c)("uuid", x.UUID)("name", x.Name)("days", x.Months)("price", x.Price)("sort_order", x.SortOrder)(
      "visible", x.Visible);
}

bool readValue(const JSON& v, DeviceOption& x, ReadCtx& c) {
  return Fields(v, c)("uuid", x.UUID)("devices", x.Devices)("price", x.Price)("sort_order", x.SortOrder);
}

bool readValue(const JSON& v, UpgradeTarget& x, ReadCtx& c) {
  return Fields(v, c)("uuid", x.UUID)("min_remain_days", x.MinRemainDays);
}

bool readValue(const JSON& v, Plan& x, ReadCtx& c) {
  return Fields(v, c)("uuid", x.UUID)("name", x.Name)("category", x.Category)("description", x.Description)(
      "traffic_gb", x.TrafficGB)("bandwidth_mbps", x.BandwidthMbps)("device_limit", x.DeviceLimit)(
      "reset_monthly", x.ResetMonthly)("on_sale", x.OnSale)("allow_renew", x.AllowRenew)("cycles", x.Cycles)(
      "devices", x.Devices)("upgrade_targets", x.UpgradeTargets);
}

bool readValue(const JSON& v, Category& x, ReadCtx& c) {
  return Fields(v, c)("name", x.Name)("content", x.Content)("sort_order", x.SortOrder);
}

bool readValue(const JSON& v, PaymentMethod& x, ReadCtx& c) {
  return Fields(v, c)("uuid", x.UUID)("name", x.Name)("icon", x.Icon)("fee_type", x.FeeType)("fee_value", x.FeeValue);
}

bool readValue(const JSON& v, Quote& x, ReadCtx& c) {
  return Fields(v, c)("code", x.Code)("list_amount", x.ListAmount)("discount_amount", x.DiscountAmount)(
      "pay_amount", x.PayAmount);
}

bool readValue(const JSON& v, Order& x, ReadCtx& c) {
  return Fields(v, c)("out_trade_no", x.OutTradeNo)("plan_name", x.PlanName)("cycle_name", x.CycleName)(
      "amount", x.Amount)("balance_amount", x.BalanceAmount)("pay_amount", x.PayAmount)("fee_amount", x.FeeAmount)(
      "discount_amount", x.DiscountAmount)("payment_name", x.PaymentName)("status", x.Status)("pay_url", x.PayURL)(
      "qr_code", x.QRCode);
}

bool readValue(const JSON& v, OrderHistory& x, ReadCtx& c) {
  return Fields(v, c)("out_trade_no", x.OutTradeNo)("kind", x.Kind)("plan_name", x.PlanName)(
      "cycle_name", x.CycleName)("cycle_days", x.CycleDays)("cycle_unit", x.CycleUnit)("amount", x.Amount)(
      "balance_amount", x.BalanceAmount)("fee_amount", x.FeeAmount)("coupon_code", x.CouponCode)(
      "discount_amount", x.DiscountAmount)("payment_name", x.PaymentName)("status", x.Status)(
      "created_at", x.CreatedAt)("paid_at", x.PaidAt);
}

namespace {

// Holds the nested "meta" object just long enough for OrderPage to take its total, which keeps
// that level of the reply out of the public record.
struct Meta {
  int64_t total = 0;
};

bool readValue(const JSON& v, Meta& m, ReadCtx& c) { return Fields(v, c)("total", m.total); }

}  // namespace

bool readValue(const JSON& v, OrderPage& x, ReadCtx& c) {
  Meta meta;
  if (!Fields(v, c)("items", x.Items)("meta", meta)) return false;
  // Reached after both keys were read, so a failure leaves Total unchanged. A "meta" of
  // {"total":31,"page":2} gives 31.
  x.Total = meta.total;
  return true;
}

bool readValue(const JSON& v, MyService& x, ReadCtx& c) {
  return Fields(v, c)("id", x.ID)("uuid", x.UUID)("expired_at", x.ExpiredAt)("plan_name", x.PlanName)(
      "plan_uuid", x.PlanUUID)("bandwidth_mbps", x.BandwidthMbps)("device_limit", x.DeviceLimit)(
      "reset_monthly", x.ResetMonthly)("traffic_used", x.TrafficUsed)("traffic_total", x.TrafficTotal)(
      "next_reset_at", x.NextResetAt)("early_reset", x.EarlyReset)("early_reset_price", x.EarlyResetPrice)(
      "renew_blocked", x.RenewBlocked);
}

// Returns copies, so the result does not depend on the Plan staying alive. Visible values 1, 0, 2,
// 1 keep the first and fourth cycles.
std::vector<Cycle> Plan::VisibleCycles() const {
  std::vector<Cycle> out;
  for (const auto& c : Cycles)
    if (c.Visible == 1) out.push_back(c);
  return out;
}

std::string OrderHistory::Period() const {
  std::string name(TrimSpace(CycleName));
  // Without a positive count there is no length to show, so 0 or -1 leaves the trimmed name, which
  // may be empty.
  if (CycleDays <= 0) return name;
  std::string length;
  // Units are compared exactly, so "Month" or "year" falls through to the bare name.
  if (CycleUnit == "day") length = Sprintf("%d 天", CycleDays);
  else if (CycleUnit == "month") length = Sprintf("%d 个月", CycleDays);
  else return name;
  // A name that already contains the length is replaced by it: "12 个月套餐" with 12 months gives "12
  // 个月", so the length is not shown twice. An empty name also gives the length alone.
  if (!name.empty() && name.find(length) == std::string::npos) return name + " · " + length;
  return length;
}

namespace {

// A default request still yields {"use_balance":false}. Members go out in the order they are
// added, so moving these lines changes the request text.
JSON serviceOrderBody(const ServiceOrderRequest& r) {
  JSON o = JSON::Object();
  SetIf(o, "plan_uuid", r.PlanUUID);
  SetIf(o, "device_uuid", r.DeviceUUID);
  SetIf(o, "payment_uuid", r.PaymentUUID);
  o.Members().emplace_back("use_balance", JSON(r.UseBalance));
  return o;
}

}  // namespace

Result<std::vector<Plan>> Client::Plans() { return Call<std::vector<Plan>>(*this, "GET", "/v1/user/plans"); }

Result<std::vector<Category>> Client::Categories() {
  return Call<std::vector<Category>>(*this, "GET", "/v1/plan-categories");
}

Result<std::vector<PaymentMethod>> Client::PaymentMethods() {
  return Call<std::vector<PaymentMethod>>(*this, "GET", "/v1/user/payment-methods");
}

Result<Quote> Client::QuoteCoupon(std::string_view code, std::string_view planUUID, std::string_view cycleUUID,
                                  std::string_view deviceUUID) {
  // Built in steps so that the optional device_uuid falls between cycle_uuid and plan_uuid, which
  // keeps the keys in alphabetical order.
  JSON body = Object({{"code", JSON(code)}, {"cycle_uuid", JSON(cycleUUID)}});
  SetIf(body, "device_uuid", deviceUUID);
  body.Members().emplace_back("plan_uuid", JSON(planUUID));
  return Call<Quote>(*this, "POST", "/v1/user/coupons/quote", body);
}

Result<account::Order> Client::CreateOrder(const OrderRequest& r) {
  JSON body = Object({{"plan_uuid", JSON(r.PlanUUID)}, {"cycle_uuid", JSON(r.CycleUUID)}});
  SetIf(body, "device_uuid", r.DeviceUUID);
  SetIf(body, "payment_uuid", r.PaymentUUID);
  body.Members().emplace_back("use_balance", JSON(r.UseBalance));
  SetIf(body, "coupon_code", r.CouponCode);
  SetIf(body, "service_uuid", r.ServiceUUID);
  // Inside a Client member a plain Order would name the method Client::Order, so the record type
  // needs its namespace.
  return Call<account::Order>(*this, "POST", "/v1/user/orders", body);
}

Result<std::vector<MyService>> Client::MyServices() {
  return Call<std::vector<MyService>>(*this, "GET", "/v1/user/my-services");
}

// what is appended without escaping, so it must be a fixed path with its leading slash; uuid alone
// goes through Segment. "svc/1" with "/early-reset" gives /v1/user/services/svc%2F1/early-reset.
Result<account::Order> Client::serviceOrder(std::string_view uuid, std::string_view what,
                                            const ServiceOrderRequest& req) const {
  auto seg = Segment(uuid, "服务标识无效");
  // A uuid such as "" or ".." stops here, before anything is sent. The error is wrapped again
  // because the two results hold different value types.
  if (!seg) return std::unexpected(seg.error());
  return Call<account::Order>(*this, "POST", "/v1/user/services/" + *seg + std::string(what), serviceOrderBody(req));
}

Result<account::Order> Client::EarlyResetOrder(std::string_view uuid, const ServiceOrderRequest& req) {
  return serviceOrder(uuid, "/early-reset", req);
}

Result<account::Order> Client::DeviceOrder(std::string_view uuid, const ServiceOrderRequest& req) {
  return serviceOrder(uuid, "/devices", req);
}

Result<account::Order> Client::UpgradeOrder(std::string_view uuid, const ServiceOrderRequest& req) {
  return serviceOrder(uuid, "/upgrade", req);
}

Result<account::Order> Client::Order(std::string_view outTradeNo) {
  auto seg = Segment(outTradeNo, "订单号无效");
  if (!seg) return std::unexpected(seg.error());
  return Call<account::Order>(*this, "GET", "/v1/user/orders/" + *seg);
}

Result<OrderPage> Client::Orders(int64_t page, int64_t pageSize) {
  return Call<OrderPage>(*this, "GET", Sprintf("/v1/user/orders?page=%d&page_size=%d", page, pageSize));
}

Result<account::Order> Client::Recharge(std::string_view amount, std::string_view paymentUUID) {
  return Call<account::Order>(*this, "POST", "/v1/user/recharge",
                              Object({{"amount", JSON(amount)}, {"payment_uuid", JSON(paymentUUID)}}));
}

}  // namespace account
