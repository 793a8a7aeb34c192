// The announcement pictures' client on libcurl, opened on first use.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <semaphore>

#include "host/curl_linux.h"
#include "host/pictures.h"
#include "internal/format.h"

namespace host {

using internal::Errorf;
using internal::Fail;
using internal::Result;

namespace {

// Downloads at once; the others wait for a turn.
std::counting_semaphore<4> turns{4};

bool forbidden4(uint32_t a) {  // host order
  uint8_t b0 = uint8_t(a >> 24), b1 = uint8_t(a >> 16);
  return b0 == 0 || b0 == 127 || b0 == 10 || (b0 == 172 && (b1 & 0xF0) == 16) || (b0 == 192 && b1 == 168) ||
         (b0 == 169 && b1 == 254) || b0 >= 224;  // this network, loopback, private, link-local, multicast and above
}

bool forbidden6(const in6_addr& a) {
  const uint8_t* b = a.s6_addr;
  static const uint8_t zero[16] = {};
  if (std::memcmp(b, zero, 15) == 0 && (b[15] == 0 || b[15] == 1)) return true;  // :: and ::1
  bool mapped = std::memcmp(b, zero, 10) == 0 && b[10] == 0xFF && b[11] == 0xFF;
  if (mapped) return forbidden4(uint32_t(b[12]) << 24 | uint32_t(b[13]) << 16 | uint32_t(b[14]) << 8 | b[15]);
  return (b[0] & 0xFE) == 0xFC ||                  // unique local fc00::/7
         (b[0] == 0xFE && (b[1] & 0xC0) == 0x80) ||  // link local fe80::/10
         b[0] == 0xFF;                               // multicast
}

struct Hop {
  const CurlApi* api;
  const PictureOptions* options;
  long status = 0;
  bool statusSeen = false;
  std::string body;
  std::optional<std::string> stop;  // why the transfer was cut
};

curl_socket_t openChecked(void* user, curlsocktype purpose, curl_sockaddr* addr) {
  auto* hop = static_cast<Hop*>(user);
  if (purpose != CURLSOCKTYPE_IPCXN) return CURL_SOCKET_BAD;
  bool refused = true;
  int port = 0;
  if (addr->family == AF_INET) {
    const auto* in = reinterpret_cast<const sockaddr_in*>(&addr->addr);
    port = ntohs(in->sin_port);
    uint32_t a = ntohl(in->sin_addr.s_addr);
    refused = forbidden4(a) && !(hop->options->testLoopbackPort != 0 && (a >> 24) == 127 &&
                                 port == hop->options->testLoopbackPort);
  } else if (addr->family == AF_INET6) {
    const auto* in6 = reinterpret_cast<const sockaddr_in6*>(&addr->addr);
    refused = forbidden6(in6->sin6_addr);
  }
  if (refused) {
    hop->stop = "picture address refused";
    return CURL_SOCKET_BAD;
  }
  return socket(addr->family, addr->socktype, addr->protocol);
}

size_t onHeader(char* data, size_t size, size_t n, void* user) {
  auto* hop = static_cast<Hop*>(user);
  std::string_view line(data, size * n);
  if (line.starts_with("HTTP/")) {
    hop->status = 0;
    auto sp = line.find(' ');
    if (sp != std::string_view::npos) hop->status = std::atol(std::string(line.substr(sp + 1, 3)).c_str());
    return size * n;
  }
  auto colon = line.find(':');
  if (hop->status == 200 && colon != std::string_view::npos) {
    std::string name(line.substr(0, colon));
    for (auto& c : name) c = char(std::tolower(static_cast<unsigned char>(c)));
    if (name == "content-length") {
      long long length = std::atoll(std::string(line.substr(colon + 1)).c_str());
      if (length > hop->options->maxBytes) {
        hop->stop = "picture too large";
        return CURL_WRITEFUNC_ERROR;
      }
    }
  }
  return size * n;
}

size_t onBody(char* data, size_t size, size_t n, void* user) {
  auto* hop = static_cast<Hop*>(user);
  if (hop->status != 200) return size * n;  // an error page or a redirect's body is not kept
  if (int64_t(hop->body.size() + size * n) > hop->options->maxBytes) {
    hop->stop = "picture too large";
    return CURL_WRITEFUNC_ERROR;
  }
  hop->body.append(data, size * n);
  return size * n;
}

}  // namespace

bool redirectAllowed(const std::string& from, const std::string& to) {
  if (to.starts_with("https://")) return true;
  return to.starts_with("http://") && !from.starts_with("https://");
}

bool forbiddenAddress(const std::string& ip) {
  in_addr a4{};
  if (inet_pton(AF_INET, ip.c_str(), &a4) == 1) return forbidden4(ntohl(a4.s_addr));
  in6_addr a6{};
  if (inet_pton(AF_INET6, ip.c_str(), &a6) == 1) return forbidden6(a6);
  return true;
}

Result<std::string> fetchPicture(const std::string& address, const PictureOptions& options) {
  auto api = curlApi();
  if (!api) return Fail(Errorf("picture client: %w", api.error()));
  const CurlApi& c = **api;
  turns.acquire();
  struct Release {
    ~Release() { turns.release(); }
  } release;
  auto deadline = std::chrono::steady_clock::now() + options.timeLimit;
  std::string url = address;
  for (int redirects = 0;; ++redirects) {
    if (!url.starts_with("https://") && !url.starts_with("http://")) return Fail("picture address refused");
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return Fail("picture time limit reached");
    CURL* h = c.init();
    if (!h) return Fail("picture client: curl_easy_init failed");
    Hop hop;
    hop.api = &c;
    hop.options = &options;
    c.setopt(h, CURLOPT_URL, url.c_str());
    c.setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
    c.setopt(h, CURLOPT_FOLLOWLOCATION, 0L);  // followed here, each hop checked
    c.setopt(h, CURLOPT_DISALLOW_USERNAME_IN_URL, 1L);
    c.setopt(h, CURLOPT_PROXY, "");
    c.setopt(h, CURLOPT_NOPROXY, "*");
    c.setopt(h, CURLOPT_NETRC, long(CURL_NETRC_IGNORED));
    c.setopt(h, CURLOPT_NOSIGNAL, 1L);
    c.setopt(h, CURLOPT_TIMEOUT_MS, long(left.count()));
    c.setopt(h, CURLOPT_OPENSOCKETFUNCTION, openChecked);
    c.setopt(h, CURLOPT_OPENSOCKETDATA, &hop);
    c.setopt(h, CURLOPT_HEADERFUNCTION, onHeader);
    c.setopt(h, CURLOPT_HEADERDATA, &hop);
    c.setopt(h, CURLOPT_WRITEFUNCTION, onBody);
    c.setopt(h, CURLOPT_WRITEDATA, &hop);
    CURLcode rc = c.perform(h);
    long status = 0;
    c.getinfo(h, CURLINFO_RESPONSE_CODE, &status);
    std::string next;
    if (char* location = nullptr; c.getinfo(h, CURLINFO_REDIRECT_URL, &location) == CURLE_OK && location) next = location;
    c.cleanup(h);
    if (hop.stop) return Fail(*hop.stop);
    if (rc != CURLE_OK) return Fail(Errorf("GET %s: %s", url, c.strerror(rc)));
    if (status >= 300 && status < 400 && !next.empty()) {
      if (redirects >= options.maxRedirects) return Fail("picture redirected too often");
      if (!redirectAllowed(url, next)) return Fail("picture address refused");
      url = next;
      continue;
    }
    if (status != 200) return Fail(internal::Sprintf("HTTP %d", int(status)));
    return std::move(hop.body);
  }
}

}  // namespace host
