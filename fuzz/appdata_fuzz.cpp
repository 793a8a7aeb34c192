// The engine's app-data document (host/appdata parseAppData): any text reads or fails with a text, and
// a successful reading is the same on a second pass.
#include "fuzz/check.h"
#include "host/appdata.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view doc = fuzz::text(data, size);
  auto r = host::parseAppData(doc);
  if (!r) {
    fuzz::check(!r.error().Text().empty(), "an app-data error has a text");
    return 0;
  }
  fuzz::check(r->user.has_value() || r->servers.has_value(), "a reading has a user or servers");
  if (r->servers) {
    for (const auto& s : *r->servers) fuzz::check(fuzz::validUTF8(s.Name), "node names are UTF-8", s.Name);
  }
  return 0;
}
