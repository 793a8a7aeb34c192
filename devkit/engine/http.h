#pragma once
// Account requests over HTTP: libcurl on Linux, WinHTTP on Windows. Safe to call from many threads
// at once.
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "internal/json.h"

namespace devkit::engine {

// The account service's address: VORN_DEV_API, default http://127.0.0.1:18080, without a trailing "/".
std::string APIBase();

struct HTTPResult {
  long status = 0;       // 0: the server was never reached
  std::string body;
  internal::json::Value headers = internal::json::Value::Object();  // name → text, or list when repeated
  bool latin1 = false;   // body was not UTF-8 and has been carried as Latin-1 text
  std::string error;     // transport error
};

// One request to url; token, when not empty, goes as "Authorization: Bearer".
HTTPResult Fetch(std::string_view method, const std::string& url, std::string_view body, const std::string& token);

// For the platform's Fetch: response headers in the order received, a repeated name collecting its
// values; a line without a colon is skipped.
using HeaderList = std::vector<std::pair<std::string, std::vector<std::string>>>;
void AddHeaderLine(HeaderList& headers, std::string_view line);
// Sets body (Latin-1 carried as UTF-8 when it is not UTF-8) and the headers object of r.
void SetBodyAndHeaders(HTTPResult& r, std::string body, const HeaderList& headers);

// The engine's JSON reply to vorn_Request.
std::string ResponseJSON(const HTTPResult& r);

}  // namespace devkit::engine
