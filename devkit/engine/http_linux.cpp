// Account requests with libcurl.
#include <curl/curl.h>

#include <mutex>

#include "devkit/engine/http.h"

namespace devkit::engine {

namespace {

// curl_global_init has to run before handles are made, and call_once lets the first Fetch do it
// even when several threads arrive together.
std::once_flag curlOnce;

// Both callbacks write here through the user pointer. It lives on Fetch's stack, which outlasts
// the transfer.
struct Collected {
  std::string body;
  HeaderList headers;
};

// Called once per piece of the body, so it appends. Returning any count but size * n makes curl
// abort the transfer.
size_t onBody(char* data, size_t size, size_t n, void* user) {
  static_cast<Collected*>(user)->body.append(data, size * n);
  return size * n;
}

size_t onHeader(char* data, size_t size, size_t n, void* user) {
  auto* c = static_cast<Collected*>(user);
  std::string_view line(data, size * n);
  if (line.starts_with("HTTP/")) {
    c->headers.clear();  // a new status line (after 100 Continue) starts a new header block
    return size * n;
  }
  AddHeaderLine(c->headers, line);
  return size * n;
}

}  // namespace

HTTPResult Fetch(std::string_view method, const std::string& url, std::string_view body, const std::string& token) {
  std::call_once(curlOnce, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
  HTTPResult r;
  CURL* h = curl_easy_init();
  if (!h) {
    r.error = "curl: cannot create a handle";
    return r;
  }
  Collected c;
  char errbuf[CURL_ERROR_SIZE] = {};
  // curl needs terminated strings, which a string_view does not promise. CURLOPT_POSTFIELDS keeps
  // only a pointer, so payload must live until the transfer ends.
  std::string m(method);
  std::string payload(body);
  curl_slist* hdrs = nullptr;
  hdrs = curl_slist_append(hdrs, "Accept: application/json");
  // An empty value removes the header curl would otherwise add for larger bodies, so no upload
  // waits for "100 Continue".
  hdrs = curl_slist_append(hdrs, "Expect:");
  if (!payload.empty()) hdrs = curl_slist_append(hdrs, "Content-Type: application/json");
  std::string auth;
  if (!token.empty()) {
    auth = "Authorization: Bearer " + token;
    hdrs = curl_slist_append(hdrs, auth.c_str());
  }
  curl_easy_setopt(h, CURLOPT_URL, url.c_str());
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_NOPROXY, "*");  // straight to the service, whatever the environment says
  curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT, 10L);
  curl_easy_setopt(h, CURLOPT_TIMEOUT, 60L);
  curl_easy_setopt(h, CURLOPT_USERAGENT, "vornapp-dev-engine");
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, hdrs);
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errbuf);
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, onBody);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &c);
  curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, onHeader);
  curl_easy_setopt(h, CURLOPT_HEADERDATA, &c);
  // A GET that carries a body takes the last branch, since CURLOPT_HTTPGET would send none.
  if (m == "GET" && payload.empty()) {
    curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
  } else if (m == "HEAD") {
    // As a mere custom method name, HEAD would leave curl waiting for a body that never comes.
    curl_easy_setopt(h, CURLOPT_NOBODY, 1L);
  } else {
    curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, m.c_str());
    // These methods send a body even when it is empty, so the request states a length of 0.
    if (!payload.empty() || m == "POST" || m == "PUT" || m == "PATCH") {
      curl_easy_setopt(h, CURLOPT_POSTFIELDS, payload.data());
      curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(payload.size()));
    }
  }
  CURLcode rc = curl_easy_perform(h);
  if (rc != CURLE_OK) {
    // errbuf starts zeroed and stays empty when curl has no detail to add; the general text for
    // the code then serves.
    std::string why = errbuf[0] ? errbuf : curl_easy_strerror(rc);
    r.error = m + " \"" + url + "\": " + why;
  } else {
    // An HTTP status such as 404 is still CURLE_OK: error is set only when the transfer itself
    // failed.
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &r.status);
    SetBodyAndHeaders(r, std::move(c.body), c.headers);
  }
  curl_slist_free_all(hdrs);
  curl_easy_cleanup(h);
  return r;
}

}  // namespace devkit::engine
