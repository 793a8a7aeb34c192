// The helper's request decoder (tunnel/proto RequestFromJSON) on parsed JSON: a request it reads, written
// and read again, is the same request.
#include "fuzz/check.h"
#include "internal/json.h"
#include "tunnel/proto.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto doc = internal::json::Parse(fuzz::text(data, size));
  if (!doc) return 0;
  auto req = tunnel::RequestFromJSON(*doc);
  if (!req) {
    fuzz::check(!req.error().Text().empty(), "a request error has a text");
    return 0;
  }
  std::string line = tunnel::Line(tunnel::ToJSON(*req));
  fuzz::check(!line.empty() && line.back() == '\n' && line.find('\n') == line.size() - 1,
              "a request is one line", line);
  auto reread = internal::json::Parse(line);
  fuzz::check(reread.has_value(), "a written request parses", line);
  auto back = tunnel::RequestFromJSON(*reread);
  fuzz::check(back.has_value() && *back == *req, "read, write, read gives the same request", line);
  return 0;
}
