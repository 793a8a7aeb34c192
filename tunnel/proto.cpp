/*
 * Translates status, request and response records to and from JSON and runs the client's side of
 * an exchange. The writers leave out most fields that hold their default, and the readers fill a
 * default record, so an omitted key reads back as that default. CallAt joins the two halves: it
 * dials, sends one line, reads one line, parses it and turns a refusal into an error.
 */
#include "tunnel/proto.h"

#include <limits>
#include <type_traits>

#include "internal/format.h"
#include "tunnel/paths.h"
#include "tunnel/sock.h"

namespace tunnel {

using internal::Fail;
using internal::Sprintf;
using internal::json::Value;

const Error ErrNotRunning = Error::Sentinel("helper not running");

namespace {

// A reply line may carry a status only; requests are capped by the server.
constexpr size_t kMaxReply = 1 << 20;

// Field readers for one record. A missing key or a null leaves the field as it is.
class Reader {
 public:
  Reader(const Value& v, const char* record) : v_(v), record_(record) {}

  Result<> Text(const char* key, std::string& out) const {
    const Value* f = v_.Find(key);
    if (!f || f->IsNull()) return {};
    if (!f->IsString()) return bad(key, *f, "string");
    out = f->Text();
    return {};
  }
  Result<> Bool(const char* key, bool& out) const {
    const Value* f = v_.Find(key);
    if (!f || f->IsNull()) return {};
    if (!f->IsBool()) return bad(key, *f, "bool");
    out = f->Bool();
    return {};
  }
  // Signed targets go through Int() and unsigned ones through Uint(), so an rxBytes of
  // 18446744073709551615 fits while -1 is refused. The range check comes before the cast:
  // 99999999999 for an int port fails instead of wrapping, and out keeps its old value.
  template <typename T>
  Result<> Int(const char* key, T& out) const {
    const Value* f = v_.Find(key);
    if (!f || f->IsNull()) return {};
    if (!f->IsNumber()) return bad(key, *f, "integer");
    if constexpr (std::is_signed_v<T>) {
      auto n = f->Int();
      if (!n || *n < std::numeric_limits<T>::min() || *n > std::numeric_limits<T>::max())
        return bad(key, *f, "integer");
      out = static_cast<T>(*n);
    } else {
      auto n = f->Uint();
      if (!n || *n > std::numeric_limits<T>::max()) return bad(key, *f, "integer");
      out = static_cast<T>(*n);
    }
    return {};
  }

 private:
  // A number is quoted by its text, since naming its type would not show why 7.5 was refused;
  // other kinds are named by type.
  Result<> bad(const char* key, const Value& f, const char* want) const {
    if (f.IsNumber())
      return Fail(Sprintf("%s: %q: %s is not a %s", record_, key, f.Text(), want));
    return Fail(Sprintf("%s: %q: cannot read %s as %s", record_, key, internal::json::TypeName(f.type()), want));
  }

  // Borrowed, so the parsed value must outlive the Reader.
  const Value& v_;
  const char* record_;
};

// Leaves the calling function with the first failed read's error; the do/while makes it a single
// statement, semicolon included.
#define VORN_TRY(expr)                          \
  do {                                          \
    if (auto r_ = (expr); !r_) return std::unexpected(r_.error()); \
  } while (0)

}  // namespace

// Keys go out in the order of these Set calls, and the tests compare the resulting text.
Value ToJSON(const Status& s) {
  Value o = Value::Object();
  o.Set("connected", s.Connected);
  if (!s.Iface.empty()) o.Set("iface", s.Iface);
  if (!s.Tag.empty()) o.Set("tag", s.Tag);
  if (!s.Mode.empty()) o.Set("mode", s.Mode);
  if (s.Since != 0) o.Set("since", s.Since);
  if (!s.Physical.empty()) o.Set("physical", s.Physical);
  if (!s.Error.empty()) o.Set("error", s.Error);
  if (s.Protocol != 0) o.Set("protocol", s.Protocol);
  if (s.Debug) o.Set("debug", true);
  if (!s.Kind.empty()) o.Set("kind", s.Kind);
  if (s.ProxyPort != 0) o.Set("proxyPort", s.ProxyPort);
  if (s.RxBytes != 0) o.Set("rxBytes", s.RxBytes);
  if (s.TxBytes != 0) o.Set("txBytes", s.TxBytes);
  return o;
}

Value ToJSON(const HelperRequest& r) {
  Value o = Value::Object();
  o.Set("op", r.Op);
  if (!r.Kind.empty()) o.Set("kind", r.Kind);
  if (!r.Tag.empty()) o.Set("tag", r.Tag);
  if (!r.Mode.empty()) o.Set("mode", r.Mode);
  if (!r.Dir.empty()) o.Set("dir", r.Dir);
  if (r.AllowIPv6) o.Set("allowIPv6", true);
  if (r.ProxyPort != 0) o.Set("proxyPort", r.ProxyPort);
  // Tests presence, not content: empty rules go out as {} and absent ones leave no key, so the
  // receiver can tell them apart.
  if (r.Rules) o.Set("rules", core::RulesJSON(*r.Rules));
  return o;
}

Value ToJSON(const HelperResponse& r) {
  Value o = Value::Object();
  o.Set("ok", r.OK);
  if (!r.Error.empty()) o.Set("error", r.Error);
  o.Set("status", ToJSON(r.Status));
  return o;
}

Result<Status> StatusFromJSON(const Value& v) {
  if (!v.IsObject()) return Fail(Sprintf("status: cannot read %s as object", internal::json::TypeName(v.type())));
  Status s;
  Reader r(v, "status");
  VORN_TRY(r.Bool("connected", s.Connected));
  VORN_TRY(r.Text("iface", s.Iface));
  VORN_TRY(r.Text("tag", s.Tag));
  VORN_TRY(r.Text("mode", s.Mode));
  VORN_TRY(r.Int("since", s.Since));
  VORN_TRY(r.Text("physical", s.Physical));
  VORN_TRY(r.Text("error", s.Error));
  VORN_TRY(r.Int("protocol", s.Protocol));
  VORN_TRY(r.Bool("debug", s.Debug));
  VORN_TRY(r.Text("kind", s.Kind));
  VORN_TRY(r.Int("proxyPort", s.ProxyPort));
  VORN_TRY(r.Int("rxBytes", s.RxBytes));
  VORN_TRY(r.Int("txBytes", s.TxBytes));
  return s;
}

Result<HelperRequest> RequestFromJSON(const Value& v) {
  if (!v.IsObject()) return Fail(Sprintf("request: cannot read %s as object", internal::json::TypeName(v.type())));
  HelperRequest q;
  Reader r(v, "request");
  VORN_TRY(r.Text("op", q.Op));
  VORN_TRY(r.Text("kind", q.Kind));
  VORN_TRY(r.Text("tag", q.Tag));
  VORN_TRY(r.Text("mode", q.Mode));
  VORN_TRY(r.Text("dir", q.Dir));
  VORN_TRY(r.Bool("allowIPv6", q.AllowIPv6));
  VORN_TRY(r.Int("proxyPort", q.ProxyPort));
  if (const Value* f = v.Find("rules"); f && !f->IsNull()) {
    auto rules = core::RulesFromJSON(*f);
    if (!rules) return Fail(Error(Sprintf("request: \"rules\": %s", rules.error().Text()), rules.error()));
    q.Rules = std::move(*rules);
  }
  return q;
}

Result<HelperResponse> ResponseFromJSON(const Value& v) {
  if (!v.IsObject()) return Fail(Sprintf("response: cannot read %s as object", internal::json::TypeName(v.type())));
  HelperResponse p;
  Reader r(v, "response");
  VORN_TRY(r.Bool("ok", p.OK));
  VORN_TRY(r.Text("error", p.Error));
  if (const Value* f = v.Find("status"); f && !f->IsNull()) {
    auto s = StatusFromJSON(*f);
    // Passed on without a "response" prefix, as its text already begins with "status:".
    if (!s) return std::unexpected(s.error());
    p.Status = std::move(*s);
  }
  return p;
}

std::string Line(const Value& v) { return internal::json::Write(v) + "\n"; }

CallResult CallAt(const std::string& socketPath, std::chrono::milliseconds limit, const HelperRequest& req) {
  CallResult out;
  auto conn = Dial(socketPath, limits::Dial);
  if (!conn) {
    // The dial's own error is replaced by this sentinel so that callers can test for it; later
    // failures keep their own errors.
    out.Err = ErrNotRunning;
    return out;
  }
  // One absolute deadline covers both write and read, so limit bounds their sum. Dialling has its
  // own 2 s before that: a 15 s select may take about 17 s.
  conn->SetDeadline(Clock::now() + limit);
  if (auto w = conn->WriteAll(Line(ToJSON(req))); !w) {
    out.Err = w.error();
    return out;
  }
  // The line break ends a reply, not the closing brace: complete JSON without one keeps the client
  // waiting while the connection stays open.
  auto line = conn->ReadLine(kMaxReply);
  if (!line) {
    out.Err = line.error();
    return out;
  }
  auto doc = internal::json::Parse(*line);
  if (!doc) {
    out.Err = doc.error();
    return out;
  }
  auto resp = ResponseFromJSON(*doc);
  if (!resp) {
    out.Err = resp.error();
    return out;
  }
  // Must run before resp is moved from on the next line. The response is handed over for a refusal
  // too, so the caller still gets the status that came with it.
  if (!resp->OK) out.Err = Error(resp->Error.empty() ? "helper error" : resp->Error);
  out.Resp = std::move(*resp);
  return out;
}

CallResult Call(std::chrono::milliseconds limit, const HelperRequest& req) { return CallAt(SocketPath(), limit, req); }

}  // namespace tunnel
