// Replies of the account service (account/): the first byte picks an operation, the second the HTTP
// status, the rest is the reply's body, handed to the client's public operations through its Send.
// Every operation either gives its record or fails with a text.
#include <array>
#include <functional>

#include "account/client.h"
#include "fuzz/check.h"

namespace {

using account::Client;

// A template, because the operations return different record types. A success passes unchecked; a
// failure with an empty text aborts the run.
template <typename T>
void expectText(const internal::Result<T>& r) {
  if (!r) fuzz::check(!r.error().Text().empty(), "a failed reply has an error text");
}

// The position in this table is the operation's number, so reordering it changes what a saved
// input exercises. The count in the type must follow the list: a missing entry would leave an
// empty function that throws when called.
const std::array<std::function<void(Client&)>, 24> kOps = {
    [](Client& c) { expectText(c.Login("a@b.c", "pw", "dev", "name", "linux", "12", "1.0")); },
    [](Client& c) { expectText(c.Register("a@b.c", "pw")); },
    [](Client& c) { expectText(c.CheckVersion("linux", "x64", "1.0")); },
    [](Client& c) { expectText(c.Services()); },
    [](Client& c) { expectText(c.MyServices()); },
    [](Client& c) { expectText(c.Devices()); },
    [](Client& c) { expectText(c.Plans()); },
    [](Client& c) { expectText(c.Categories()); },
    [](Client& c) { expectText(c.PaymentMethods()); },
    [](Client& c) { expectText(c.QuoteCoupon("CODE", "p", "c", "d")); },
    [](Client& c) { expectText(c.Order("T1")); },
    [](Client& c) { expectText(c.Orders(1, 20)); },
    [](Client& c) { expectText(c.Balance()); },
    [](Client& c) { expectText(c.Withdrawals()); },
    [](Client& c) { expectText(c.Affiliate()); },
    [](Client& c) { expectText(c.InviteBase()); },
    [](Client& c) { expectText(c.Announcements()); },
    [](Client& c) { expectText(c.Announcement(7)); },
    [](Client& c) { expectText(c.NodeStats()); },
    [](Client& c) { expectText(c.UnlockData()); },
    [](Client& c) { expectText(c.ValueServices()); },
    [](Client& c) { expectText(c.VasProducts(3)); },
    [](Client& c) { expectText(c.VasItemOffers(3, 4, "buy")); },
    [](Client& c) { expectText(c.Recharge("10.00", "pay")); },
};

// Three of the eight places hold 200, so more inputs reach the code that reads a successful body.
constexpr std::array<int64_t, 8> kStatus = {200, 200, 200, 201, 400, 401, 404, 500};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  // The remainder maps any byte to an entry: 25 % 24 picks the second, Register.
  const auto& op = kOps[data[0] % kOps.size()];
  account::Response reply;
  reply.StatusCode = kStatus[data[1] % kStatus.size()];
  reply.Body.assign(reinterpret_cast<const char*>(data + 2), size - 2);
  // Every request gets the same reply, whatever its arguments. The lambda holds reply by
  // reference, so reply is declared before the client and outlives it.
  Client client([&reply](std::string_view, std::string_view, const account::Body&) -> internal::Result<account::Response> {
    return reply;
  });
  op(client);
  return 0;
}
