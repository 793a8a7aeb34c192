// Account requests with WinHTTP, the system's HTTP client (Debian has no libcurl for Windows).
#include <windows.h>
#include <winhttp.h>

#include "devkit/engine/http.h"
#include "internal/system.h"
#include "internal/wide_windows.h"

namespace devkit::engine {

namespace {

// WinHTTP's own errors have their texts in winhttp.dll, the rest in the system's table.
std::string errorText(DWORD code) {
  std::string text = internal::OsMessage(code, L"winhttp.dll");
  return text.empty() ? internal::OsErrorText(code) : text;
}

// Closes on every early return. In Fetch the request is declared after the connection, so it is
// closed first.
struct Handle {
  HINTERNET h = nullptr;
  ~Handle() {
    if (h) WinHttpCloseHandle(h);
  }
};

// One session for the process: WinHTTP sessions are safe to share between threads.
HINTERNET session() {
  // Opened by the first caller and kept for the life of the process. A failed open is kept too, as
  // null, and later calls then fail at "open".
  static HINTERNET s = [] {
    // No proxy at all: straight to the service, whatever the system's settings say.
    HINTERNET h = WinHttpOpen(L"vornapp-dev-engine", WINHTTP_ACCESS_TYPE_NO_PROXY, WINHTTP_NO_PROXY_NAME,
                              WINHTTP_NO_PROXY_BYPASS, 0);
    // Milliseconds: 10 s each to resolve and connect, 60 s each to send and receive. They limit
    // single steps, not the whole request.
    if (h) WinHttpSetTimeouts(h, 10000, 10000, 60000, 60000);
    return h;
  }();
  return s;
}

}  // namespace

HTTPResult Fetch(std::string_view method, const std::string& url, std::string_view body, const std::string& token) {
  HTTPResult r;
  std::string m(method);
  // Reads GetLastError before anything else, so it must be called directly after the step that
  // failed, with no other system call between.
  auto fail = [&](const char* step) {
    DWORD e = GetLastError();
    r.error = m + " \"" + url + "\": " + step + ": " + errorText(e);
    return r;
  };
  HINTERNET s = session();
  if (!s) return fail("open");

  std::wstring wurl = internal::Widen(url);
  URL_COMPONENTS parts{};
  parts.dwStructSize = sizeof parts;
  // A length of -1 with no buffer asks WinHttpCrackUrl for pointers into wurl. The parts are not
  // terminated there, which is why the strings below are built with explicit lengths.
  parts.dwHostNameLength = static_cast<DWORD>(-1);
  parts.dwUrlPathLength = static_cast<DWORD>(-1);
  parts.dwExtraInfoLength = static_cast<DWORD>(-1);
  if (!WinHttpCrackUrl(wurl.c_str(), static_cast<DWORD>(wurl.size()), 0, &parts)) return fail("parse address");
  std::wstring host(parts.lpszHostName, parts.dwHostNameLength);
  std::wstring path(parts.lpszUrlPath, parts.dwUrlPathLength);
  // The query arrives apart from the path: "/a" and "?b=1" join to "/a?b=1".
  path.append(parts.lpszExtraInfo, parts.dwExtraInfoLength);
  if (path.empty()) path = L"/";

  Handle conn{WinHttpConnect(s, host.c_str(), parts.nPort, 0)};
  if (!conn.h) return fail("connect");
  std::wstring wmethod = internal::Widen(m);
  Handle req{WinHttpOpenRequest(conn.h, wmethod.c_str(), path.c_str(), nullptr, WINHTTP_NO_REFERER,
                                WINHTTP_DEFAULT_ACCEPT_TYPES,
                                parts.nScheme == INTERNET_SCHEME_HTTPS ? WINHTTP_FLAG_SECURE : 0)};
  if (!req.h) return fail("request");

  std::wstring headers = L"Accept: application/json\r\n";
  if (!body.empty()) headers += L"Content-Type: application/json\r\n";
  if (!token.empty()) headers += L"Authorization: Bearer " + internal::Widen(token) + L"\r\n";
  // A body goes as it is; WinHTTP sends its length.
  if (!WinHttpSendRequest(req.h, headers.c_str(), static_cast<DWORD>(headers.size()),
                          body.empty() ? WINHTTP_NO_REQUEST_DATA : const_cast<char*>(body.data()),
                          static_cast<DWORD>(body.size()), static_cast<DWORD>(body.size()), 0))
    return fail("send");
  if (!WinHttpReceiveResponse(req.h, nullptr)) return fail("receive");

  DWORD status = 0, size = sizeof status;
  if (!WinHttpQueryHeaders(req.h, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER, WINHTTP_HEADER_NAME_BY_INDEX,
                           &status, &size, WINHTTP_NO_HEADER_INDEX))
    return fail("status");

  HeaderList list;
  // The first query has no buffer and is expected to fail; it only stores the needed size, in
  // bytes.
  size = 0;
  WinHttpQueryHeaders(req.h, WINHTTP_QUERY_RAW_HEADERS_CRLF, WINHTTP_HEADER_NAME_BY_INDEX, WINHTTP_NO_OUTPUT_BUFFER,
                      &size, WINHTTP_NO_HEADER_INDEX);
  if (size > 0) {
    // Bytes become characters: a size of 200 gives 100 two-byte characters plus one spare. On
    // success size excludes the terminator, so the resize below drops the padding.
    std::wstring raw(size / sizeof(wchar_t) + 1, L'\0');
    if (WinHttpQueryHeaders(req.h, WINHTTP_QUERY_RAW_HEADERS_CRLF, WINHTTP_HEADER_NAME_BY_INDEX, raw.data(), &size,
                            WINHTTP_NO_HEADER_INDEX)) {
      raw.resize(size / sizeof(wchar_t));
      std::string text = internal::Narrow(raw);
      // The first line is the status line.
      size_t pos = text.find("\r\n");
      // pos stands on the line break before the next header. In "HTTP/1.1 200 OK\r\nA: b\r\n\r\n"
      // pos is 15 and next is 21, so the line starts at 17 and has 21 - 15 - 2 = 4 characters. The
      // bound ends the loop at the final break.
      while (pos != std::string::npos && pos + 2 < text.size()) {
        size_t next = text.find("\r\n", pos + 2);
        AddHeaderLine(list, std::string_view(text).substr(pos + 2, next == std::string::npos ? std::string::npos
                                                                                              : next - pos - 2));
        pos = next;
      }
    }
  }

  std::string data;
  for (;;) {
    DWORD avail = 0;
    if (!WinHttpQueryDataAvailable(req.h, &avail)) return fail("read");
    if (avail == 0) break;
    size_t at = data.size();
    // Grows by what is announced, then shrinks to what came: with 1000 bytes held, 500 announced
    // and 300 read, data ends at 1300.
    data.resize(at + avail);
    DWORD got = 0;
    if (!WinHttpReadData(req.h, data.data() + at, avail, &got)) return fail("read");
    data.resize(at + got);
    if (got == 0) break;
  }
  // Filled in only after the whole body has arrived, so a failed read returns an error without a
  // status or a partial body.
  r.status = static_cast<long>(status);
  SetBodyAndHeaders(r, std::move(data), list);
  return r;
}

}  // namespace devkit::engine
