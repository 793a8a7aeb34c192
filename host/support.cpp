/*
 * Answers the chat page's requests without the page touching the network: serveSupport turns one
 * request record into one answer record, and its only effect is the injected send. A request
 * passes supportPath, which decodes, normalises and escapes the path again or refuses it, then the
 * type and size checks, then the engine. The response comes back through body decoding, the choice
 * of a type and, for the chat page, pinEndpoint. Nothing mutable is shared, so calls may overlap
 * as far as send allows it.
 */
#include "host/support.h"

#include "internal/ascii.h"

#ifndef VORN_SUPPORT_CHANNEL
// A build may define its own channel. It has to be a string literal, since supportChannel hands
// out a view of it that must outlive the call.
#define VORN_SUPPORT_CHANNEL "6f1c2b7e-4d3a-4b59-8e21-9a0c5d7f3b64"
#endif

namespace host {

namespace {

constexpr std::string_view kMultipartRefused = "桌面端暂不支持在客服中发送图片\n";
constexpr std::string_view kTooLarge = "请求内容过大\n";
// Has no line end, unlike the refusal texts: serveSupport may first add the engine's error in
// brackets.
constexpr std::string_view kUnreachable = "客服暂时无法连接，请稍后再试";
constexpr std::string_view kNotPicture = "不支持的图片格式\n";
constexpr std::string_view kMountCall = "AIChatbox.mountPage({";

bool unreserved(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
         c == '.' || c == '~';
}

void appendHex(std::string& out, unsigned char c) {
  static const char digits[] = "0123456789ABCDEF";
  out += '%';
  out += digits[c >> 4];
  out += digits[c & 15];
}

// Form-style escaping, where a space becomes "+" and a real plus sign "%2B": "a b+c@d" gives
// "a+b%2Bc%40d".
std::string queryEscape(std::string_view s) {
  std::string out;
  for (unsigned char c : s) {
    if (unreserved(c)) {
      out += static_cast<char>(c);
    } else if (c == ' ') {
      out += '+';
    } else {
      appendHex(out, c);
    }
  }
  return out;
}

// A path segment as it goes to the service: nothing in it can end the segment or the path.
std::string segmentEscape(std::string_view s) {
  std::string out;
  for (unsigned char c : s) {
    // These may stand unescaped in a segment. "/", "?", "#" and "%" are absent, so a "?" that was
    // decoded from "%3F" goes out as "%3F" again and does not start a query.
    if (unreserved(c) || std::string_view("!$&'()*+,;=:@").find(static_cast<char>(c)) != std::string_view::npos) {
      out += static_cast<char>(c);
    } else {
      appendHex(out, c);
    }
  }
  return out;
}

// The query as the page sent it, with "%" escapes kept and only bytes that cannot stand in a query
// escaped.
std::string queryClean(std::string_view s) {
  std::string out;
  for (unsigned char c : s) {
    if (c <= 0x20 || c >= 0x7f || std::string_view("\"#<>\\^`{|}").find(static_cast<char>(c)) != std::string_view::npos) {
      appendHex(out, c);
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Decodes in a single pass: "%2541" gives "%41", not "A". "+" stays a plus sign, and an escape
// that is cut short or has a wrong digit fails the whole text.
std::optional<std::string> percentDecode(std::string_view s) {
  std::string out;
  for (size_t i = 0; i < s.size(); i++) {
    if (s[i] != '%') {
      out += s[i];
      continue;
    }
    if (i + 2 >= s.size()) return std::nullopt;
    int hi = hexValue(s[i + 1]), lo = hexValue(s[i + 2]);
    if (hi < 0 || lo < 0) return std::nullopt;
    out += static_cast<char>(hi * 16 + lo);
    i += 2;
  }
  return out;
}

// The segments of an absolute path with "." and ".." resolved; ".." at the top stays at the top.
std::vector<std::string> cleanSegments(std::string_view path) {
  std::vector<std::string> segs;
  size_t i = 0;
  // Runs once more when i equals the size, for the empty segment after a final "/". Empty segments
  // are dropped, so "/v1//x/../chat/" gives "v1" and "chat".
  while (i <= path.size()) {
    size_t j = path.find('/', i);
    if (j == std::string_view::npos) j = path.size();
    std::string_view seg = path.substr(i, j - i);
    if (seg == "..") {
      if (!segs.empty()) segs.pop_back();
    } else if (!seg.empty() && seg != ".") {
      segs.emplace_back(seg);
    }
    i = j + 1;
  }
  return segs;
}

std::string mediaType(std::string_view contentType) {
  std::string_view t = contentType.substr(0, contentType.find(';'));
  while (!t.empty() && (t.front() == ' ' || t.front() == '\t')) t.remove_prefix(1);
  while (!t.empty() && (t.back() == ' ' || t.back() == '\t')) t.remove_suffix(1);
  return internal::AsciiLower(t);
}

std::string typeByExtension(std::string_view path) {
  std::string_view last = path.substr(0, path.find('?'));
  // Without a slash rfind gives npos, and npos + 1 wraps to 0, which keeps the whole text.
  last = last.substr(last.rfind('/') + 1);
  size_t dot = last.rfind('.');
  if (dot == std::string_view::npos) return "";
  std::string ext = internal::AsciiLower(last.substr(dot));
  static const std::pair<const char*, const char*> types[] = {
      {".html", "text/html; charset=utf-8"}, {".htm", "text/html; charset=utf-8"},
      {".css", "text/css; charset=utf-8"},   {".js", "text/javascript; charset=utf-8"},
      {".mjs", "text/javascript; charset=utf-8"},
      {".json", "application/json"},         {".txt", "text/plain; charset=utf-8"},
      {".png", "image/png"},                 {".jpg", "image/jpeg"},
      {".jpeg", "image/jpeg"},               {".gif", "image/gif"},
      {".webp", "image/webp"},               {".svg", "image/svg+xml"},
      {".ico", "image/x-icon"},              {".woff", "font/woff"},
      {".woff2", "font/woff2"},              {".mp3", "audio/mpeg"},
  };
  for (const auto& [e, t] : types)
    if (ext == e) return t;
  return "";
}

// The picture type told by the bytes themselves, or "" for anything that is not one of the raster
// formats a page may show.
std::string_view rasterType(std::string_view b) {
  if (b.starts_with("\x89PNG\r\n\x1a\n")) return "image/png";
  if (b.starts_with("\xFF\xD8\xFF")) return "image/jpeg";
  if (b.starts_with("GIF87a") || b.starts_with("GIF89a")) return "image/gif";
  // Bytes 4 to 7 of a RIFF file hold its length, so the format name is read at 8; the size test
  // keeps substr in range.
  if (b.size() >= 12 && b.starts_with("RIFF") && b.substr(8, 4) == "WEBP") return "image/webp";
  return "";
}

SupportAnswer plain(int status, std::string_view text) {
  SupportAnswer a;
  a.status = status;
  a.headers = {{"Content-Type", "text/plain; charset=utf-8"}, {"Cache-Control", "no-cache"}};
  a.body = text;
  return a;
}

}  // namespace

std::string_view supportChannel() { return VORN_SUPPORT_CHANNEL; }

std::string supportURL(std::string_view name, std::string_view email) {
  std::string q = "channel=" + queryEscape(supportChannel());
  if (!email.empty()) {
    q += "&email=" + queryEscape(email);
    if (!name.empty()) q += "&name=" + queryEscape(name);
  }
  return std::string(kSupportOrigin) + "/v1/chat?" + q;
}

std::optional<std::string> SupportAnswer::header(std::string_view name) const {
  for (const auto& [k, v] : headers)
    if (internal::EqualFold(k, name)) return v;
  return std::nullopt;
}

std::optional<std::string> supportPath(std::string_view method, std::string_view url) {
  std::string_view rest = url;
  std::string prefix = std::string(kSupportScheme) + "://";
  if (rest.size() < prefix.size() || !internal::EqualFold(rest.substr(0, prefix.size()), prefix)) return std::nullopt;
  rest.remove_prefix(prefix.size());
  rest = rest.substr(0, rest.find('#'));
  size_t end = rest.find_first_of("/?");
  // Everything up to the first "/" or "?" counts as the host, so a port or a user part makes the
  // comparison fail: "localhost:80" is refused.
  std::string_view host = rest.substr(0, end);
  if (!internal::EqualFold(host, "localhost")) return std::nullopt;
  rest = end == std::string_view::npos ? std::string_view() : rest.substr(end);
  size_t q = rest.find('?');
  std::string_view rawPath = rest.substr(0, q);
  std::string_view query = q == std::string_view::npos ? std::string_view() : rest.substr(q + 1);

  auto decoded = percentDecode(rawPath);
  if (!decoded) return std::nullopt;
  // A "%" left after one decoding means a doubly escaped address such as "%252e", which a later
  // decoder could turn into a dot.
  for (unsigned char c : *decoded)
    if (c == '%' || c == '\\' || c < 0x20 || c == 0x7f) return std::nullopt;

  // Dots are resolved on the decoded text, before the prefix test: "/v1/chat/%2e%2e/x" becomes
  // "v1", "x" and is refused. An escaped slash "%2F" has become a separator by now as well.
  std::vector<std::string> segs = cleanSegments(*decoded);
  bool chat = segs.size() >= 2 && segs[0] == "v1" && segs[1] == "chat";
  bool upload = segs.size() >= 3 && segs[0] == "v1" && segs[1] == "uploads" && method == "GET";
  if (!chat && !upload) return std::nullopt;

  std::string out;
  for (const auto& s : segs) out += "/" + segmentEscape(s);
  if (!query.empty()) out += "?" + queryClean(query);
  return out;
}

std::string latin1Bytes(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    auto c = static_cast<unsigned char>(text[i]);
    // The lead byte gives the length: 110xxxxx is 2, 1110xxxx is 3, 11110xxx is 4. Other bytes
    // from 0x80 up give 0 and are copied as they are.
    size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    bool ok = n > 0 && i + n <= text.size();
    for (size_t k = 1; ok && k < n; k++) ok = (static_cast<unsigned char>(text[i + k]) & 0xC0) == 0x80;
    if (!ok) {
      out += static_cast<char>(c);
      i++;
      continue;
    }
    // The mask strips the length bits; for n = 2, 0x7F >> 2 is 0x1F. So C2 89 gives 2 << 6 | 9 =
    // 0x89, a single byte.
    uint32_t cp = n == 1 ? c : c & (0x7F >> n);
    for (size_t k = 1; k < n; k++) cp = cp << 6 | (static_cast<unsigned char>(text[i + k]) & 0x3F);
    out += static_cast<char>(cp & 0xFF);
    i += n;
  }
  return out;
}

std::string pinEndpoint(std::string_view html) {
  size_t at = html.find(kMountCall);
  if (at == std::string_view::npos) return std::string(html);
  at += kMountCall.size();
  std::string out(html.substr(0, at));
  out += "\n        endpoint: location.protocol + \"//\" + location.host + \"/v1/chat\",";
  out += html.substr(at);
  return out;
}

SupportAnswer serveSupport(const SupportRequest& req, const SupportSend& send) {
  auto path = supportPath(req.method, req.url);
  if (!path) return plain(404, "not found\n");
  // Tested before the size, so that a large picture is answered with the reason that pictures are
  // not taken, not that it is too large.
  if (mediaType(req.contentType).starts_with("multipart/")) return plain(415, kMultipartRefused);
  if (req.bodyFailed || req.body.size() > kSupportMaxBody) return plain(413, kTooLarge);

  core::RequestResult r = send(req.method, *path, core::Body(req.body));
  if (!r.Resp || r.Resp->StatusCode == 0) {
    std::string text(kUnreachable);
    if (!r.Err.Empty()) text += "（" + r.Err.Text() + "）";
    return plain(502, text + "\n");
  }
  const core::Response& resp = *r.Resp;
  bool uploads = path->find("/uploads/") != std::string::npos;
  bool chatPage = path->substr(0, path->find('?')) == "/v1/chat";

  SupportAnswer a;
  a.status = static_cast<int>(resp.StatusCode);
  std::string type = headerValue(resp.Headers, "Content-Type");
  if (type.empty()) type = typeByExtension(*path);
  // A body marked latin1 carries each byte as one UTF-8 character. It is turned back before the
  // picture test, which looks for raw bytes such as 0x89, and before the endpoint is inserted.
  a.body = internal::EqualFold(headerValue(resp.Headers, "x-quoriventa-body-encoding"), "latin1") ? latin1Bytes(resp.Body)
                                                                                                  : resp.Body;
  if (uploads) {
    // Whatever the service says, an upload never runs in the page's origin: it is a picture by its
    // bytes or it is not served as one.
    std::string_view raster = rasterType(a.body);
    if (!raster.empty()) {
      // Only a success is replaced; an error keeps its status and body, shown as text.
      type = raster;
    } else if (a.status >= 200 && a.status < 300) {
      return plain(403, kNotPicture);
    } else {
      type = "text/plain; charset=utf-8";
    }
    a.headers.emplace_back("X-Content-Type-Options", "nosniff");
  } else if (chatPage && internal::AsciiLower(type).starts_with("text/html")) {
    a.body = pinEndpoint(a.body);
  }
  if (!type.empty()) a.headers.emplace_back("Content-Type", type);
  std::string cache = headerValue(resp.Headers, "Cache-Control");
  a.headers.emplace_back("Cache-Control", uploads && !cache.empty() ? cache : "no-cache");
  return a;
}

}  // namespace host
