#include "account/client.h"

#include <exception>

#include "account/text.h"
#include "internal/format.h"

namespace account {

using internal::Error;
using internal::Errorf;
using internal::Fail;
using internal::json::Value;

const Error ErrLoginExpired = Error::Sentinel("登录已失效，请重新登录");
const Error ErrSession = ErrLoginExpired;

namespace {

// Marks the errors made by NewAuthError; it wraps ErrLoginExpired so that Is finds both.
const Error& authMark() {
  static const Error mark(ErrLoginExpired.Text(), ErrLoginExpired);
  return mark;
}

// The reply envelope. A body that is no JSON object has every key absent. A "code" that is present
// but no integer ("1", 1.0, true) is a failure code: reading it as absent would turn a refusal into
// a success with an empty record.
struct Envelope {
  std::optional<int64_t> code;
  bool badCode = false;
  std::string text;  // trimmed "message", else trimmed "msg"
  const Value* data = nullptr;
};

Envelope readEnvelope(const Value& doc) {
  Envelope e;
  if (!doc.IsObject()) return e;
  if (const Value* c = doc.Find("code"); c && !c->IsNull()) {
    e.code = c->Int();
    e.badCode = !e.code;
  }
  auto text = [&](std::string_view key) -> std::string_view {
    const Value* m = doc.Find(key);
    return m && m->IsString() ? TrimSpace(m->Text()) : std::string_view();
  };
  std::string_view t = text("message");
  if (t.empty()) t = text("msg");
  e.text = std::string(t);
  e.data = doc.Find("data");
  return e;
}

Error networkError(std::string_view text) {
  return Error(internal::Sprintf("网络错误：%s", text.empty() ? std::string_view("网络错误") : text));
}

// The reply rules of Do.
internal::Result<> decode(const Response* resp, std::string_view transport, const DataReader& result) {
  if (!resp || (resp->StatusCode == 0 && !transport.empty())) return Fail(networkError(transport));
  auto doc = internal::json::Parse(resp->Body);
  Envelope env = doc ? readEnvelope(*doc) : Envelope{};
  if (resp->StatusCode == 401) return Fail(NewAuthError(env.text));
  if (resp->StatusCode >= 200 && resp->StatusCode <= 299 && !env.badCode && (!env.code || *env.code == 0)) {
    if (result && env.data && !env.data->IsNull()) {
      auto r = result(*env.data);
      if (!r) return Fail(Errorf("响应格式错误：%v", r.error()));
    }
    return {};
  }
  if (!env.text.empty()) return Fail(env.text);
  return Fail(internal::Sprintf("请求失败 (HTTP %d)", resp->StatusCode));
}

}  // namespace

Error NewAuthError(std::string message) {
  return Error(ErrLoginExpired.Text(), Error(std::move(message), authMark()));
}

std::optional<AuthError> AsAuthError(const Error& err) {
  for (const Error* e = &err; e; e = e->Cause()) {
    const Error* c = e->Cause();
    if (c && c->SameAs(authMark())) return AuthError{e->Text()};
  }
  return std::nullopt;
}

Error CredentialErr(const Error& err) {
  auto auth = AsAuthError(err);
  if (!auth) return err;
  return Error(auth->Message.empty() ? std::string("邮箱或密码错误") : auth->Message);
}

internal::Result<Response> Client::send(std::string_view method, std::string_view path, const Body& body) const {
  if (!Send) return Fail(Error());
  try {
    return Send(method, path, body);
  } catch (const std::exception& e) {
    return Fail(Error(e.what()));
  } catch (...) {
    return Fail(Error("unknown failure"));
  }
}

internal::Result<> Client::Do(std::string_view method, std::string_view path, const Body& body,
                              const DataReader& result) const {
  auto r = send(method, path, body);
  if (!r) {
    if (!r.error().Empty()) return Fail(internal::Sprintf("网络错误：%v", r.error()));
    return decode(nullptr, "", result);
  }
  return decode(&*r, r->Error, result);
}

}  // namespace account
