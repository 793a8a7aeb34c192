#pragma once
// Records of the store: plans, categories, payment methods, coupons, orders and subscribed services.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "account/num.h"
#include "account/time.h"

namespace account {

// One billing cycle of a plan.
struct Cycle {
  std::string UUID;      // "uuid"
  std::string Name;      // "name": "月付" for the monthly cycle
  int64_t Months = 0;    // "days": the cycle's length in months, despite the key
  Num Price;             // "price": yuan
  int64_t SortOrder = 0;  // "sort_order"
  int64_t Visible = 0;    // "visible": 1 shows the cycle
};

// One device-count option of a plan.
struct DeviceOption {
  std::string UUID;       // "uuid"
  int64_t Devices = 0;    // "devices": 0 or less is unlimited
  Num Price;              // "price": yuan per month
  int64_t SortOrder = 0;  // "sort_order"
};

struct UpgradeTarget {
  std::string UUID;           // "uuid": the target plan
  int64_t MinRemainDays = 0;  // "min_remain_days"
};

// One plan of the catalogue.
struct Plan {
  std::string UUID;                           // "uuid"
  std::string Name;                           // "name"
  std::string Category;                       // "category": name of its Category
  std::string Description;                    // "description": HTML
  Num TrafficGB;                              // "traffic_gb"
  Num BandwidthMbps;                          // "bandwidth_mbps"
  int64_t DeviceLimit = 0;                    // "device_limit": 0 or less is unlimited
  int64_t ResetMonthly = 0;                   // "reset_monthly": 1 = traffic is per month
  std::optional<int64_t> OnSale;              // "on_sale"
  int64_t AllowRenew = 0;                     // "allow_renew"
  std::vector<Cycle> Cycles;                  // "cycles"
  std::vector<DeviceOption> Devices;          // "devices"
  std::vector<UpgradeTarget> UpgradeTargets;  // "upgrade_targets"

  // OnSale absent or non-zero.
  bool Buyable() const { return !OnSale || *OnSale != 0; }
  // The cycles whose Visible is 1, in the order received.
  std::vector<Cycle> VisibleCycles() const;
};

struct Category {
  std::string Name;       // "name"
  std::string Content;    // "content": HTML introduction
  int64_t SortOrder = 0;  // "sort_order"
};

struct PaymentMethod {
  std::string UUID;     // "uuid"
  std::string Name;     // "name"
  std::string Icon;     // "icon"
  std::string FeeType;  // "fee_type": "fixed", "percent", anything else means no fee
  Num FeeValue;         // "fee_value": yuan for "fixed", per cent for "percent"
};

// A coupon quote; amounts as the service formats them.
struct Quote {
  std::string Code;            // "code"
  std::string ListAmount;      // "list_amount"
  std::string DiscountAmount;  // "discount_amount"
  std::string PayAmount;       // "pay_amount"
};

// A new order; device, payment, coupon and service are left out when empty.
struct OrderRequest {
  std::string PlanUUID;     // "plan_uuid"
  std::string CycleUUID;    // "cycle_uuid"
  std::string DeviceUUID;   // "device_uuid"
  std::string PaymentUUID;  // "payment_uuid"
  bool UseBalance = false;  // "use_balance", always sent
  std::string CouponCode;   // "coupon_code"
  std::string ServiceUUID;  // "service_uuid": renews that service
};

// An order on an existing service; every text is left out when empty.
struct ServiceOrderRequest {
  std::string PlanUUID;     // "plan_uuid"
  std::string DeviceUUID;   // "device_uuid"
  std::string PaymentUUID;  // "payment_uuid"
  bool UseBalance = false;  // "use_balance", always sent
};

// A created or fetched order; amounts as the service formats them.
struct Order {
  std::string OutTradeNo;      // "out_trade_no"
  std::string PlanName;        // "plan_name"
  std::string CycleName;       // "cycle_name"
  std::string Amount;          // "amount"
  std::string BalanceAmount;   // "balance_amount"
  std::string PayAmount;       // "pay_amount"
  std::string FeeAmount;       // "fee_amount"
  std::string DiscountAmount;  // "discount_amount"
  std::string PaymentName;     // "payment_name"
  std::string Status;          // "status": "pending", "paid", "closed" or "refunded"
  std::string PayURL;          // "pay_url"
  std::string QRCode;          // "qr_code": empty when none
};

// One entry of the order history.
struct OrderHistory {
  std::string OutTradeNo;      // "out_trade_no"
  std::string Kind;            // "kind"
  std::string PlanName;        // "plan_name"
  std::string CycleName;       // "cycle_name"
  int64_t CycleDays = 0;       // "cycle_days": in units of CycleUnit
  std::string CycleUnit;       // "cycle_unit": "day" or "month"
  std::string Amount;          // "amount"
  std::string BalanceAmount;   // "balance_amount"
  std::string FeeAmount;       // "fee_amount"
  std::string CouponCode;      // "coupon_code"
  std::string DiscountAmount;  // "discount_amount"
  std::string PaymentName;     // "payment_name"
  std::string Status;          // "status"
  Time CreatedAt;              // "created_at"
  std::optional<Time> PaidAt;  // "paid_at"

  // The cycle as the history shows it: "年付 · 12 个月", "30 天", or the trimmed name.
  std::string Period() const;
};

// The reply of Orders: "items" and "meta"."total".
struct OrderPage {
  std::vector<OrderHistory> Items;
  int64_t Total = 0;
};

// One subscribed service of the account, with plan details.
struct MyService {
  int64_t ID = 0;                   // "id"
  std::string UUID;                 // "uuid"
  std::optional<Time> ExpiredAt;    // "expired_at": end of the paid period
  std::string PlanName;             // "plan_name"
  std::string PlanUUID;             // "plan_uuid": empty when the plan is no longer sold
  int64_t BandwidthMbps = 0;        // "bandwidth_mbps"
  int64_t DeviceLimit = 0;          // "device_limit": current device count, 0 or less unlimited
  int64_t ResetMonthly = 0;         // "reset_monthly"
  int64_t TrafficUsed = 0;          // "traffic_used": bytes
  int64_t TrafficTotal = 0;         // "traffic_total": bytes, 0 or less for no limit shown
  std::optional<Time> NextResetAt;  // "next_reset_at"
  int64_t EarlyReset = 0;           // "early_reset": 1 = an early reset can be bought
  Num EarlyResetPrice;              // "early_reset_price": yuan
  int64_t RenewBlocked = 0;         // "renew_blocked": 1 = renewal refused
};

}  // namespace account
