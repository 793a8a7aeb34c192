#include "devkit/server/server.h"

#include <httplib.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <deque>
#include <map>
#include <fstream>
#include <mutex>
#include <optional>
#include <random>
#include <thread>
#include <vector>

#include "devkit/server/chat.h"
#include "devkit/server/listeners.h"
#include "devkit/server/pages.h"
#include "devkit/server/picture.h"
#include "devkit/server/store.h"
#include "devkit/server/times.h"
#include "internal/ascii.h"

namespace devkit {
namespace {

// Also the default type for a rule's forced body and for feed files ending in .json.
constexpr const char* kJson = "application/json; charset=utf-8";
// The oldest log entry is dropped once this many are exceeded.
constexpr size_t kLogLimit = 5000;

// Compact output with UTF-8 kept as it is. Invalid UTF-8 is replaced instead of throwing, which
// matters because request bodies are logged as they arrived.
std::string Dump(const Json& j) { return j.dump(-1, ' ', false, Json::error_handler_t::replace); }

// The value of one hex digit, or -1, which Unescape uses to recognise a "%" that starts no escape.
int Hex(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Percent-decodes one path segment or query part; a "%" without two hex digits stays as it is.
std::string Unescape(std::string_view s, bool plus_is_space) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '%' && i + 2 < s.size() && Hex(s[i + 1]) >= 0 && Hex(s[i + 2]) >= 0) {
      out.push_back(static_cast<char>(Hex(s[i + 1]) * 16 + Hex(s[i + 2])));
      i += 2;
    } else if (s[i] == '+' && plus_is_space) {
      out.push_back(' ');
    } else {
      out.push_back(s[i]);
    }
  }
  return out;
}

// "/v1/user/orders/a%2Fb" → {"v1", "user", "orders", "a/b"}: segments are split before decoding,
// so an escaped slash stays inside its segment.
std::vector<std::string> Segments(std::string_view path) {
  // The result has at least one segment: "/" gives one empty segment, and "/v1/" gives "v1" and an
  // empty one, so a trailing slash makes a different path.
  std::vector<std::string> seg;
  if (path.starts_with("/")) path.remove_prefix(1);
  size_t start = 0;
  for (size_t i = 0; i <= path.size(); ++i)
    if (i == path.size() || path[i] == '/') {
      seg.push_back(Unescape(path.substr(start, i - start), false));
      start = i + 1;
    }
  return seg;
}

// Splits at "&" before decoding, so an escaped "&" stays inside its value. The first of several
// equal keys wins and a key without "=" gets an empty value: "a=1&a=2&b" gives a = "1" and b = "".
std::map<std::string, std::string> Query(std::string_view q) {
  std::map<std::string, std::string> out;
  size_t start = 0;
  for (size_t i = 0; i <= q.size(); ++i)
    if (i == q.size() || q[i] == '&') {
      std::string_view part = q.substr(start, i - start);
      start = i + 1;
      if (part.empty()) continue;
      size_t eq = part.find('=');
      std::string key = Unescape(part.substr(0, eq), true);
      if (!out.count(key)) out[key] = eq == std::string_view::npos ? "" : Unescape(part.substr(eq + 1), true);
    }
  return out;
}

// The token after "Bearer ", with the scheme in any letter case and extra spaces skipped. Any
// other scheme, or no header, gives an empty string, which callers pass on to Authenticate like a
// token.
std::string BearerOf(const httplib::Request& req) {
  std::string h = req.get_header_value("Authorization");
  if (h.size() < 7) return "";
  if (!internal::EqualFold(std::string_view(h).substr(0, 7), "bearer ")) return "";
  size_t b = 7;
  while (b < h.size() && h[b] == ' ') ++b;
  return h.substr(b);
}

void WriteJson(httplib::Response& res, int status, const Json& j) {
  res.status = status;
  res.set_content(Dump(j), kJson);
}

// Wraps a reply as code, message and data. Status 200 is reported as code 0 with the message "ok",
// whatever r.message says; other statuses repeat themselves as the code, so a 404 carries code
// 404.
void WriteEnvelope(httplib::Response& res, const Reply& r) {
  Json env;
  env["code"] = r.status == 200 ? 0 : r.status;
  env["message"] = r.status == 200 ? std::string("ok") : r.message;
  env["data"] = r.data;
  if (r.status == 401) res.set_header("WWW-Authenticate", "Bearer");
  WriteJson(res, r.status, env);
}

// With cache set, clients may keep the picture for an hour; that fits pictures whose bytes depend
// on nothing but their name.
void WritePng(httplib::Response& res, const std::string& png, bool cache) {
  res.status = 200;
  res.set_content(png, "image/png");
  if (cache) res.set_header("Cache-Control", "public, max-age=3600");
}

// An HTML error page like a proxy's, so a client meets a body that is not JSON. Anything but 502
// and 503 is worded as a timeout; the caller passes only 502, 503 and 504.
std::string GatewayPage(int status) {
  std::string word = status == 502 ? "Bad Gateway" : status == 503 ? "Service Unavailable" : "Gateway Timeout";
  std::string line = std::to_string(status) + " " + word;
  return "<html>\r\n<head><title>" + line + "</title></head>\r\n<body>\r\n<center><h1>" + line +
         "</h1></center>\r\n</body>\r\n</html>\r\n";
}

// A control rule: what the server does to the requests it matches.
struct Rule {
  int id = 0;
  std::string method;  // empty: every method
  std::string path;    // the path, with its query when it has a "?"; a trailing "*" makes it a prefix
  int status = 0;
  int delay_ms = 0;
  std::optional<std::string> body;
  std::string content_type;
  bool truncate = false;
  int times = 0;  // how many requests it still applies to; 0: all

  // target is the path with its query as sent: a rule with a query singles out one page of a list.
  bool Matches(const std::string& m, const std::string& p, const std::string& target) const {
    if (!method.empty() && method != m) return false;
    const std::string& subject = path.find('?') == std::string::npos ? p : target;
    if (path.ends_with("*")) return subject.starts_with(std::string_view(path).substr(0, path.size() - 1));
    return subject == path;
  }

  // times shows the requests still left, not the number first given. An absent body is listed as
  // null, an empty one as "".
  Json ToJson() const {
    Json j{{"id", id}, {"method", method}, {"path", path}, {"status", status}, {"delay_ms", delay_ms}};
    j["body"] = body ? Json(*body) : Json();
    j["content_type"] = content_type;
    j["truncate"] = truncate;
    j["times"] = times;
    return j;
  }
};

// Turns one JSON object into a rule, or sets err and returns nothing. Missing and null fields keep
// their defaults and unknown ones are ignored; id stays 0 until Control assigns one.
std::optional<Rule> RuleOf(const Json& j, std::string& err) {
  if (!j.is_object()) {
    err = "a rule is a JSON object";
    return std::nullopt;
  }
  Rule r;
  auto text = [&](const char* k, std::string& out) {
    auto it = j.find(k);
    if (it == j.end() || it->is_null()) return true;
    if (!it->is_string()) return false;
    out = it->get<std::string>();
    return true;
  };
  // The range is checked on the 64-bit value before it is narrowed to int. The lower bound holds
  // for given values only: an explicit status of 0 is refused, while leaving status out yields 0.
  auto integer = [&](const char* k, int& out, int lo, int hi) {
    auto it = j.find(k);
    if (it == j.end() || it->is_null()) return true;
    if (!it->is_number_integer() || it->get<int64_t>() < lo || it->get<int64_t>() > hi) return false;
    out = it->get<int>();
    return true;
  };
  std::string body;
  // j is const, so the key must be known to exist before it is read with []. The flag keeps
  // "body": "" apart from no body.
  bool has_body = j.contains("body") && !j["body"].is_null();
  if (!text("method", r.method) || !text("path", r.path) || !text("content_type", r.content_type) ||
      !text("body", body)) {
    err = "method, path, body and content_type are texts";
    return std::nullopt;
  }
  if (!integer("status", r.status, 100, 599) || !integer("delay_ms", r.delay_ms, 0, 30000) ||
      !integer("times", r.times, 0, 1000000)) {
    err = "status is 100 to 599, delay_ms 0 to 30000, times 0 or more";
    return std::nullopt;
  }
  if (auto it = j.find("truncate"); it != j.end() && !it->is_null()) {
    if (!it->is_boolean()) {
      err = "truncate is true or false";
      return std::nullopt;
    }
    r.truncate = it->get<bool>();
  }
  if (has_body) r.body = body;
  // Matches compares methods exactly, so "get" is stored as "GET".
  r.method = internal::AsciiUpper(r.method);
  if (!r.path.starts_with("/")) {
    err = "path must begin with /";
    return std::nullopt;
  }
  // A rule without an effect would only swallow the match from later rules, because the first
  // match ends the search.
  if (r.status == 0 && r.delay_ms == 0 && !r.body && !r.truncate) {
    err = "a rule needs status, delay_ms, body or truncate";
    return std::nullopt;
  }
  return r;
}

// ": Address already in use" from the errno a failed bind left, or nothing.
std::string Reason(int err) { return err ? std::string(": ") + std::strerror(err) : std::string(); }

// A missing file is kept apart from an unreadable one, because a missing state file just means a
// first run.
enum class ReadStatus { kRead, kMissing, kFailed };

// Reads the whole file in binary. err is set for kFailed only, so a caller that treats kMissing as
// an error has to word it itself. After kFailed, text may hold the part read so far.
ReadStatus ReadFile(const std::string& path, std::string& text, std::string& err) {
  errno = 0;
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) {
    if (errno == ENOENT) return ReadStatus::kMissing;
    err = std::strerror(errno);
    return ReadStatus::kFailed;
  }
  text.clear();
  char buf[65536];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) text.append(buf, n);
  bool failed = std::ferror(f) != 0;  // a folder opens but does not read
  if (failed) err = errno ? std::strerror(errno) : "read error";
  std::fclose(f);
  return failed ? ReadStatus::kFailed : ReadStatus::kRead;
}

// Replaces the file whole: a stop or crash in the middle leaves the old state, never half a file.
internal::Result<> WriteAtomically(const std::string& path, const std::string& text) {
  std::random_device rd;
  std::string tmp = path + ".tmp-" + std::to_string(rd());
  {
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    if (!out) return internal::Fail(std::string(std::strerror(errno)));
    out << text;
    // Flushing brings out a write error, such as a full disk, while the old file is still in
    // place.
    out.flush();
    if (!out) {
      // The message is taken first, because closing and removing may change errno. The rename
      // failure below follows the same order.
      std::string err = std::strerror(errno);
      out.close();
      std::remove(tmp.c_str());
      return internal::Fail(err);
    }
  }
  if (std::rename(tmp.c_str(), path.c_str()) != 0) {
    std::string err = std::strerror(errno);
    std::remove(tmp.c_str());
    return internal::Fail(err);
  }
  return {};
}

}  // namespace

// Lives on the heap at a fixed address, since the request handlers and the listening thread hold a
// raw pointer to it. port is set before that thread starts.
struct DevServer::Impl {
  std::mutex mu;  // guards everything below except http, thread and port
  std::string data_text;
  std::unique_ptr<Store> store;
  std::vector<Rule> rules;
  std::map<std::string, std::string> feed;  // the update feed's files, put by tests
  int next_rule = 1;
  std::deque<Json> log;
  int64_t next_seq = 1;
  std::function<int64_t()> clock;
  std::unique_ptr<ProbeListeners> probes;
  std::string state_file;
  std::string saved;       // the state last written, so unchanged state is not written again
  std::string save_error;  // the last write failure, told once

  httplib::Server http;
  std::thread thread;
  int port = 0;
  std::once_flag stopped;

  // Seconds since the epoch, from the clock given in the options or else the system's, so a test
  // can move time.
  int64_t Now() const { return clock ? clock() : static_cast<int64_t>(std::time(nullptr)); }
  std::string Origin() const { return "http://127.0.0.1:" + std::to_string(port); }

  void Handle(const httplib::Request& req, httplib::Response& res);
  void Dispatch(const httplib::Request& req, httplib::Response& res);
  void Serve(const httplib::Request& req, httplib::Response& res, const std::string& path,
             const std::string& query);
  void Control(const httplib::Request& req, httplib::Response& res, const std::string& path,
               const std::string& query);
  void Forced(const Rule& r, httplib::Response& res);
  // Writes the store's state to the state file when it changed; under mu.
  internal::Result<> Persist();
  // Installs a store after telling it the server's origin and probe ports. Both must be known by
  // then, so Start calls it after binding; a reset uses it again, under mu, to give the new store
  // the same values.
  void Fresh(std::unique_ptr<Store> s) {
    s->SetOrigin(Origin());
    s->SetProbePorts(probes ? probes->Ports() : std::vector<int>{});
    store = std::move(s);
  }
};

// Does nothing without a state file or when the text equals the last one written. saved changes
// only after a successful write, so a failed one is tried again after the next request.
internal::Result<> DevServer::Impl::Persist() {
  if (state_file.empty()) return {};
  std::string text = Dump(store->State());
  if (text == saved) return {};
  if (auto w = WriteAtomically(state_file, text); !w)
    return internal::Fail("cannot write the state file " + state_file + ": " + w.error().Text());
  saved = std::move(text);
  return {};
}

// The state is written before the handler returns, that is, before the reply goes out. Dispatch
// must have let go of mu by then, as the lock here would otherwise wait for its own thread.
void DevServer::Impl::Handle(const httplib::Request& req, httplib::Response& res) {
  Dispatch(req, res);
  // Every request may change the store (even a read: a session's last activity, a scripted order).
  std::lock_guard lock(mu);
  auto w = Persist();
  // The server carries on in memory; the failure is told once, not on every request.
  std::string err = w ? "" : w.error().Text();
  // The same message is printed once. A success clears save_error, so a failure that comes back
  // later is printed again.
  if (!err.empty() && err != save_error) std::fprintf(stderr, "vornapp-devserver: %s\n", err.c_str());
  save_error = err;
}

void DevServer::Impl::Dispatch(const httplib::Request& req, httplib::Response& res) {
  try {
    // The target is cut at "?" by hand because it still has its percent escapes, which Segments
    // needs in order to tell "a%2Fb" from "a/b".
    const std::string& target = req.target.empty() ? req.path : req.target;
    size_t q = target.find('?');
    std::string path = target.substr(0, q);
    std::string query = q == std::string::npos ? "" : target.substr(q + 1);
    if (path.starts_with("/dev/") && path != "/dev/app-data") {
      Control(req, res, path, query);
      return;
    }
    int64_t seq = 0;
    std::optional<Rule> rule;
    {
      std::lock_guard lock(mu);
      // Number and log entry are made under one lock, so the entries in the log have consecutive
      // numbers; the index computed below depends on it.
      seq = next_seq++;
      const Store::Session* s = store->Authenticate(BearerOf(req), Now());
      // The entry starts with a null status, which is filled in when the answer is ready. It keeps
      // the null if handling the request throws.
      log.push_back(Json{{"seq", seq},
                         {"time", Rfc3339(Now())},
                         {"method", req.method},
                         {"path", target},
                         {"body", req.body},
                         {"account", s ? s->email : std::string()},
                         {"status", nullptr}});
      if (log.size() > kLogLimit) log.pop_front();
      for (auto it = rules.begin(); it != rules.end(); ++it) {
        if (!it->Matches(req.method, path, target)) continue;
        // The rule is copied because it may be erased on the next line and is used further down
        // without the lock.
        rule = *it;
        // A rule on its last use must be erased and not left at 0, since 0 means it applies
        // without end. The break right after keeps the erased iterator from being advanced.
        if (it->times > 0 && --it->times == 0) rules.erase(it);
        break;
      }
    }
    // Sleeps without holding mu, so other requests are served meanwhile.
    if (rule && rule->delay_ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(rule->delay_ms));
    // A rule with only a delay or truncate still gets the real answer from Serve.
    if (rule && (rule->status != 0 || rule->body))
      Forced(*rule, res);
    else
      Serve(req, res, path, query);
    // Keeps the first half, rounded down: 101 bytes become 50.
    if (rule && rule->truncate) res.body.resize(res.body.size() / 2);
    std::lock_guard lock(mu);
    // Finds the entry by its distance from the oldest one: with 11 at the front, request 14 is at
    // index 3. If the log was trimmed or cleared meanwhile, the front number is higher than seq
    // and nothing is written.
    if (!log.empty() && log.front()["seq"].get<int64_t>() <= seq) {
      size_t i = static_cast<size_t>(seq - log.front()["seq"].get<int64_t>());
      if (i < log.size()) log[i]["status"] = res.status;
    }
  } catch (const std::exception&) {
    // The locks were released while the exception unwound, so Handle can still take mu and save.
    WriteJson(res, 500, Json{{"code", 500}, {"message", "服务器内部错误"}, {"data", nullptr}});
  }
}

// Answers from the rule alone, without touching the store. Without a status it is 200. A body
// given by the rule is sent as it is, and then no header is added, not even for 401.
void DevServer::Impl::Forced(const Rule& r, httplib::Response& res) {
  int status = r.status ? r.status : 200;
  res.status = status;
  if (r.body) {
    res.set_content(*r.body, r.content_type.empty() ? kJson : r.content_type.c_str());
    return;
  }
  if (status == 502 || status == 503 || status == 504) {
    res.set_content(GatewayPage(status), "text/html");
    return;
  }
  // A forced 401 reads like the server's own, header included, so clients take it for an expired session.
  if (status == 401) res.set_header("WWW-Authenticate", "Bearer");
  std::string message = status == 401 ? "未登录或登录已过期"
                        : status >= 500 ? "服务器内部错误"
                        : status >= 400 ? "请求失败"
                                        : "ok";
  // Same shape as the server's own envelope: a forced 404 gives code 404, anything below 300 gives
  // code 0.
  WriteJson(res, status, Json{{"code", status < 300 ? 0 : status}, {"message", message}, {"data", nullptr}});
}

// Answers one ordinary request from the store, the feed files or the generated pictures. The fixed
// /v1 paths come first, other /v1 paths go to the store's own routing, and what nothing claims
// ends as a 404.
void DevServer::Impl::Serve(const httplib::Request& req, httplib::Response& res, const std::string& path,
                            const std::string& query_text) {
  std::vector<std::string> seg = Segments(path);
  auto query = Query(query_text);
  const std::string& method = req.method;
  bool get = method == "GET" || method == "HEAD";
  int64_t now = Now();
  auto not_found = [&] { WriteEnvelope(res, Reply::Fail(404, "接口不存在")); };
  auto wrong_method = [&] { WriteEnvelope(res, Reply::Fail(405, "请求方法不支持")); };
  auto unauthorized = [&] { WriteEnvelope(res, Reply::Fail(401, "未登录或登录已过期")); };
  // The name must be longer than the ending, so ".png" alone is refused. stem cuts four characters
  // blindly and may only be used after this check.
  auto ends_png = [](const std::string& s) { return s.size() > 4 && s.ends_with(".png"); };
  auto stem = [](const std::string& s) { return s.substr(0, s.size() - 4); };

  // Held until the answer is complete, because s and the order looked up below point into the
  // store.
  std::lock_guard lock(mu);
  // The token is checked again instead of reusing the result from Dispatch: mu was free in
  // between, and a reset during a rule's delay may have replaced the store.
  Store::Session* s = store->Authenticate(BearerOf(req), now);

  if (!seg.empty() && seg[0] == "v1" && seg.size() >= 2) {
    std::vector<std::string> rest(seg.begin() + 1, seg.end());
    const std::string& head = rest[0];
    // The method is checked before the session, so a POST without a token gets 405, not 401. The
    // data goes out bare, without the envelope.
    if (head == "node-stats" && rest.size() == 1) {
      if (!get) return wrong_method();
      if (!s) return unauthorized();
      return WriteJson(res, 200, store->NodeStats(now));
    }
    if (head == "unlock-data") {
      if (!get) return wrong_method();
      // Only the document needs a session; the icons and shots below are answered without one.
      if (rest.size() == 2 && rest[1] == "app.json") {
        if (!s) return unauthorized();
        return WriteJson(res, 200, store->UnlockDoc(now));
      }
      if (rest.size() == 3 && rest[1] == "icons" && ends_png(rest[2])) return WritePng(res, ServiceLogo(stem(rest[2])), true);
      if (rest.size() == 3 && rest[1] == "shots" && ends_png(rest[2])) return WritePng(res, Screenshot(stem(rest[2])), true);
      return not_found();
    }
    if (head == "chat") {
      // An absent parameter reads as an empty text.
      auto q = [&](const char* k) { return query.count(k) ? query[k] : std::string(); };
      if (rest.size() == 1) {
        if (!get) return wrong_method();
        res.status = 200;
        std::string page = ChatPage(q("channel"), q("email"), q("name"));
        if (q("probe") == "1") page = WithChatProbe(page);
        res.set_content(page, "text/html; charset=utf-8");
        return;
      }
      if (rest.size() == 2 && rest[1] == "messages") {
        if (get) {
          // The session's address comes first, then the one the page names, then "guest".
          std::string who = s ? s->email : q("email").empty() ? "guest" : q("email");
          // A missing or non-numeric value becomes 0.
          int64_t after = std::atoll(q("after").c_str());
          Json list = Json::array();
          for (const auto& m : store->ChatSince(who, after))
            list.push_back(Json{{"id", m.id}, {"from", m.from}, {"text", m.text}, {"at", Rfc3339(m.at)}});
          return WriteJson(res, 200, Json{{"messages", list}});
        }
        if (method != "POST") return wrong_method();
        // Parsing without exceptions turns bad JSON into a discarded value, which is no object and
        // so gets the 400 below.
        Json body = Json::parse(req.body, nullptr, false);
        if (!body.is_object() || !body.contains("text") || !body["text"].is_string())
          return WriteJson(res, 400, Json{{"error", "text expected"}});
        std::string text = body["text"].get<std::string>();
        // The limit counts bytes, not characters: Chinese text at three bytes each fits about 2666
        // characters.
        if (text.empty() || text.size() > 8000) return WriteJson(res, 400, Json{{"error", "text expected"}});
        std::string who = body.contains("email") && body["email"].is_string() && !body["email"].get<std::string>().empty()
                              ? body["email"].get<std::string>()
                              : "guest";
        // A signed-in visitor is known by the session's token, whatever the page claims.
        if (s) who = s->email;
        store->ChatPost(who, text, now);
        return WriteJson(res, 200, Json{{"ok", true}});
      }
      return not_found();
    }
    if (head == "uploads") {
      if (!get) return wrong_method();
      // Names that ChatTrap knows are answered with its body and content type before the .png rule
      // is tried, so such a name may end in .png as well.
      if (auto trap = rest.size() == 2 ? ChatTrap(rest[1]) : std::nullopt) {
        res.status = 200;
        res.set_content(trap->first, trap->second);
        return;
      }
      if (rest.size() == 2 && ends_png(rest[1])) return WritePng(res, UploadPicture(stem(rest[1])), true);
      return not_found();
    }
    Call c;
    // The store's routing sees HEAD as GET.
    c.method = method == "HEAD" ? "GET" : method;
    c.seg = std::move(rest);
    c.query = std::move(query);
    c.ip = req.remote_addr;
    c.now = now;
    // The checks run in the order 404, 405, 401, and only then is the body parsed, so a caller
    // without a session learns nothing about its JSON.
    Store::RouteInfo info = store->Route(c);
    if (!info.found) return not_found();
    if (!info.method_ok) return wrong_method();
    if (info.needs_auth && !s) return unauthorized();
    // An empty body is no error and leaves c.body at its default; a body sent with GET is ignored.
    if (c.method != "GET" && !req.body.empty()) {
      c.body = Json::parse(req.body, nullptr, false);
      if (c.body.is_discarded()) return WriteEnvelope(res, Reply::Fail(400, "请求体不是有效的 JSON"));
    }
    return WriteEnvelope(res, store->Api(c, s));
  }

  if (seg.size() == 2 && seg[0] == "feed") {
    if (!get) return wrong_method();
    // Feed files exist only after a PUT to /dev/feed/<name>, and a reset removes them all.
    auto f = feed.find(seg[1]);
    if (f == feed.end()) {
      res.status = 404;
      res.set_content("not found", "text/plain");
      return;
    }
    res.status = 200;
    res.set_content(f->second, seg[1].ends_with(".json") ? kJson : "application/octet-stream");
    return;
  }
  if (path == "/dev/app-data") {
    if (!get) return wrong_method();
    if (!s) return unauthorized();
    return WriteJson(res, 200, store->AppData(*s, now));
  }
  if (seg.size() == 2 && seg[0] == "pay") {
    const Store::Order* o = store->FindOrder(seg[1]);
    if (!o) {
      res.status = 404;
      res.set_content(MessagePage("订单不存在", "请回到客户端重新下单。"), "text/html; charset=utf-8");
      return;
    }
    // The result is ignored and the page shows whatever state the order is in afterwards. o is
    // used again below, so the pointer has to stay valid across PayOrder.
    if (method == "POST") store->PayOrder(seg[1], now);
    else if (!get) return wrong_method();
    res.status = 200;
    res.set_content(PayPage(store->OrderJson(*o), path), "text/html; charset=utf-8");
    return;
  }
  if (seg.size() == 2 && seg[0] == "static" && ends_png(seg[1])) {
    if (!get) return wrong_method();
    return WritePng(res, NoticePicture(stem(seg[1])), true);
  }
  if (path == "/") {
    res.status = 200;
    res.set_content("vornapp development account server\n", "text/plain; charset=utf-8");
    return;
  }
  not_found();
}

// Carries out the control requests under /dev/, with seg[0] being "dev". Errors are plain
// {"error": text} objects instead of the envelope. mu is held throughout, so no other request sees
// a change half made.
void DevServer::Impl::Control(const httplib::Request& req, httplib::Response& res, const std::string& path,
                              const std::string& query_text) {
  std::vector<std::string> seg = Segments(path);
  const std::string& m = req.method;
  auto fail = [&](int status, const std::string& text) { WriteJson(res, status, Json{{"error", text}}); };
  std::lock_guard lock(mu);
  if (seg.size() == 2 && seg[1] == "reset") {
    if (m != "POST") return fail(405, "POST expected");
    // The data is loaded before anything is dropped, so a failure leaves the server as it was. It
    // comes from the text read at start, not from the file again.
    auto fresh = Store::Load(data_text, Now());
    if (!fresh) return fail(500, fresh.error().Text());
    Fresh(std::move(*fresh));
    rules.clear();
    feed.clear();
    log.clear();
    // Request numbers start over but rule ids do not, so an id from before the reset cannot delete
    // a newer rule.
    next_seq = 1;
    return WriteJson(res, 200, Json{{"ok", true}});
  }
  if (seg.size() == 3 && seg[1] == "feed") {
    if (m == "PUT") {
      feed[seg[2]] = req.body;
      return WriteJson(res, 200, Json{{"ok", true}});
    }
    if (m != "DELETE") return fail(405, "PUT or DELETE expected");
    return feed.erase(seg[2]) ? WriteJson(res, 200, Json{{"ok", true}}) : fail(404, "no such file");
  }
  if (seg.size() >= 2 && seg[1] == "rules") {
    if (seg.size() == 3) {
      if (m != "DELETE") return fail(405, "DELETE expected");
      auto before = rules.size();
      // Ids are compared as text, so "abc" or "07" simply matches nothing and ends in the 404.
      std::erase_if(rules, [&](const Rule& r) { return std::to_string(r.id) == seg[2]; });
      return before == rules.size() ? fail(404, "no such rule") : WriteJson(res, 200, Json{{"ok", true}});
    }
    if (seg.size() != 2) return fail(404, "unknown control path");
    if (m == "GET") {
      Json list = Json::array();
      for (const auto& r : rules) list.push_back(r.ToJson());
      return WriteJson(res, 200, list);
    }
    if (m == "DELETE") {
      rules.clear();
      return WriteJson(res, 200, Json{{"ok", true}});
    }
    if (m != "POST") return fail(405, "GET, POST or DELETE expected");
    Json body = Json::parse(req.body, nullptr, false);
    if (body.is_discarded()) return fail(400, "the body is not JSON");
    // A single rule is treated as a list of one.
    if (!body.is_array()) body = Json::array({body});
    // Rules are collected first and added only when all are valid. Ids are used up even so: if the
    // third of three is bad after ids 4 and 5, none is added and the next good rule gets 6.
    std::vector<Rule> added;
    for (const auto& j : body) {
      std::string err;
      auto r = RuleOf(j, err);
      if (!r) return fail(400, err);
      r->id = next_rule++;
      added.push_back(*r);
    }
    Json ids = Json::array();
    for (auto& r : added) {
      ids.push_back(r.id);
      rules.push_back(std::move(r));
    }
    return WriteJson(res, 200, Json{{"ok", true}, {"ids", ids}});
  }
  if (seg.size() == 2 && seg[1] == "requests") {
    if (m == "DELETE") {
      log.clear();
      return WriteJson(res, 200, Json{{"ok", true}});
    }
    if (m != "GET") return fail(405, "GET or DELETE expected");
    auto q = Query(query_text);
    // Compared with the target as logged, query included, so "/v1/user" also finds
    // "/v1/users?page=2". An empty prefix or method lets everything through.
    std::string prefix = q.count("path") ? q["path"] : "";
    std::string method = q.count("method") ? q["method"] : "";
    Json list = Json::array();
    for (const auto& e : log)
      if (e["path"].get<std::string>().starts_with(prefix) && (method.empty() || e["method"] == method))
        list.push_back(e);
    return WriteJson(res, 200, list);
  }
  if (seg.size() == 2 && seg[1] == "orders") {
    if (m != "GET") return fail(405, "GET expected");
    return WriteJson(res, 200, store->OrdersForDev());
  }
  if (seg.size() == 4 && seg[1] == "orders" && seg[3] == "pay") {
    if (m != "POST") return fail(405, "POST expected");
    // Plays the payment without the pay page; unlike there, an order that cannot be paid is
    // reported.
    if (!store->PayOrder(seg[2], Now())) return fail(404, "no pending order " + seg[2]);
    return WriteJson(res, 200, Json{{"ok", true}});
  }
  if (seg.size() == 4 && seg[1] == "orders" && seg[3] == "script") {
    if (m != "POST") return fail(405, "POST expected");
    Json body = Json::parse(req.body, nullptr, false);
    if (!body.is_object() || !body.contains("statuses") || !body["statuses"].is_array())
      return fail(400, "{\"statuses\": [...]} expected");
    // The whole list is checked before the order is touched, so one bad word changes nothing.
    // "on_hold" passes; "Paid" and an empty text do not.
    std::deque<std::string> statuses;
    for (const auto& st : body["statuses"]) {
      if (!st.is_string()) return fail(400, "statuses are texts");
      std::string v = st.get<std::string>();
      // Words other than the four are reported as they are, for clients that meet unknown states.
      bool word = !v.empty() && v.size() <= 32 &&
                  std::all_of(v.begin(), v.end(), [](char c) { return (c >= 'a' && c <= 'z') || c == '_'; });
      if (!word) return fail(400, "a status is a lower-case word (pending, paid, closed, refunded or any other)");
      statuses.push_back(v);
    }
    if (!store->ScriptOrder(seg[2], std::move(statuses))) return fail(404, "no order " + seg[2]);
    return WriteJson(res, 200, Json{{"ok", true}});
  }
  fail(404, "unknown control path");
}

DevServer::DevServer(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

DevServer::~DevServer() { Stop(); }

int DevServer::Port() const { return impl_->port; }

std::string DevServer::Origin() const { return impl_->Origin(); }

// May be called more than once, and the destructor calls it too; the once flag lets only the first
// call act. The probe listeners are closed after the join, when no request can still be reading
// their ports.
void DevServer::Stop() {
  std::call_once(impl_->stopped, [this] {
    impl_->http.stop();
    if (impl_->thread.joinable()) impl_->thread.join();
    impl_->probes.reset();
  });
}

// Sets everything up in the order its parts depend on each other and starts the thread last, so an
// early return leaves no thread to stop.
internal::Result<std::unique_ptr<DevServer>> DevServer::Start(ServerOptions opts) {
  auto impl = std::make_unique<Impl>();
  // Set before the data is loaded, because Now() uses it.
  impl->clock = std::move(opts.clock);
  std::string err;
  // Needed even when a state file exists, since a reset goes back to this text.
  if (ReadFile(opts.data_file, impl->data_text, err) != ReadStatus::kRead)
    return internal::Fail("cannot read the demo data " + opts.data_file + ": " +
                          (err.empty() ? std::strerror(ENOENT) : err));
  auto store = Store::Load(impl->data_text, impl->Now());
  if (!store) return internal::Fail(store.error());
  impl->state_file = opts.state_file;
  if (!impl->state_file.empty()) {
    std::string text;
    switch (ReadFile(impl->state_file, text, err)) {
      case ReadStatus::kMissing:
        break;  // a first run: the demo data
      case ReadStatus::kFailed:
        return internal::Fail("cannot read the state file " + impl->state_file + ": " + err);
      case ReadStatus::kRead: {
        auto saved = Store::FromState(text);
        // Stops here instead of falling back to the demo data, because the first save would then
        // overwrite the broken file.
        if (!saved)
          return internal::Fail("the state file " + impl->state_file + " is broken (" + saved.error().Text() +
                                "); remove it to start again from the demo data");
        store = std::move(saved);
        // Remembering the text as read means the first Persist writes nothing if the restored
        // state dumps to the same text.
        impl->saved = std::move(text);
      }
    }
  }
  auto probes = ProbeListeners::Open(opts.probe_listeners);
  if (!probes) return internal::Fail(probes.error());
  impl->probes = std::move(*probes);

  Impl* raw = impl.get();
  auto handler = [raw](const httplib::Request& req, httplib::Response& res) { raw->Handle(req, res); };
  // One handler takes every path, and the library passes HEAD requests to the GET handlers too.
  impl->http.Get(".*", handler);
  impl->http.Post(".*", handler);
  impl->http.Put(".*", handler);
  impl->http.Patch(".*", handler);
  impl->http.Delete(".*", handler);
  impl->http.Options(".*", handler);
  // 16 MiB; the library itself refuses larger request bodies.
  impl->http.set_payload_max_length(16 << 20);
  impl->http.set_keep_alive_timeout(2);
  // The library's default adds SO_REUSEPORT, with which a second server binds a port that one
  // already listens on and the two share its requests; a taken port must be an error.
  impl->http.set_socket_options([](socket_t sock) {
    int yes = 1;
    // SO_REUSEADDR alone still lets a restarted server take its port again while old connections
    // linger in TIME_WAIT.
    setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, reinterpret_cast<const char*>(&yes), sizeof yes);
  });
  // Cleared so that Reason does not add a message left over from an earlier call.
  errno = 0;
  if (opts.port == 0) {
    impl->port = impl->http.bind_to_any_port("127.0.0.1");
    if (impl->port <= 0) return internal::Fail("cannot bind 127.0.0.1 to a free port" + Reason(errno));
  } else {
    if (!impl->http.bind_to_port("127.0.0.1", opts.port))
      return internal::Fail("cannot bind 127.0.0.1:" + std::to_string(opts.port) + Reason(errno));
    impl->port = opts.port;
  }
  // From here on the origin is fixed. No lock is needed, as no other thread exists yet.
  impl->Fresh(std::move(*store));
  // Written at once, so a state file that cannot be written is known at start.
  if (auto w = impl->Persist(); !w) return internal::Fail(w.error());
  // Nothing after this line returns an error. The wait for the loop to run gives up after 5000
  // rounds of a millisecond, roughly five seconds.
  impl->thread = std::thread([raw] { raw->http.listen_after_bind(); });
  // A stop() before the listen loop runs would be lost and leave the loop running for good.
  for (int i = 0; i < 5000 && !impl->http.is_running(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return std::unique_ptr<DevServer>(new DevServer(std::move(impl)));
}

}  // namespace devkit
