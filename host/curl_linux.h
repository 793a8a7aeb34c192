#pragma once
// libcurl for the host's HTTP clients (the updater, the announcement pictures): opened on first use
// and set up once for the process, since curl_global_init may run only once and before any transfer.
#include <curl/curl.h>

#include "internal/error.h"

namespace host {

struct CurlApi {
  decltype(curl_global_init)* globalInit = nullptr;
  decltype(curl_easy_init)* init = nullptr;
  decltype(curl_easy_setopt)* setopt = nullptr;
  decltype(curl_easy_perform)* perform = nullptr;
  decltype(curl_easy_getinfo)* getinfo = nullptr;
  decltype(curl_easy_cleanup)* cleanup = nullptr;
  decltype(curl_easy_strerror)* strerror = nullptr;
};

// The bound functions, or the loader's text or "curl_global_init failed"; the outcome is kept, so a
// failure is the same on every call. Callers put their own name in front.
internal::Result<const CurlApi*> curlApi();

}  // namespace host
