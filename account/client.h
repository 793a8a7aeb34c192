#pragma once
// Client: the typed client of the account service's "/v1/" API. It holds no address, header or token;
// every request goes through Send, which the host points at the engine's request function.
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "account/shop.h"
#include "internal/error.h"
#include "internal/json.h"

namespace account {

// The engine's answer to one request.
struct Response {
  int64_t StatusCode = 0;  // 0 when the service was never reached
  std::string Body;
  std::map<std::string, std::vector<std::string>> Headers;
  std::string Error;  // the transport error, empty on success
};

// A request body: none, a text sent as it is, or a JSON value.
using Body = std::variant<std::monostate, std::string, internal::json::Value>;

// Sends one request. A failure without a response is an error; an empty error stands for "neither a
// response nor an error came back". A response whose request failed on the way carries the transport
// error in Response::Error.
using SendFunc =
    std::function<internal::Result<Response>(std::string_view method, std::string_view path, const Body& body)>;

// Reads the reply's "data" into the caller's result.
using DataReader = std::function<internal::Result<>(const internal::json::Value& data)>;

// "登录已失效，请重新登录"; ErrSession is the same error under a second name.
extern const internal::Error ErrLoginExpired;
extern const internal::Error ErrSession;

// The error of an HTTP 401 reply: its text is always that of ErrLoginExpired and internal::Is finds
// ErrLoginExpired in it; Message keeps the service's message for the credential operations.
struct AuthError {
  std::string Message;
};
internal::Error NewAuthError(std::string message);
std::optional<AuthError> AsAuthError(const internal::Error& err);

// For sign-in, registration and the password reset: an AuthError becomes a plain error with the
// service's message, else "邮箱或密码错误"; anything else passes through.
internal::Error CredentialErr(const internal::Error& err);

class Client final : public Shop {
 public:
  SendFunc Send;

  Client() = default;
  explicit Client(SendFunc send) : Send(std::move(send)) {}

  // Sends one request and decodes the reply envelope; with a result reader, "data" goes into it.
  Result<> Do(std::string_view method, std::string_view path, const Body& body,
              const DataReader& result = nullptr) const;

  // Called by the host on the client itself.
  Result<account::Login> Login(std::string_view email, std::string_view password, std::string_view deviceID,
                               std::string_view deviceName, std::string_view platform, std::string_view osVersion,
                               std::string_view appVersion);
  Result<> Register(std::string_view email, std::string_view password);
  Result<> ForgotPassword(std::string_view email);
  Result<> ResetPassword(std::string_view email, std::string_view code, std::string_view password);
  Result<> Logout();
  Result<account::Version> CheckVersion(std::string_view platform, std::string_view arch, std::string_view version);

  // Shop
  Result<account::Affiliate> Affiliate() override;
  Result<account::Announcement> Announcement(int64_t id) override;
  Result<std::vector<account::Announcement>> Announcements() override;
  Result<account::Balance> Balance() override;
  Result<std::vector<account::Category>> Categories() override;
  Result<> ChangePassword(std::string_view current, std::string_view password) override;
  Result<account::Order> CreateOrder(const account::OrderRequest& req) override;
  Result<account::Order> CreateVasItemOrder(uint64_t serviceID, uint64_t itemID,
                                            const account::VasItemOrderRequest& req) override;
  Result<account::Order> CreateVasOrder(uint64_t serviceID, const account::VasOrderRequest& req) override;
  Result<account::Order> DeviceOrder(std::string_view serviceUUID, const account::ServiceOrderRequest& req) override;
  Result<std::vector<account::Device>> Devices() override;
  Result<account::Order> EarlyResetOrder(std::string_view serviceUUID, const account::ServiceOrderRequest& req) override;
  Result<std::string> InviteBase() override;
  Result<std::vector<account::MyService>> MyServices() override;
  Result<account::NodeStats> NodeStats() override;
  Result<account::Order> Order(std::string_view outTradeNo) override;
  Result<account::OrderPage> Orders(int64_t page, int64_t pageSize) override;
  Result<std::vector<account::PaymentMethod>> PaymentMethods() override;
  Result<std::vector<account::Plan>> Plans() override;
  Result<account::Quote> QuoteCoupon(std::string_view code, std::string_view planUUID, std::string_view cycleUUID,
                                     std::string_view deviceUUID) override;
  Result<account::Order> Recharge(std::string_view amount, std::string_view paymentUUID) override;
  Result<> RevokeDevice(uint64_t id) override;
  Result<> RevokeOtherDevices() override;
  Result<> SelectService(int64_t id) override;
  Result<account::ServiceList> Services() override;
  Result<account::UnlockData> UnlockData() override;
  Result<account::Order> UpgradeOrder(std::string_view serviceUUID, const account::ServiceOrderRequest& req) override;
  Result<std::vector<account::ValueService>> ValueServices() override;
  Result<account::VasOffers> VasItemOffers(uint64_t serviceID, uint64_t itemID, std::string_view action) override;
  Result<account::VasShop> VasProducts(uint64_t serviceID) override;
  Result<account::Withdrawal> Withdraw(const account::WithdrawalRequest& req) override;
  Result<std::vector<account::Withdrawal>> Withdrawals() override;

 private:
  // Send with its exceptions caught; an empty std::function counts as no answer.
  internal::Result<Response> send(std::string_view method, std::string_view path, const Body& body) const;
  Result<account::Order> serviceOrder(std::string_view uuid, std::string_view what,
                                      const account::ServiceOrderRequest& req) const;
};

inline Client New(SendFunc send) { return Client(std::move(send)); }

}  // namespace account
