/*
 * Turns the account service's JSON replies into records and sends the sign-out, service, device,
 * version, invitation, wallet and announcement requests. Call makes an empty record and hands Do a
 * reader for it; Do checks the reply envelope first and only then passes "data" on, to be read
 * through the readValue overloads that pair JSON keys with fields. Methods returning Result<> give
 * Do no reader, so their success says only that the request was accepted. InviteBase passes a
 * reader of its own, because it picks one of two settings instead of filling a record.
 */
#include "account/api.h"

#include "account/call.h"
#include "account/text.h"
#include "internal/format.h"

namespace account {

using internal::Fail;
using internal::Result;
using internal::Sprintf;

bool readValue(const JSON& v, Service& s, ReadCtx& c) {
  return Fields(v, c)("id", s.ID)("status", s.Status)("service_name", s.Name)("next_due_date", s.NextDueDate);
}

bool readValue(const JSON& v, Login& l, ReadCtx& c) {
  return Fields(v, c)("token", l.Token)("my_services", l.Services)("service_id", l.ServiceID);
}

bool readValue(const JSON& v, ServiceList& l, ReadCtx& c) {
  return Fields(v, c)("my_services", l.Services)("service_id", l.ServiceID);
}

bool readValue(const JSON& v, Device& d, ReadCtx& c) {
  return Fields(v, c)("id", d.ID)("device_name", d.DeviceName)("platform", d.Platform)("os_version", d.OSVersion)(
      "app_version", d.AppVersion)("os_arch", d.OSArch)("last_ip", d.LastIP)("last_active_at", d.LastActiveAt)(
      "created_at", d.CreatedAt)("current", d.Current)("service_id", d.ServiceID);
}

bool readValue(const JSON& v, Version& r, ReadCtx& c) {
  return Fields(v, c)("platform", r.Platform)("latest_version", r.LatestVersion)("download_url", r.DownloadURL)(
      "update_available", r.UpdateAvailable)("force_update", r.ForceUpdate);
}

bool readValue(const JSON& v, Reward& r, ReadCtx& c) {
  return Fields(v, c)("id", r.ID)("user_email", r.UserEmail)("plan_name", r.PlanName)("order_amount", r.OrderAmount)(
      "reward_amount", r.RewardAmount)("mode", r.Mode)("reward_type", r.RewardType)("reward_value", r.RewardValue)(
      "created_at", r.CreatedAt);
}

bool readValue(const JSON& v, Affiliate& a, ReadCtx& c) {
  return Fields(v, c)("invite_code", a.InviteCode)("clicks", a.Clicks)("signups", a.Signups)(
      "conversion_rate", a.ConversionRate)("rewards", a.Rewards);
}

bool readValue(const JSON& v, BalanceEntry& e, ReadCtx& c) {
  return Fields(v, c)("id", e.ID)("amount", e.Amount)("balance", e.Balance)("kind", e.Kind)("remark", e.Remark)(
      "created_at", e.CreatedAt);
}

bool readValue(const JSON& v, Balance& b, ReadCtx& c) {
  return Fields(v, c)("balance", b.Balance)("withdraw_min_amount", b.WithdrawMinAmount)("entries", b.Entries);
}

bool readValue(const JSON& v, Withdrawal& w, ReadCtx& c) {
  return Fields(v, c)("id", w.ID)("amount", w.Amount)("method", w.Method)("account_name", w.AccountName)(
      "account", w.Account)("status", w.Status)("remark", w.Remark)("created_at", w.CreatedAt);
}

// Keys may be absent: {"id":5} alone succeeds and leaves the texts empty. A value of the wrong
// kind fails instead, so {"id":"5"} comes back from Do as a format error naming data.id.
bool readValue(const JSON& v, Announcement& a, ReadCtx& c) {
  return Fields(v, c)("id", a.ID)("title", a.Title)("content", a.Content)("created_at", a.CreatedAt);
}

// The base is joined as it stands, so it must not end in a slash; InviteBase strips trailing ones
// for this reason.
std::string InviteLink(std::string_view base, std::string_view code) {
  return std::string(base) + "/aff.php?aff=" + QueryEscape(code);
}

Result<ServiceList> Client::Services() { return Call<ServiceList>(*this, "GET", "/v1/app/services"); }

Result<> Client::SelectService(int64_t id) {
  return Do("POST", "/v1/app/session/service", Object({{"service_id", JSON(id)}}));
}

Result<> Client::Logout() { return Do("POST", "/v1/app/logout", {}); }

Result<std::vector<Device>> Client::Devices() { return Call<std::vector<Device>>(*this, "GET", "/v1/app/sessions"); }

Result<> Client::RevokeDevice(uint64_t id) { return Do("DELETE", Sprintf("/v1/app/sessions/%d", id), {}); }

Result<> Client::RevokeOtherDevices() { return Do("POST", "/v1/app/sessions/revoke-others", {}); }

// Each value is escaped on its own before joining, so an & or = inside one cannot start another
// parameter.
Result<Version> Client::CheckVersion(std::string_view platform, std::string_view arch, std::string_view version) {
  // Keys in ascending order, as a sorted query encoding gives them.
  std::string q = "arch=" + QueryEscape(arch) + "&platform=" + QueryEscape(platform) + "&version=" + QueryEscape(version);
  return Call<Version>(*this, "GET", "/v1/app/version?" + q);
}

// The record needs its namespace here, since inside Client the plain name Affiliate means this
// method; Balance and Announcement below are in the same position.
Result<account::Affiliate> Client::Affiliate() { return Call<account::Affiliate>(*this, "GET", "/v1/user/affiliate"); }

Result<account::Balance> Client::Balance() { return Call<account::Balance>(*this, "GET", "/v1/user/balance"); }

Result<std::vector<Withdrawal>> Client::Withdrawals() {
  return Call<std::vector<Withdrawal>>(*this, "GET", "/v1/user/withdrawals");
}

Result<Withdrawal> Client::Withdraw(const WithdrawalRequest& req) {
  JSON body = Object({{"amount", JSON(req.Amount)}, {"method", JSON(req.Method)}});
  SetIf(body, "account_name", req.AccountName);
  // Added even when empty, unlike account_name, and added last to keep the order amount, method,
  // account_name, account.
  body.Members().emplace_back("account", JSON(req.Account));
  return Call<Withdrawal>(*this, "POST", "/v1/user/withdrawals", body);
}

Result<std::string> Client::InviteBase() {
  // Stays an empty object when the reply has no "data" or a null one, since Do then skips the
  // reader; both lookups below miss and the call ends in the final error.
  JSON config = JSON::Object();
  auto r = Do("GET", "/v1/app/config", {}, [&](const JSON& data) -> Result<> {
    if (!data.IsObject()) return Fail("data: an object expected, got " + Shown(data));
    // A copy is needed because data belongs to the document parsed inside Do, which is gone once
    // Do returns, while v and s below still point into config.
    config = data;
    return {};
  });
  // The error is passed on unchanged, so an expired login can still be recognised by the caller.
  if (!r) return std::unexpected(r.error());
  // The order is the preference: site_url is used only when affiliate_domain is absent, not a text
  // or blank.
  for (const char* key : {"affiliate_domain", "site_url"}) {
    const JSON* v = config.Find(key);
    if (!v || !v->IsString()) continue;
    std::string_view s = TrimSpace(v->Text());
    if (s.empty()) continue;
    while (!s.empty() && s.back() == '/') s.remove_suffix(1);
    if (s.find("://") != std::string_view::npos) return std::string(s);
    return "https://" + std::string(s);
  }
  return Fail("未配置推广域名");
}

Result<std::vector<account::Announcement>> Client::Announcements() {
  return Call<std::vector<account::Announcement>>(*this, "GET", "/v1/announcements");
}

Result<account::Announcement> Client::Announcement(int64_t id) {
  return Call<account::Announcement>(*this, "GET", Sprintf("/v1/announcements/%d", id));
}

}  // namespace account
