#pragma once
// The order-confirmation dialog every purchase shares, the pay dialog with its QR code and the
// success dialog. UI thread only; the palette must hold the frame's look.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "gui/kit/widgets.h"

namespace account {
struct PaymentMethod;
}

namespace gui {

class Model;

// One line of an order's price breakdown; negative cents are a deduction.
struct priceLine {
  std::string label;
  int64_t cents = 0;
};

// What an order dialog shows; its owner fills it afresh on every frame.
struct orderSpec {
  std::string keyBase;
  std::string title;
  std::string sub;
  std::function<void()> left;
  std::vector<priceLine> priceLines;
  std::string blocked;  // why the order cannot be placed; replaces the price lines
  bool ready = false;
  bool ordering = false;
  std::string err;
  std::string confirmText;
  float width = 0;
  std::function<void()> extra;
  bool inlineTotal = false;  // "inline" in the design: the total as one row in the accent
  Action onClose;
  Action onConfirm;
};

// The settlement's figures in cents: the sum (never below 0), the balance used (within [0, sum]), the
// fee on what is left and the total. A negative line sum blocks the order.
struct settled {
  int64_t sum = 0, used = 0, fee = 0, total = 0;
  bool negative = false;
};
settled settle(const Model& m, const std::vector<priceLine>& lines);

// keyBase + "-dialog" in a modal layer.
void orderDialog(ui::Context& ctx, Model& m, const orderSpec& spec);
// A payment method to pick, keyed keyPrefix + its UUID: badge, name, fee and radio dot.
void paymentMethodRow(ui::Context& ctx, Model& m, const account::PaymentMethod& p, const std::string& keyPrefix);
// "pay" while an order is paid, "paid" after it (the latter wins).
void payDialog(ui::Context& ctx, Model& m);

// A QR code at error-correction level M: its modules row by row, true for dark. Nothing when the
// text cannot be encoded.
struct qrCode {
  int size = 0;
  std::vector<bool> dark;
};
std::optional<qrCode> encodeQR(const std::string& text);
// The text as a QR code in a white square of side px with a quiet zone of 4 modules.
void qrView(ui::Context& ctx, const std::string& text, float side);

}  // namespace gui
