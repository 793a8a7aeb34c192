/*
 * Talks to the value-added services' shop: lists the services and products, fetches offers for a
 * bought item and places both kinds of order. Replies are read through the readValue overloads,
 * which tie fields to JSON keys, while request bodies are built by hand in the order methods. An
 * item order follows from an offers call: the key of one of the returned choices goes back as the
 * order's choice.
 */
#include "account/vas.h"

#include "account/call.h"
#include "account/text.h"
#include "internal/format.h"

namespace account {

using internal::Result;
using internal::Sprintf;

bool readValue(const JSON& v, BuyNotice& x, ReadCtx& c) {
  return Fields(v, c)("title", x.Title)("text", x.Text)("ok", x.OK)("cancel", x.Cancel);
}

bool readValue(const JSON& v, ValueService& x, ReadCtx& c) {
  return Fields(v, c)("id", x.ID)("name", x.Name)("plugin", x.Plugin)("buy_notice", x.BuyNotice);
}

bool readValue(const JSON& v, VasProduct& x, ReadCtx& c) {
  return Fields(v, c)("sku", x.SKU)("name", x.Name)("group", x.Group)("price_cents", x.PriceCents)(
      "available", x.Available)("max_quantity", x.MaxQuantity)("attrs", x.Attrs)("region", x.Region)(
      "country_code", x.CountryCode)("duration_days", x.DurationDays)("monthly_cents", x.MonthlyCents)(
      "options", x.Options)("stock", x.Stock);
}

bool readValue(const JSON& v, VasTier& x, ReadCtx& c) {
  return Fields(v, c)("value", x.Value)("label", x.Label)("note", x.Note)("monthly_cents", x.MonthlyCents);
}

bool readValue(const JSON& v, VasShop& x, ReadCtx& c) {
  return Fields(v, c)("products", x.Products)("options", x.Options);
}

bool readValue(const JSON& v, VasChoice& x, ReadCtx& c) {
  return Fields(v, c)("key", x.Key)("label", x.Label)("note", x.Note)("amount", x.Amount)("current", x.Current);
}

bool readValue(const JSON& v, VasOffers& x, ReadCtx& c) {
  return Fields(v, c)("action", x.Action)("item_title", x.ItemTitle)("hint", x.Hint)("choices", x.Choices);
}

namespace {

// A wrapper for the one key wanted from the app configuration; ValueServices unwraps it again, so
// callers see only the list.
struct AppConfig {
  std::vector<ValueService> services;
};

bool readValue(const JSON& v, AppConfig& x, ReadCtx& c) { return Fields(v, c)("value_services", x.services); }

}  // namespace

std::string VasProduct::City() const {
  if (auto it = Attrs.find("city"); it != Attrs.end()) {
    // A city of blanks counts as missing: " " with the region " HK " gives "HK". With both blank
    // the result is empty.
    std::string_view city = TrimSpace(it->second);
    if (!city.empty()) return std::string(city);
  }
  return std::string(TrimSpace(Region));
}

Result<std::vector<ValueService>> Client::ValueServices() {
  auto r = Call<AppConfig>(*this, "GET", "/v1/app/config");
  if (!r) return std::unexpected(r.error());
  // The reply is local and about to go, so its list is moved out instead of copied.
  return std::move(r->services);
}

Result<VasShop> Client::VasProducts(uint64_t serviceID) {
  return Call<VasShop>(*this, "GET", Sprintf("/v1/user/vas/%d/products", serviceID));
}

Result<account::Order> Client::CreateVasOrder(uint64_t serviceID, const VasOrderRequest& req) {
  // The lines go out in the order of the request, and nothing here merges two lines with the same
  // SKU.
  JSON lines = JSON::Array();
  for (const auto& l : req.Lines) {
    JSON line = Object({{"sku", JSON(l.SKU)}, {"quantity", JSON(l.Quantity)}});
    // The key is left out when there are no options, so the service gets no empty object.
    if (!l.Options.empty()) {
      JSON opts = JSON::Object();  // std::map: keys ascending
      // Appending straight to the members is enough, as a map cannot hold the same key twice.
      for (const auto& [k, v] : l.Options) opts.Members().emplace_back(k, JSON(v));
      line.Members().emplace_back("options", std::move(opts));
    }
    // The line is moved away here, so its options have to be attached before this.
    lines.Push(std::move(line));
  }
  JSON body = Object({{"lines", lines}, {"payment_uuid", JSON(req.PaymentUUID)}, {"use_balance", JSON(req.UseBalance)}});
  return Call<account::Order>(*this, "POST", Sprintf("/v1/user/vas/%d/orders", serviceID), body);
}

// The action word goes into the query escaped, so a word from elsewhere cannot add query keys.
Result<VasOffers> Client::VasItemOffers(uint64_t serviceID, uint64_t itemID, std::string_view action) {
  // The two ids are unsigned numbers and print as digits, so the action is the only free text
  // here: "a&b" is sent as "a%26b".
  return Call<VasOffers>(*this, "GET",
                         Sprintf("/v1/user/vas/%d/items/%d/offers?action=%s", serviceID, itemID, QueryEscape(action)));
}

Result<account::Order> Client::CreateVasItemOrder(uint64_t serviceID, uint64_t itemID, const VasItemOrderRequest& req) {
  // All four keys are written whatever they hold: an empty payment_uuid is sent as "" and an unset
  // use_balance as false.
  JSON body = Object({{"action", JSON(req.Action)},
                      {"choice", JSON(req.Choice)},
                      {"payment_uuid", JSON(req.PaymentUUID)},
                      {"use_balance", JSON(req.UseBalance)}});
  return Call<account::Order>(*this, "POST", Sprintf("/v1/user/vas/%d/items/%d/orders", serviceID, itemID), body);
}

}  // namespace account
