#pragma once
// Records of the sign-in, session, device, version, wallet, invitation and announcement calls.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "account/num.h"

namespace account {

// The sign-in request; the five device fields are left out when empty.
struct LoginRequest {
  std::string Email;       // "email"
  std::string Password;    // "password"
  std::string DeviceID;    // "device_id"
  std::string DeviceName;  // "device_name"
  std::string Platform;    // "platform"
  std::string OSVersion;   // "os_version"
  std::string AppVersion;  // "app_version"
};

// One subscription of the account.
struct Service {
  int64_t ID = 0;           // "id"
  std::string Status;       // "status"
  std::string Name;         // "service_name"
  std::string NextDueDate;  // "next_due_date"
};

// The result of a sign-in.
struct Login {
  std::string Token;              // "token"
  std::vector<Service> Services;  // "my_services"
  int64_t ServiceID = 0;          // "service_id": the session's chosen service, 0 when none
};

// The reply of Services.
struct ServiceList {
  std::vector<Service> Services;  // "my_services"
  int64_t ServiceID = 0;          // "service_id"
};

// One signed-in device (an app session of the account).
struct Device {
  uint64_t ID = 0;           // "id"
  std::string DeviceName;    // "device_name"
  std::string Platform;      // "platform"
  std::string OSVersion;     // "os_version"
  std::string AppVersion;    // "app_version"
  std::string OSArch;        // "os_arch"
  std::string LastIP;        // "last_ip"
  std::string LastActiveAt;  // "last_active_at", as sent
  std::string CreatedAt;     // "created_at", as sent
  bool Current = false;      // "current": the session of this program
  int64_t ServiceID = 0;     // "service_id"
};

// The result of the version check.
struct Version {
  std::string Platform;         // "platform"
  std::string LatestVersion;    // "latest_version"
  std::string DownloadURL;      // "download_url"
  bool UpdateAvailable = false;  // "update_available"
  bool ForceUpdate = false;      // "force_update"
};

// One reward earned from an invited user's order.
struct Reward {
  int64_t ID = 0;            // "id"
  std::string UserEmail;     // "user_email"
  std::string PlanName;      // "plan_name"
  std::string OrderAmount;   // "order_amount", as the service formats it
  std::string RewardAmount;  // "reward_amount"
  std::string Mode;          // "mode"
  std::string RewardType;    // "reward_type"
  Num RewardValue;           // "reward_value"
  std::string CreatedAt;     // "created_at"
};

// The invitation programme of the account.
struct Affiliate {
  std::string InviteCode;       // "invite_code"
  int64_t Clicks = 0;           // "clicks"
  int64_t Signups = 0;          // "signups"
  Num ConversionRate;           // "conversion_rate", a percentage
  std::vector<Reward> Rewards;  // "rewards"
};

// One movement of the wallet.
struct BalanceEntry {
  uint64_t ID = 0;        // "id"
  std::string Amount;     // "amount": the change
  std::string Balance;    // "balance": the balance after it
  std::string Kind;       // "kind"
  std::string Remark;     // "remark"
  std::string CreatedAt;  // "created_at"
};

// The wallet.
struct Balance {
  std::string Balance;                // "balance"
  std::string WithdrawMinAmount;      // "withdraw_min_amount"
  std::vector<BalanceEntry> Entries;  // "entries"
};

// One withdrawal request and its state.
struct Withdrawal {
  int64_t ID = 0;           // "id"
  std::string Amount;       // "amount"
  std::string Method;       // "method": "alipay" or "usdt_trc20"
  std::string AccountName;  // "account_name"
  std::string Account;      // "account"
  std::string Status;       // "status"
  std::string Remark;       // "remark"
  std::string CreatedAt;    // "created_at"
};

// A withdrawal to ask for; "account_name" is left out when empty.
struct WithdrawalRequest {
  std::string Amount;       // "amount"
  std::string Method;       // "method"
  std::string AccountName;  // "account_name"
  std::string Account;      // "account"
};

struct Announcement {
  int64_t ID = 0;         // "id"
  std::string Title;      // "title"
  std::string Content;    // "content", HTML
  std::string CreatedAt;  // "created_at"
};

// The invitation link: base, "/aff.php?aff=" and the code escaped as a query component.
std::string InviteLink(std::string_view base, std::string_view code);

}  // namespace account
