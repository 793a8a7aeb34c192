// The plan-description reader (account/plandesc ParsePlanDesc): any HTML gives a description whose texts
// are UTF-8, and the same one on a second reading.
#include "account/plandesc.h"
#include "fuzz/check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view html = fuzz::text(data, size);
  account::PlanDesc d = account::ParsePlanDesc(html);
  auto utf8 = [](const std::string& s) {
    fuzz::check(fuzz::validUTF8(s), "plan-description texts are UTF-8", s);
  };
  utf8(d.Guarantee);
  utf8(d.CouponTitle);
  for (const auto& s : d.Stats) utf8(s.Value), utf8(s.Label);
  for (const auto& g : d.Groups)
    for (const auto& f : g.Features) utf8(f);
  for (const auto& c : d.Coupons) utf8(c.Label), utf8(c.Code);
  for (const auto& n : d.Notes) utf8(n);
  fuzz::check(account::ParsePlanDesc(html) == d, "reading a description is deterministic");
  return 0;
}
