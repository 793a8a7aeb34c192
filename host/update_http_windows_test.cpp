// The update client on WinHTTP against a scripted HTTP server on a loopback socket of the test's own:
// bodies and progress, redirects, error statuses, a cut-off body, the header limit, cancellation and
// the deadline at each step, and the proxy from the environment.
#include <winsock2.h>
#include <ws2tcpip.h>
// After winsock2.h, which must come first.
#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "host/platform.h"
#include "host/testutil.h"
#include "host/update.h"
#include "internal/error.h"

namespace host {
namespace {

using namespace std::chrono_literals;
using testing::TempDir;

// What the server does for a request path: writes head, then body, then hangs (keeps the connection
// open without a word until the server stops) or closes.
struct Script {
  std::string head;  // "" to hang before any answer
  std::string body;
  bool hang = false;
  // When the request lacks this line, the challenge is the answer instead.
  std::string require = "";
  std::string challenge = "";
};

std::string answer(const std::string& status, const std::string& body, std::string extra = "") {
  return "HTTP/1.1 " + status + "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n" + extra +
         "Connection: close\r\n\r\n";
}

class ScriptServer {
 public:
  explicit ScriptServer(std::map<std::string, Script> scripts) : scripts_(std::move(scripts)) {
    WSADATA wsa;
    WSAStartup(MAKEWORD(2, 2), &wsa);
    listener_ = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int len = sizeof a;
    if (listener_ == INVALID_SOCKET || bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        listen(listener_, 16) != 0 || getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
      ADD_FAILURE() << "cannot listen on the loopback: " << WSAGetLastError();
      return;
    }
    port_ = ntohs(a.sin_port);
    accepter_ = std::thread([this] {
      for (;;) {
        SOCKET c = accept(listener_, nullptr, nullptr);
        if (c == INVALID_SOCKET) return;
        std::lock_guard lock(mu_);
        conns_.push_back(c);
        workers_.emplace_back([this, c] { serve(c); });
      }
    });
  }
  ~ScriptServer() {
    {
      std::lock_guard lock(mu_);
      stopping_ = true;
    }
    cv_.notify_all();
    closesocket(listener_);
    if (accepter_.joinable()) accepter_.join();
    for (auto& w : workers_) w.join();
    for (SOCKET c : conns_) closesocket(c);
    WSACleanup();
  }

  std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }
  int port() const { return port_; }
  // The request lines seen, in order.
  std::vector<std::string> requests() {
    std::lock_guard lock(mu_);
    return requests_;
  }
  std::string lastHeaders() {
    std::lock_guard lock(mu_);
    return lastHeaders_;
  }

 private:
  void serve(SOCKET c) {
    std::string in;
    char buf[4096];
    while (in.find("\r\n\r\n") == std::string::npos) {
      int n = recv(c, buf, sizeof buf, 0);
      if (n <= 0) return;
      in.append(buf, static_cast<size_t>(n));
    }
    std::string line = in.substr(0, in.find("\r\n"));
    // "GET /path HTTP/1.1", or the absolute address when asked as a proxy.
    std::string target = line.substr(line.find(' ') + 1);
    target = target.substr(0, target.find(' '));
    target = target.substr(0, target.find('?'));
    if (auto scheme = target.find("://"); scheme != std::string::npos)
      target = target.substr(target.find('/', scheme + 3));
    Script s;
    {
      std::lock_guard lock(mu_);
      requests_.push_back(line);
      lastHeaders_ = in;
      auto it = scripts_.find(target);
      s = it == scripts_.end() ? Script{answer("404 Not Found", ""), ""} : it->second;
    }
    if (!s.require.empty() && in.find(s.require + "\r\n") == std::string::npos) s = Script{s.challenge, ""};
    std::string out = s.head + s.body;
    for (size_t sent = 0; sent < out.size();) {
      int n = send(c, out.data() + sent, static_cast<int>(out.size() - sent), 0);
      if (n <= 0) return;
      sent += static_cast<size_t>(n);
    }
    if (s.head.empty() || s.hang) {
      std::unique_lock lock(mu_);
      cv_.wait(lock, [this] { return stopping_; });
      return;
    }
    shutdown(c, SD_SEND);
  }

  std::map<std::string, Script> scripts_;
  SOCKET listener_ = INVALID_SOCKET;
  int port_ = 0;
  std::thread accepter_;
  std::mutex mu_;
  std::condition_variable cv_;
  bool stopping_ = false;
  std::vector<SOCKET> conns_;
  std::vector<std::thread> workers_;
  std::vector<std::string> requests_;
  std::string lastHeaders_;
};

std::string bytes(size_t n) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 131 + i / 977) & 0xff);
  return s;
}

struct Got {
  internal::Result<HttpReply> reply;
  std::string body;
  std::vector<std::pair<int64_t, int64_t>> progress;
};

Got fetch(const UpdateClient& client, const std::string& address) {
  Got g{HttpReply{}, {}, {}};
  g.reply = httpFetch(
      client, address,
      [&](std::string_view chunk) -> internal::Result<> {
        g.body.append(chunk);
        return {};
      },
      [&](int64_t done, int64_t total) { g.progress.emplace_back(done, total); });
  return g;
}

const std::string kBig = bytes(700000);

TEST(UpdateHttpWindows, AnswersArriveWithTheirBodyAndProgress) {
  std::string chunked = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nConnection: close\r\n\r\n"
                        "5\r\nhello\r\n6\r\n world\r\n0\r\n\r\n";
  ScriptServer server({
      {"/big.bin", {answer("200 OK", kBig), kBig}},
      {"/moved", {"HTTP/1.1 302 Found\r\nLocation: /big.bin\r\nContent-Length: 0\r\nConnection: close\r\n\r\n", ""}},
      {"/chunked", {chunked, ""}},
      {"/empty", {answer("200 OK", ""), ""}},
  });
  struct Case {
    const char* name;
    std::string path;
    std::string body;
    int64_t length;
  } cases[] = {
      {"a large body", "/big.bin", kBig, static_cast<int64_t>(kBig.size())},
      {"after a redirect", "/moved", kBig, static_cast<int64_t>(kBig.size())},
      {"no announced length", "/chunked", "hello world", -1},
      {"an empty body", "/empty", "", 0},
  };
  for (const auto& c : cases) {
    Got g = fetch({}, server.url(c.path));
    ASSERT_TRUE(g.reply) << c.name << ": " << g.reply.error().Text();
    EXPECT_EQ(g.reply->status, 200) << c.name;
    EXPECT_EQ(g.reply->statusLine, "200 OK") << c.name;
    EXPECT_EQ(g.reply->length, c.length) << c.name;
    EXPECT_TRUE(g.body == c.body) << c.name << ": " << g.body.size() << " bytes of " << c.body.size();
    // Once per chunk, growing, ending at what arrived; the total is the announced length.
    if (!c.body.empty()) {
      ASSERT_FALSE(g.progress.empty()) << c.name;
      EXPECT_EQ(g.progress.back().first, static_cast<int64_t>(c.body.size())) << c.name;
    }
    for (size_t i = 0; i < g.progress.size(); ++i) {
      EXPECT_EQ(g.progress[i].second, c.length) << c.name;
      if (i > 0) {
        EXPECT_GT(g.progress[i].first, g.progress[i - 1].first) << c.name;
      }
    }
  }
  EXPECT_GT(fetch({}, server.url("/big.bin")).progress.size(), 2u) << "a large body comes in several chunks";
  // A plain GET with nothing of our own added.
  auto lines = server.requests();
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.front(), "GET /big.bin HTTP/1.1");
  EXPECT_EQ(server.lastHeaders().find("User-Agent"), std::string::npos) << server.lastHeaders();
}

TEST(UpdateHttpWindows, AnythingButOkIsAnErrorNamingTheFileAndStatus) {
  ScriptServer server({
      {"/pkg/broken.json", {answer("500 Internal Server Error", "oops"), "oops"}},
      {"/pkg/gone.json", {answer("410 Gone", ""), ""}},
  });
  struct Case {
    const char* path;
    std::string text;
    bool notFound;
  } cases[] = {
      {"/pkg/update-windows-amd64.json", "not found: 下载 update-windows-amd64.json 失败：404 Not Found", true},
      {"/pkg/broken.json", "下载 broken.json 失败：500 Internal Server Error", false},
      {"/pkg/gone.json?x=1", "下载 gone.json 失败：410 Gone", false},
  };
  for (const auto& c : cases) {
    std::string body;
    auto r = httpOpen({}, server.url(c.path), [&](std::string_view chunk) -> internal::Result<> {
      body.append(chunk);
      return {};
    });
    ASSERT_FALSE(r) << c.path;
    EXPECT_EQ(r.error().Text(), c.text) << c.path;
    EXPECT_EQ(internal::Is(r.error(), updateNotFound()), c.notFound) << c.path;
    EXPECT_EQ(body, "") << c.path << ": the error page is not the caller's";
  }
  // Transport failures come back unchanged: nobody listens on the port of a stopped server.
  int port = 0;
  { port = ScriptServer({}).port(); }
  auto r = httpOpen({}, "http://127.0.0.1:" + std::to_string(port) + "/x.json", {});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Text().rfind("GET http://127.0.0.1:", 0), 0u) << r.error().Text();
  EXPECT_FALSE(internal::Is(r.error(), updateNotFound()));
}

TEST(UpdateHttpWindows, TheInstallerDownloadStreamsToDiskAndRefusesACutOffFile) {
  std::string cut = kBig.substr(0, 300000);
  ScriptServer server({
      {"/pkg/setup.exe", {answer("200 OK", kBig), kBig}},
      {"/pkg/cut.exe", {answer("200 OK", kBig), cut}},
      {"/pkg/forbidden.exe", {answer("403 Forbidden", ""), ""}},
  });
  SignerCheck ok = [](const std::string&) -> internal::Result<> { return {}; };
  std::vector<double> seen;
  auto path = downloadInstaller({}, server.url("/pkg/setup.exe"), [&](double x) { seen.push_back(x); }, ok);
  ASSERT_TRUE(path) << path.error().Text();
  EXPECT_EQ(fsPath(*path).filename().string(), "setup.exe");
  EXPECT_EQ(fsPath(*path).parent_path().filename().string().rfind("vornapp-update-", 0), 0u) << *path;
  std::ifstream in(fsPath(*path), std::ios::binary);
  std::string written((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_TRUE(written == kBig) << written.size() << " bytes written of " << kBig.size();
  // One report per 256 KiB or a little more written (reads come in smaller pieces), and the last for
  // the whole file.
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_GE(seen[0], 262144.0 / static_cast<double>(kBig.size()));
  EXPECT_LT(seen[0], 2 * 262144.0 / static_cast<double>(kBig.size()));
  EXPECT_LT(seen[0], seen[1]);
  EXPECT_DOUBLE_EQ(seen.back(), 1.0);
  in.close();
  std::error_code ec;
  std::filesystem::remove_all(fsPath(*path).parent_path(), ec);

  struct Case {
    const char* path;
    std::string prefix;
  } cases[] = {
      {"/pkg/cut.exe", "下载安装包失败：GET " + server.url("/pkg/cut.exe") + ": the connection closed after 300000 of 700000 bytes"},
      {"/pkg/forbidden.exe", "下载安装包失败：403 Forbidden"},
  };
  for (const auto& c : cases) {
    auto r = downloadInstaller({}, server.url(c.path), {}, ok);
    ASSERT_FALSE(r) << c.path;
    EXPECT_EQ(r.error().Text().rfind(c.prefix, 0), 0u) << r.error().Text();
  }
  // No download folder is left behind by the failures.
  for (const auto& e : std::filesystem::directory_iterator(std::filesystem::temp_directory_path(), ec)) {
    if (e.path().filename().string().rfind("vornapp-update-", 0) != 0) continue;
    EXPECT_FALSE(std::filesystem::exists(e.path() / "cut.exe")) << e.path().string();
    EXPECT_FALSE(std::filesystem::exists(e.path() / "forbidden.exe")) << e.path().string();
  }
}

TEST(UpdateHttpWindows, TheWaitingSideStopsATransferAtAnyStep) {
  std::string part = kBig.substr(0, 100000);
  ScriptServer server({
      {"/silent", {"", ""}},                                  // never answers
      {"/stalls", {answer("200 OK", kBig), part, true}},  // stops in the middle of the body
  });
  std::atomic<bool> cancel{false};
  auto now = std::chrono::steady_clock::now;
  struct Case {
    const char* name;
    std::string path;
    std::chrono::milliseconds headerTimeout;
    std::chrono::milliseconds deadlineIn;  // 0: none
    std::chrono::milliseconds cancelIn;    // 0: never
    std::string error;
  } cases[] = {
      {"the header limit", "/silent", 400ms, 0ms, 0ms, "timeout awaiting response headers"},
      {"cancelled while waiting for the headers", "/silent", 30000ms, 0ms, 300ms, "cancelled"},
      {"the deadline while waiting for the headers", "/silent", 30000ms, 300ms, 0ms, "update time limit reached"},
      // Once the headers are in, their limit no longer applies: the body may take its time.
      {"cancelled in the middle of the body", "/stalls", 200ms, 0ms, 800ms, "cancelled"},
      {"the deadline in the middle of the body", "/stalls", 200ms, 800ms, 0ms, "update time limit reached"},
  };
  for (const auto& c : cases) {
    cancel = false;
    UpdateClient client;
    client.headerTimeout = c.headerTimeout;
    client.cancel = &cancel;
    auto start = now();
    if (c.deadlineIn.count()) client.deadline = start + c.deadlineIn;
    std::thread canceller;
    if (c.cancelIn.count())
      canceller = std::thread([&cancel, in = c.cancelIn] {
        std::this_thread::sleep_for(in);
        cancel = true;
      });
    Got g = fetch(client, server.url(c.path));
    auto took = now() - start;
    if (canceller.joinable()) canceller.join();
    ASSERT_FALSE(g.reply) << c.name;
    EXPECT_EQ(g.reply.error().Text(), c.error) << c.name;
    auto expected = std::max({c.cancelIn, c.deadlineIn, c.cancelIn.count() || c.deadlineIn.count() ? 0ms : c.headerTimeout});
    EXPECT_GE(took, expected - 50ms) << c.name;
    EXPECT_LT(took, expected + 3000ms) << c.name;
    if (std::string(c.path) == "/stalls") {
      EXPECT_TRUE(g.body == part) << c.name << ": " << g.body.size();
    }
  }
}

TEST(UpdateHttpWindows, TheProxyComesFromTheEnvironment) {
  ScriptServer proxy({
      {"/pkg/feed.json", {answer("200 OK", "{}"), "{}"}},
      {"/pkg/locked.json",
       {answer("200 OK", "[]"), "[]", false, "Proxy-Authorization: Basic bWU6cEBzcw==",
        "HTTP/1.1 407 Proxy Authentication Required\r\nProxy-Authenticate: Basic realm=\"t\"\r\n"
        "Content-Length: 0\r\nConnection: close\r\n\r\n"}},
  });
  struct Restore {
    ~Restore() {
      unsetEnvVar("http_proxy");
      unsetEnvVar("no_proxy");
    }
  } restore;
  setEnvVar("http_proxy", "127.0.0.1:" + std::to_string(proxy.port()));
  // The name cannot be resolved: only the proxy can answer for it.
  UpdateClient client;
  client.headerTimeout = 5000ms;
  Got g = fetch(client, "http://updates.vornapp.invalid/pkg/feed.json");
  ASSERT_TRUE(g.reply) << g.reply.error().Text();
  EXPECT_EQ(g.body, "{}");
  ASSERT_EQ(proxy.requests().size(), 1u);
  // The absolute form a proxy is asked in; WinHTTP may write the default port out.
  std::string line = proxy.requests()[0];
  EXPECT_TRUE(line == "GET http://updates.vornapp.invalid/pkg/feed.json HTTP/1.1" ||
              line == "GET http://updates.vornapp.invalid:80/pkg/feed.json HTTP/1.1")
      << line;

  // Credentials in the proxy's address, decoded, go to the proxy.
  setEnvVar("http_proxy", "http://me:p%40ss@127.0.0.1:" + std::to_string(proxy.port()));
  g = fetch(client, "http://updates.vornapp.invalid/pkg/locked.json");
  ASSERT_TRUE(g.reply) << g.reply.error().Text();
  EXPECT_EQ(g.reply->statusLine, "200 OK");
  EXPECT_EQ(g.body, "[]");
  size_t asked = proxy.requests().size();

  setEnvVar("no_proxy", ".vornapp.invalid");
  g = fetch(client, "http://updates.vornapp.invalid/pkg/feed.json");
  ASSERT_FALSE(g.reply) << "a bypassed host goes direct, and the name resolves nowhere";
  EXPECT_EQ(proxy.requests().size(), asked);

  setEnvVar("http_proxy", "socks5://127.0.0.1:1080");
  unsetEnvVar("no_proxy");
  g = fetch({}, "http://updates.vornapp.invalid/pkg/feed.json");
  ASSERT_FALSE(g.reply);
  EXPECT_NE(g.reply.error().Text().find("is not an HTTP proxy"), std::string::npos) << g.reply.error().Text();
}

}  // namespace
}  // namespace host
