#pragma once
// Account requests over HTTP with libcurl. Safe to call from many threads at once.
#include <string>
#include <string_view>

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

// The engine's JSON reply to vorn_Request.
std::string ResponseJSON(const HTTPResult& r);

}  // namespace devkit::engine
