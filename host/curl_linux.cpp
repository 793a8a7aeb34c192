/*
 * Loads libcurl at run time and hands out one shared table of its functions, so callers need no
 * link-time dependency on it.
 */
#include "host/curl_linux.h"

#include "host/platform.h"

namespace host {

internal::Result<const CurlApi*> curlApi() {
  static LazyLibrary lib("libcurl.so.4");
  // A static local is initialised once even when threads race, so loading and curl_global_init run
  // a single time.
  static const internal::Result<CurlApi> api = []() -> internal::Result<CurlApi> {
    CurlApi a;
    // All seven binds run before the loop looks at them; the first failure in this order is
    // reported.
    for (auto bound : {lib.bind(a.globalInit, "curl_global_init"), lib.bind(a.init, "curl_easy_init"),
                       lib.bind(a.setopt, "curl_easy_setopt"), lib.bind(a.perform, "curl_easy_perform"),
                       lib.bind(a.getinfo, "curl_easy_getinfo"), lib.bind(a.cleanup, "curl_easy_cleanup"),
                       lib.bind(a.strerror, "curl_easy_strerror")})
      if (!bound) return internal::Fail(bound.error());
    if (a.globalInit(CURL_GLOBAL_DEFAULT) != CURLE_OK) return internal::Fail("curl_global_init failed");
    return a;
  }();
  if (!api) return internal::Fail(api.error());
  // Points into the static, so callers may keep it and must not free it.
  return &*api;
}

}  // namespace host
