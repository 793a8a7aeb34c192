#pragma once
// Records of the value-added services (the dedicated lines' shop).
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace account {

// A notice to confirm before buying.
struct BuyNotice {
  std::string Title;   // "title"
  std::string Text;    // "text"
  std::string OK;      // "ok"
  std::string Cancel;  // "cancel"
};

// One value-added service offered by the app configuration.
struct ValueService {
  uint64_t ID = 0;                     // "id"
  std::string Name;                    // "name"
  std::string Plugin;                  // "plugin"
  std::optional<account::BuyNotice> BuyNotice;  // "buy_notice"
};

struct VasProduct {
  std::string SKU;                                        // "sku"
  std::string Name;                                       // "name"
  std::string Group;                                      // "group"
  int64_t PriceCents = 0;                                 // "price_cents"
  bool Available = false;                                 // "available"
  int64_t MaxQuantity = 0;                                // "max_quantity"
  std::map<std::string, std::string> Attrs;               // "attrs"
  std::string Region;                                     // "region"
  std::string CountryCode;                                // "country_code"
  int64_t DurationDays = 0;                               // "duration_days"
  int64_t MonthlyCents = 0;                               // "monthly_cents"
  std::map<std::string, std::vector<std::string>> Options;  // "options"
  std::optional<int64_t> Stock;                           // "stock"

  // The "city" attribute, trimmed, else the trimmed region.
  std::string City() const;
};

// One priced value of an option.
struct VasTier {
  std::string Value;         // "value"
  std::string Label;         // "label"
  std::string Note;          // "note"
  int64_t MonthlyCents = 0;  // "monthly_cents"
};

struct VasShop {
  std::vector<VasProduct> Products;                      // "products"
  std::map<std::string, std::vector<VasTier>> Options;  // "options"
};

struct VasLine {
  std::string SKU;                              // "sku"
  int64_t Quantity = 0;                         // "quantity"
  std::map<std::string, std::string> Options;  // "options", left out when empty
};

struct VasOrderRequest {
  std::vector<VasLine> Lines;  // "lines"
  std::string PaymentUUID;     // "payment_uuid", always sent
  bool UseBalance = false;     // "use_balance", always sent
};

struct VasChoice {
  std::string Key;       // "key"
  std::string Label;     // "label"
  std::string Note;      // "note"
  std::string Amount;    // "amount", as the service formats it
  bool Current = false;  // "current"
};

// Renewal or upgrade offers for one bought item.
struct VasOffers {
  std::string Action;              // "action"
  std::string ItemTitle;           // "item_title"
  std::string Hint;                // "hint"
  std::vector<VasChoice> Choices;  // "choices"
};

// Every key always sent.
struct VasItemOrderRequest {
  std::string Action;       // "action"
  std::string Choice;       // "choice": the chosen VasChoice::Key
  std::string PaymentUUID;  // "payment_uuid"
  bool UseBalance = false;  // "use_balance"
};

}  // namespace account
