// The mixed proxy spoken to byte by byte, on both systems: what its clients see for each protocol,
// its refusals, and a stop while a connection is relayed.
#include "devkit/engine/proxy.h"

#include <gtest/gtest.h>

#include <future>

#include "devkit/engine/net.h"
#include "devkit/engine/testing.h"

namespace devkit::engine {
namespace {

using namespace std::chrono_literals;
using devkit::testing::FreePort;
using devkit::testing::LoopbackServer;

// A send may take only part of the data, so the loop goes on from what was accepted. When the
// socket is full it waits until it is writable, with a fresh five seconds for each wait. Empty
// data succeeds without a send.
bool sendAll(net::Socket s, const std::string& data) {
  for (size_t sent = 0; sent < data.size();) {
    long n = net::Send(s, data.data() + sent, data.size() - sent);
    if (n < 0 && net::Classify(net::LastError()) == net::Kind::Again) {
      if (!net::WaitFor(s, true, net::kNone, net::Clock::now() + 5s)) return false;
      continue;
    }
    if (n <= 0) return false;
    sent += static_cast<size_t>(n);
  }
  return true;
}

// Reads until the peer closes (or stop is found in what came), for at most five seconds.
std::string readUntil(net::Socket s, const std::string& stop = "") {
  std::string got;
  // Set once before the loop, so a peer that trickles bytes cannot extend the wait.
  auto deadline = net::Clock::now() + 5s;
  // The search covers everything received so far, so a stop text split over two reads is still
  // found. Bytes that came after it in the same read are returned too.
  while (stop.empty() || got.find(stop) == std::string::npos) {
    if (!net::WaitFor(s, false, net::kNone, deadline)) break;
    char buf[4096];
    long n = net::Recv(s, buf, sizeof buf);
    if (n < 0 && net::Classify(net::LastError()) == net::Kind::Again) continue;
    if (n <= 0) break;
    got.append(buf, static_cast<size_t>(n));
  }
  return got;
}

// Takes ints so that values such as 0xff need no cast, and keeps zero bytes, at which a C string
// would end.
std::string bytes(std::initializer_list<int> b) {
  std::string s;
  for (int c : b) s.push_back(static_cast<char>(c));
  return s;
}

// Members are destroyed in reverse order, so the proxy stops before the server it connects to, and
// after TearDown has closed the clients.
class Proxy : public ::testing::Test {
 protected:
  void SetUp() override {
    server.http.Get("/hello", [](const httplib::Request&, httplib::Response& res) {
      res.set_content("hello through the proxy", "text/plain");
    });
    server.Start();
    auto p = MixedProxy::Start(0, allowIPv6);
    // A fatal failure here keeps the test body from running, so client() can rely on proxy being
    // set.
    ASSERT_TRUE(p) << p.error().Text();
    proxy = std::move(*p);
  }
  void TearDown() override {
    for (net::Socket s : open) net::Close(s);
  }

  net::Socket client() {
    net::Dialed d = net::Dial("127.0.0.1", std::to_string(proxy->Port()), false, net::kNone, net::Clock::now() + 5s);
    // EXPECT, because ASSERT works only in functions that return void.
    EXPECT_NE(d.fd, net::kNone) << net::ErrorText(d.err);
    open.push_back(d.fd);
    return d.fd;
  }
  // "Connection: close" has the server end the connection after its response, which is what ends a
  // readUntil without a stop text.
  std::string get() const {
    return "GET /hello HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
  }
  // The SOCKS5 greeting with "no authentication", then a CONNECT request for address type and address.
  std::string socksReply(net::Socket s, const std::string& address) {
    // The error texts are longer than the ten bytes of a full reply, so they fail a size check and
    // show up in its output.
    if (!sendAll(s, bytes({5, 1, 0}))) return "greeting not sent";
    if (readExactly(s, 2) != bytes({5, 0})) return "no method chosen";
    if (!sendAll(s, bytes({5, 1, 0}) + address)) return "request not sent";
    return readExactly(s, 10);
  }
  // Asks only for the bytes still missing, so whatever follows stays in the socket for the next
  // read. The result is shorter than n on a close, an error or after five seconds.
  std::string readExactly(net::Socket s, size_t n) {
    std::string got;
    auto deadline = net::Clock::now() + 5s;
    while (got.size() < n && net::WaitFor(s, false, net::kNone, deadline)) {
      char buf[64];
      long r = net::Recv(s, buf, std::min(sizeof buf, n - got.size()));
      if (r < 0 && net::Classify(net::LastError()) == net::Kind::Again) continue;
      if (r <= 0) break;
      got.append(buf, static_cast<size_t>(r));
    }
    return got;
  }
  // High byte first, as SOCKS5 wants it: 8080 is 0x1f90 and gives the bytes 31, 144.
  std::string port(int p) const { return bytes({p >> 8 & 0xff, p & 0xff}); }

  LoopbackServer server;
  // Shared with the proxy and false throughout, which the IPv6 refusals depend on.
  std::shared_ptr<std::atomic<bool>> allowIPv6 = std::make_shared<std::atomic<bool>>(false);
  std::unique_ptr<MixedProxy> proxy;
  std::vector<net::Socket> open;
};

TEST_F(Proxy, EveryProtocolReachesThePage) {
  std::string target = "127.0.0.1:" + std::to_string(server.Port());
  {
    SCOPED_TRACE("HTTP CONNECT");
    net::Socket s = client();
    ASSERT_TRUE(sendAll(s, "CONNECT " + target + " HTTP/1.1\r\nHost: " + target + "\r\n\r\n"));
    // The server speaks only after a request, so nothing of the page can be mixed into this exact
    // comparison.
    EXPECT_EQ(readUntil(s, "\r\n\r\n"), "HTTP/1.1 200 Connection established\r\n\r\n");
    ASSERT_TRUE(sendAll(s, get()));
    std::string page = readUntil(s);
    EXPECT_TRUE(page.starts_with("HTTP/1.1 200")) << page;
    EXPECT_TRUE(page.ends_with("hello through the proxy")) << page;
  }
  {
    SCOPED_TRACE("plain HTTP");
    net::Socket s = client();
    // The request line carries the whole URL, from which the proxy learns the target; the bare
    // path of get() would be refused.
    ASSERT_TRUE(sendAll(s, "GET http://" + target + "/hello HTTP/1.1\r\nHost: " + target + "\r\n\r\n"));
    std::string page = readUntil(s);
    EXPECT_TRUE(page.starts_with("HTTP/1.1 200")) << page;
    EXPECT_TRUE(page.ends_with("hello through the proxy")) << page;
  }
  for (bool byName : {false, true}) {
    SCOPED_TRACE(byName ? "SOCKS5 with a name" : "SOCKS5 with an address");
    net::Socket s = client();
    // Type 3 is a name preceded by its length, 9 for "localhost"; type 1 is four address bytes.
    std::string address = byName ? bytes({3, 9}) + "localhost" : bytes({1, 127, 0, 0, 1});
    std::string reply = socksReply(s, address + port(server.Port()));
    ASSERT_EQ(reply.size(), 10u);
    // Version, success, reserved byte and IPv4 address type; the bound address and port after them
    // are not compared.
    EXPECT_EQ(reply.substr(0, 4), bytes({5, 0, 0, 1}));
    ASSERT_TRUE(sendAll(s, get()));
    EXPECT_TRUE(readUntil(s).ends_with("hello through the proxy"));
  }
}

TEST_F(Proxy, RefusalsInEachProtocolsOwnWords) {
  // FreePort closes its socket without listening, so a connection to this port is refused as long
  // as nothing else takes it.
  int closed = FreePort();
  struct Case {
    const char* name;
    std::string request;  // after the greeting
    int code;             // the reply's second byte
  } cases[] = {
      {"refused connection", bytes({1, 127, 0, 0, 1}) + port(closed), 5},
      {"IPv6 not allowed", bytes({4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}) + port(closed), 2},
      {"unknown address type", bytes({9, 1, 2, 3, 4}) + port(closed), 8},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string reply = socksReply(client(), c.request);
    // Guards the index below: a refusal needs only its second byte here, and a failed read may
    // return less.
    ASSERT_GE(reply.size(), 2u);
    EXPECT_EQ(reply[1], static_cast<char>(c.code));
  }
  {
    SCOPED_TRACE("BIND");
    net::Socket s = client();
    ASSERT_TRUE(sendAll(s, bytes({5, 1, 0})));
    EXPECT_EQ(readExactly(s, 2), bytes({5, 0}));
    // Written out because socksReply always sends command 1, CONNECT. The target is the running
    // server, so the refusal comes from command 2 and not from an unreachable address.
    ASSERT_TRUE(sendAll(s, bytes({5, 2, 0, 1, 127, 0, 0, 1}) + port(server.Port())));
    std::string reply = readExactly(s, 10);
    ASSERT_GE(reply.size(), 2u);
    EXPECT_EQ(reply[1], 7);
  }
  {
    SCOPED_TRACE("only password authentication offered");
    net::Socket s = client();
    ASSERT_TRUE(sendAll(s, bytes({5, 1, 2})));
    // Reading on to the end also shows that nothing follows the refusal.
    EXPECT_EQ(readUntil(s), bytes({5, 0xff}));
  }
  struct HTTPCase {
    const char* name;
    std::string request;
    const char* status;
  } http[] = {
      {"not a request line", "hello\r\n\r\n", "HTTP/1.1 400"},
      {"relative target", "GET /hello HTTP/1.1\r\nHost: x\r\n\r\n", "HTTP/1.1 400"},
      {"unreachable", "CONNECT 127.0.0.1:" + std::to_string(closed) + " HTTP/1.1\r\n\r\n", "HTTP/1.1 502"},
      {"IPv6 not allowed", "CONNECT [::1]:443 HTTP/1.1\r\n\r\n", "HTTP/1.1 403"},
  };
  for (const auto& c : http) {
    SCOPED_TRACE(c.name);
    net::Socket s = client();
    ASSERT_TRUE(sendAll(s, c.request));
    EXPECT_TRUE(readUntil(s).starts_with(c.status));
  }
}

TEST_F(Proxy, StoppingEndsConnectionsThatAreRelayed) {
  net::Socket s = client();
  std::string target = "127.0.0.1:" + std::to_string(server.Port());
  ASSERT_TRUE(sendAll(s, "CONNECT " + target + " HTTP/1.1\r\n\r\n"));
  // Waiting for the 200 makes sure the tunnel stands before the proxy is stopped.
  ASSERT_EQ(readUntil(s, "\r\n\r\n"), "HTTP/1.1 200 Connection established\r\n\r\n");
  // Read now, since the reset below destroys the proxy.
  int listened = proxy->Port();
  // The relay now waits on both sides; the stop signal must end that wait.
  auto stopped = std::async(std::launch::async, [this] { proxy.reset(); });
  // Ten seconds bound the verdict, not the run: the future's destructor still waits for the reset
  // to finish.
  ASSERT_EQ(stopped.wait_for(10s), std::future_status::ready);
  EXPECT_EQ(readUntil(s), "");  // closed by the proxy, nothing sent
  // Dials by hand because client() would go through the proxy pointer, which is null by now.
  net::Dialed d = net::Dial("127.0.0.1", std::to_string(listened), false, net::kNone, net::Clock::now() + 5s);
  EXPECT_EQ(d.fd, net::kNone) << "the port still listens";
  EXPECT_EQ(net::Classify(d.err), net::Kind::Refused) << net::ErrorText(d.err);
  net::Close(d.fd);
}

}  // namespace
}  // namespace devkit::engine
