/*
 * Declares the abstract interface through which screens reach the account service. Each operation
 * is pure virtual and returns a Result with either the decoded value or an error, so callers
 * depend on this class and not on how requests are made. It holds no state and enforces no order
 * of calls.
 */
#pragma once
// Shop: what the screens may ask of the account service. Client implements it; every operation
// blocks until the reply is decoded, so the screens call it from background tasks.
#include <cstdint>
#include <string_view>
#include <vector>

#include "account/api.h"
#include "account/nodes.h"
#include "account/orders.h"
#include "account/unlock.h"
#include "account/vas.h"
#include "internal/error.h"

namespace account {

class Shop {
 public:
  // T defaults to void, so Result<> is the outcome of an operation that yields nothing but success
  // or an error.
  template <typename T = void>
  using Result = internal::Result<T>;

  // Virtual so that an implementation can be destroyed through a pointer to Shop.
  virtual ~Shop() = default;

  // The account:: prefix is needed: inside the class, names such as Affiliate, Order and Balance
  // denote the methods and hide the types.
  virtual Result<account::Affiliate> Affiliate() = 0;
  virtual Result<account::Announcement> Announcement(int64_t id) = 0;
  virtual Result<std::vector<account::Announcement>> Announcements() = 0;
  virtual Result<account::Balance> Balance() = 0;
  virtual Result<std::vector<account::Category>> Categories() = 0;
  // A string_view argument does not own its text, so here and below the caller must keep it alive
  // until the call returns.
  virtual Result<> ChangePassword(std::string_view current, std::string_view password) = 0;
  virtual Result<account::Order> CreateOrder(const account::OrderRequest& req) = 0;
  virtual Result<account::Order> CreateVasItemOrder(uint64_t serviceID, uint64_t itemID,
                                                    const account::VasItemOrderRequest& req) = 0;
  virtual Result<account::Order> CreateVasOrder(uint64_t serviceID, const account::VasOrderRequest& req) = 0;
  // Plan services are addressed by a text UUID here, while the Vas operations take a numeric
  // serviceID; the two are not interchangeable.
  virtual Result<account::Order> DeviceOrder(std::string_view serviceUUID, const account::ServiceOrderRequest& req) = 0;
  virtual Result<std::vector<account::Device>> Devices() = 0;
  virtual Result<account::Order> EarlyResetOrder(std::string_view serviceUUID,
                                                 const account::ServiceOrderRequest& req) = 0;
  virtual Result<std::string> InviteBase() = 0;
  virtual Result<std::vector<account::MyService>> MyServices() = 0;
  virtual Result<account::NodeStats> NodeStats() = 0;
  virtual Result<account::Order> Order(std::string_view outTradeNo) = 0;
  virtual Result<account::OrderPage> Orders(int64_t page, int64_t pageSize) = 0;
  virtual Result<std::vector<account::PaymentMethod>> PaymentMethods() = 0;
  virtual Result<std::vector<account::Plan>> Plans() = 0;
  virtual Result<account::Quote> QuoteCoupon(std::string_view code, std::string_view planUUID,
                                             std::string_view cycleUUID, std::string_view deviceUUID) = 0;
  virtual Result<account::Order> Recharge(std::string_view amount, std::string_view paymentUUID) = 0;
  virtual Result<> RevokeDevice(uint64_t id) = 0;
  virtual Result<> RevokeOtherDevices() = 0;
  virtual Result<> SelectService(int64_t id) = 0;
  virtual Result<account::ServiceList> Services() = 0;
  virtual Result<account::UnlockData> UnlockData() = 0;
  virtual Result<account::Order> UpgradeOrder(std::string_view serviceUUID, const account::ServiceOrderRequest& req) = 0;
  virtual Result<std::vector<account::ValueService>> ValueServices() = 0;
  virtual Result<account::VasOffers> VasItemOffers(uint64_t serviceID, uint64_t itemID, std::string_view action) = 0;
  virtual Result<account::VasShop> VasProducts(uint64_t serviceID) = 0;
  virtual Result<account::Withdrawal> Withdraw(const account::WithdrawalRequest& req) = 0;
  virtual Result<std::vector<account::Withdrawal>> Withdrawals() = 0;
};

}  // namespace account
