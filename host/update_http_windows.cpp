// The update client on Windows: WinHTTP in its asynchronous mode. Each step is started and then
// waited for here, so the waiting side can stop a transfer at any point (cancelled, the install's
// deadline, the limit for the response headers) by closing the request, which WinHTTP allows only
// for asynchronous requests.
#include <windows.h>
#include <winhttp.h>

#include <condition_variable>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <vector>

#include "host/platform.h"
#include "host/update.h"
#include "internal/format.h"
#include "internal/system.h"

namespace host {

using internal::Errorf;
using internal::Fail;
using internal::Result;

namespace {

// WinHTTP's own errors have their texts in winhttp.dll, the rest in the system's table.
std::string errorText(DWORD code) {
  std::string text = internal::OsMessage(code, L"winhttp.dll");
  if (text.empty()) text = internal::OsErrorText(code);
  return text.empty() ? internal::Sprintf("error %lu", static_cast<unsigned long>(code)) : text;
}

// Curl reads 16 KiB at a time; this is a few times that, still well under the installer's chunk.
constexpr DWORD kReadSize = 65536;

// What the status callback reports for the step under way. The callback keeps it alive (self)
// until WinHTTP closes the request handle, which may come after the caller has given up.
struct Call {
  std::mutex mu;
  std::condition_variable cv;
  bool finished = false;
  DWORD error = 0;  // the failed step's error
  DWORD bytes = 0;  // available, or read
  std::vector<char> buffer = std::vector<char>(kReadSize);
  std::shared_ptr<Call> self;
};

void CALLBACK onStatus(HINTERNET, DWORD_PTR context, DWORD status, LPVOID info, DWORD length) {
  auto* c = reinterpret_cast<Call*>(context);
  if (!c) return;
  if (status == WINHTTP_CALLBACK_STATUS_HANDLE_CLOSING) {
    std::shared_ptr<Call> last;
    {
      std::lock_guard lock(c->mu);
      last = std::move(c->self);
    }
    return;  // last may free c, after its lock is let go
  }
  std::lock_guard lock(c->mu);
  switch (status) {
    case WINHTTP_CALLBACK_STATUS_SENDREQUEST_COMPLETE:
    case WINHTTP_CALLBACK_STATUS_HEADERS_AVAILABLE:
      break;
    case WINHTTP_CALLBACK_STATUS_DATA_AVAILABLE:
      c->bytes = info ? *static_cast<DWORD*>(info) : 0;
      break;
    case WINHTTP_CALLBACK_STATUS_READ_COMPLETE:
      c->bytes = length;
      break;
    case WINHTTP_CALLBACK_STATUS_REQUEST_ERROR:
      c->error = info ? static_cast<WINHTTP_ASYNC_RESULT*>(info)->dwError : ERROR_WINHTTP_INTERNAL_ERROR;
      if (c->error == 0) c->error = ERROR_WINHTTP_INTERNAL_ERROR;
      break;
    default:
      return;
  }
  c->finished = true;
  c->cv.notify_all();
}

struct Handle {
  HINTERNET h = nullptr;
  Handle() = default;
  explicit Handle(HINTERNET x) : h(x) {}
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  ~Handle() {
    if (h) WinHttpCloseHandle(h);
  }
};

std::string queryText(HINTERNET req, DWORD what) {
  DWORD size = 0;
  WinHttpQueryHeaders(req, what, WINHTTP_HEADER_NAME_BY_INDEX, WINHTTP_NO_OUTPUT_BUFFER, &size,
                      WINHTTP_NO_HEADER_INDEX);
  if (GetLastError() != ERROR_INSUFFICIENT_BUFFER || size == 0) return "";
  std::wstring text(size / sizeof(wchar_t) + 1, L'\0');
  if (!WinHttpQueryHeaders(req, what, WINHTTP_HEADER_NAME_BY_INDEX, text.data(), &size, WINHTTP_NO_HEADER_INDEX))
    return "";
  text.resize(size / sizeof(wchar_t));
  return narrow(text);
}

class Transfer {
 public:
  Transfer(const UpdateClient& client, const std::string& address)
      : client_(client), address_(address), headersBy_(std::chrono::steady_clock::now() + client.headerTimeout) {}

  Result<HttpReply> run(const BodySink& sink, const ByteProgress& progress) {
    auto proxy = updateProxy(address_, systemEnv());
    if (!proxy) return Fail(proxy.error());
    std::wstring wurl = widen(address_);
    URL_COMPONENTS parts{};
    parts.dwStructSize = sizeof parts;
    parts.dwHostNameLength = static_cast<DWORD>(-1);
    parts.dwUrlPathLength = static_cast<DWORD>(-1);
    parts.dwExtraInfoLength = static_cast<DWORD>(-1);
    if (!WinHttpCrackUrl(wurl.c_str(), static_cast<DWORD>(wurl.size()), 0, &parts)) return failed("parse address");
    if (parts.nScheme != INTERNET_SCHEME_HTTP && parts.nScheme != INTERNET_SCHEME_HTTPS)
      return Fail(Errorf("GET %s: not an HTTP address", address_));
    std::wstring host(parts.lpszHostName, parts.dwHostNameLength);
    std::wstring path(parts.lpszUrlPath, parts.dwUrlPathLength);
    path.append(parts.lpszExtraInfo, parts.dwExtraInfoLength);
    if (path.empty()) path = L"/";

    std::wstring server = *proxy ? widen((*proxy)->server) : std::wstring();
    session_.h = WinHttpOpen(nullptr, *proxy ? WINHTTP_ACCESS_TYPE_NAMED_PROXY : WINHTTP_ACCESS_TYPE_NO_PROXY,
                             *proxy ? server.c_str() : WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS,
                             WINHTTP_FLAG_ASYNC);
    if (!session_.h) return failed("open");
    // No limits of WinHTTP's own: the one for the headers is kept here, the body has none but the
    // install's deadline.
    WinHttpSetTimeouts(session_.h, 0, 0, 0, 0);
    conn_.h = WinHttpConnect(session_.h, host.c_str(), parts.nPort, 0);
    if (!conn_.h) return failed("connect");
    req_.h = WinHttpOpenRequest(conn_.h, L"GET", path.c_str(), nullptr, WINHTTP_NO_REFERER,
                                WINHTTP_DEFAULT_ACCEPT_TYPES,
                                parts.nScheme == INTERNET_SCHEME_HTTPS ? WINHTTP_FLAG_SECURE : 0);
    if (!req_.h) return failed("request");
    if (*proxy && !(*proxy)->user.empty()) {
      // Basic from the first request on, as libcurl sends credentials in the proxy's address; the
      // options answer a proxy that asks for another scheme.
      std::wstring user = widen((*proxy)->user), password = widen((*proxy)->password);
      WinHttpSetCredentials(req_.h, WINHTTP_AUTH_TARGET_PROXY, WINHTTP_AUTH_SCHEME_BASIC, user.c_str(),
                            password.c_str(), nullptr);
      WinHttpSetOption(req_.h, WINHTTP_OPTION_PROXY_USERNAME, user.data(), static_cast<DWORD>(user.size()));
      WinHttpSetOption(req_.h, WINHTTP_OPTION_PROXY_PASSWORD, password.data(), static_cast<DWORD>(password.size()));
    }
    // The context goes in before the callback, so that closing the handle always reaches the call.
    call_ = std::make_shared<Call>();
    DWORD_PTR context = reinterpret_cast<DWORD_PTR>(call_.get());
    if (!WinHttpSetOption(req_.h, WINHTTP_OPTION_CONTEXT_VALUE, &context, sizeof context)) return failed("request");
    call_->self = call_;
    if (WinHttpSetStatusCallback(req_.h, onStatus,
                                 WINHTTP_CALLBACK_FLAG_ALL_COMPLETIONS | WINHTTP_CALLBACK_FLAG_HANDLES,
                                 0) == WINHTTP_INVALID_STATUS_CALLBACK) {
      call_->self.reset();
      return failed("request");
    }

    if (!WinHttpSendRequest(req_.h, WINHTTP_NO_ADDITIONAL_HEADERS, 0, WINHTTP_NO_REQUEST_DATA, 0, 0, context))
      return failed("send");
    if (auto r = await(true, "send"); !r) return Fail(r.error());
    if (!WinHttpReceiveResponse(req_.h, nullptr)) return failed("receive");
    if (auto r = await(true, "receive"); !r) return Fail(r.error());

    HttpReply reply;
    DWORD status = 0, size = sizeof status;
    if (!WinHttpQueryHeaders(req_.h, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                             WINHTTP_HEADER_NAME_BY_INDEX, &status, &size, WINHTTP_NO_HEADER_INDEX))
      return failed("status");
    reply.status = static_cast<int>(status);
    std::string reason = queryText(req_.h, WINHTTP_QUERY_STATUS_TEXT);
    reply.statusLine = std::to_string(status) + (reason.empty() ? "" : " " + reason);
    std::string length = queryText(req_.h, WINHTTP_QUERY_CONTENT_LENGTH);
    if (!length.empty()) {
      char* end = nullptr;
      long long v = std::strtoll(length.c_str(), &end, 10);
      if (end != length.c_str() && v >= 0) reply.length = v;
    }
    if (reply.status != 200) return reply;  // the error page is not the caller's

    int64_t received = 0;
    for (;;) {
      // First the wait for data, then a read of no more than is there: a read of more may block the
      // calling thread until it is filled, out of the waiting side's reach (Wine's does).
      if (!WinHttpQueryDataAvailable(req_.h, nullptr)) return failed("read");
      if (auto r = await(false, "read"); !r) return Fail(r.error());
      DWORD avail = call_->bytes;
      if (avail == 0) break;
      if (!WinHttpReadData(req_.h, call_->buffer.data(), avail < kReadSize ? avail : kReadSize, nullptr))
        return failed("read");
      if (auto r = await(false, "read"); !r) return Fail(r.error());
      DWORD n = call_->bytes;
      if (n == 0) break;
      if (sink) {
        if (auto r = sink(std::string_view(call_->buffer.data(), n)); !r) return Fail(r.error());
      }
      received += n;
      if (progress) progress(received, reply.length);
    }
    // A connection that closed before the announced length is a broken transfer, not an end.
    if (reply.length >= 0 && received < reply.length)
      return Fail(Errorf("GET %s: the connection closed after %d of %d bytes", address_, received, reply.length));
    return reply;
  }

 private:
  Result<HttpReply> failed(const char* step) const {
    DWORD e = GetLastError();
    return Fail(Errorf("GET %s: %s: %s", address_, step, errorText(e)));
  }

  // Waits for the step started last. Cancellation and the deadline stop any step; the header limit
  // stops those before the headers. The caller then closes the request.
  Result<> await(bool beforeHeaders, const char* step) {
    std::unique_lock lock(call_->mu);
    for (;;) {
      if (call_->finished) {
        call_->finished = false;
        if (DWORD e = call_->error) return Fail(Errorf("GET %s: %s: %s", address_, step, errorText(e)));
        return {};
      }
      auto now = std::chrono::steady_clock::now();
      if (client_.cancel && client_.cancel->load()) return Fail("cancelled");
      if (now >= client_.deadline) return Fail("update time limit reached");
      if (beforeHeaders && now >= headersBy_) return Fail("timeout awaiting response headers");
      // The cancel flag has no signal of its own: it is looked at this often.
      auto until = now + std::chrono::milliseconds(50);
      if (client_.deadline < until) until = client_.deadline;
      if (beforeHeaders && headersBy_ < until) until = headersBy_;
      call_->cv.wait_until(lock, until);
    }
  }

  const UpdateClient& client_;
  const std::string& address_;
  std::chrono::steady_clock::time_point headersBy_;
  std::shared_ptr<Call> call_;
  // Closed in this order: the request, its connection, the session.
  Handle session_, conn_, req_;
};

}  // namespace

Result<HttpReply> httpFetch(const UpdateClient& client, const std::string& address, const BodySink& sink,
                            const ByteProgress& progress) {
  Transfer t(client, address);
  return t.run(sink, progress);
}

}  // namespace host
