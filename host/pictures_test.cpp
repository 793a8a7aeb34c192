// The announcement picture client against the test picture server on loopback: what it hands over,
// every refusal (and that no refused request reaches its target), the size limit, the time limit and
// the number of downloads at once.
#include "host/pictures.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "devkit/server/pictureserver.h"

namespace host {
namespace {

using devkit::PictureServer;
using namespace std::chrono_literals;

class PicturesTest : public ::testing::Test {
 protected:
  PictureOptions Allowed() const {
    PictureOptions o;
    o.testLoopbackPort = server.Port();
    return o;
  }
  // Where refused redirects point: nothing may arrive there.
  PictureServer target;
  PictureServer server{target.Port()};
};

TEST_F(PicturesTest, PicturesArriveAsServed) {
  struct {
    std::string path;
    std::string want;
  } cases[] = {
      {"/p.png", PictureServer::Png(300, 200)},
      {"/hop/5", PictureServer::Png(300, 200)},  // five redirects are followed
      {"/bomb.png", PictureServer::BombPng()},   // small on the wire; the decoder refuses its size
  };
  for (const auto& c : cases) {
    auto r = fetchPicture(server.URL(c.path), Allowed());
    ASSERT_TRUE(r) << c.path << ": " << r.error().Text();
    EXPECT_EQ(*r, c.want) << c.path;
  }
  for (const char* path : {"/p.jpg", "/p.webp"}) {
    auto r = fetchPicture(server.URL(path), Allowed());
    ASSERT_TRUE(r) << path;
    EXPECT_FALSE(r->empty()) << path;
  }
  EXPECT_EQ(server.Hits("/p.png"), 1);
  EXPECT_EQ(server.Hits("/hop/0"), 1);
}

TEST_F(PicturesTest, SizeLimitWhileStreamingAndByLength) {
  auto exact = fetchPicture(server.URL("/exact.bin"), Allowed());
  ASSERT_TRUE(exact) << exact.error().Text();
  EXPECT_EQ(exact->size(), size_t{8} << 20);
  for (const char* path : {"/over.bin", "/huge.bin"}) {
    auto started = std::chrono::steady_clock::now();
    auto r = fetchPicture(server.URL(path), Allowed());
    ASSERT_FALSE(r) << path;
    EXPECT_EQ(r.error().Text(), "picture too large") << path;
    // The announced gigabyte trickles at 20 KiB/s: only the header can have stopped it this soon.
    EXPECT_LT(std::chrono::steady_clock::now() - started, 10s) << path;
  }
}

TEST_F(PicturesTest, StatusesAndChallenges) {
  struct {
    std::string path;
    std::string want;
  } cases[] = {
      {"/missing.png", "HTTP 404"},
      {"/auth.png", "HTTP 401"},  // the challenge is never answered
      {"/hop/6", "picture redirected too often"},
  };
  for (const auto& c : cases) {
    auto r = fetchPicture(server.URL(c.path), Allowed());
    ASSERT_FALSE(r) << c.path;
    EXPECT_EQ(r.error().Text(), c.want) << c.path;
  }
  EXPECT_EQ(server.Hits("/auth.png"), 1);
  EXPECT_EQ(server.Hits("/hop/0"), 0);
  EXPECT_EQ(server.Hits("/hop/1"), 1);  // its redirect, the sixth, is not followed

  // A cookie set on the way is not sent back; no credentials ever leave.
  ASSERT_TRUE(fetchPicture(server.URL("/cookie.png"), Allowed()));
  auto withUser = fetchPicture("http://user:secret@127.0.0.1:" + std::to_string(server.Port()) + "/p.png", Allowed());
  EXPECT_FALSE(withUser);
  EXPECT_FALSE(server.SawCredentials());
}

TEST_F(PicturesTest, ForbiddenTargetsNeverReached) {
  const std::string forbiddenPort = std::to_string(target.Port());
  const std::string refused = "picture address refused";
  struct {
    std::string address;
  } cases[] = {
      {server.URL("/to-loopback")},
      {server.URL("/to-localhost")},
      {server.URL("/to-file")},
      {server.URL("/to-private")},
      {server.URL("/to-metadata")},
      {server.URL("/to-ula")},
      {"http://127.0.0.2:" + forbiddenPort + "/secret"},
      {"http://[::1]:" + forbiddenPort + "/secret"},
      {"http://0.0.0.0:" + forbiddenPort + "/secret"},
      {"http://[::ffff:127.0.0.1]:" + forbiddenPort + "/secret"},
      {"http://192.168.1.1/x.png"},
      {"http://172.20.0.1/x.png"},
      {"http://169.254.1.1/x.png"},
      {"http://[fe80::1]/x.png"},
      {"file:///etc/passwd"},
      {"ftp://127.0.0.1:" + forbiddenPort + "/x"},
  };
  for (const auto& c : cases) {
    auto r = fetchPicture(c.address, Allowed());
    ASSERT_FALSE(r) << c.address;
    EXPECT_EQ(r.error().Text(), refused) << c.address;
  }
  EXPECT_EQ(target.TotalHits(), 0);
}

TEST_F(PicturesTest, LoopbackRefusedByDefault) {
  auto r = fetchPicture(server.URL("/p.png"));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Text(), "picture address refused");
  EXPECT_EQ(server.TotalHits(), 0);
}

TEST_F(PicturesTest, TimeLimitAndDownloadsAtOnce) {
  PictureOptions quick = Allowed();
  quick.timeLimit = 150ms;
  auto r = fetchPicture(server.URL("/slow.png"), quick);
  EXPECT_FALSE(r);
  std::this_thread::sleep_for(500ms);  // the server's side of that request ends

  std::vector<std::thread> threads;
  std::atomic<int> ok{0};
  for (int i = 0; i < 10; ++i) {
    threads.emplace_back([&, i] {
      if (fetchPicture(server.URL("/slow.png?n=" + std::to_string(i)), Allowed())) ok++;
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(ok, 10);
  EXPECT_LE(server.MostAtOnce(), 4);
  EXPECT_GE(server.MostAtOnce(), 2);
}

TEST(RedirectAllowed, SchemesAndDowngrade) {
  struct {
    const char* from;
    const char* to;
    bool ok;
  } cases[] = {
      {"https://a.example/p.png", "https://b.example/p.png", true},
      {"http://a.example/p.png", "https://b.example/p.png", true},
      {"http://a.example/p.png", "http://b.example/p.png", true},
      {"https://a.example/p.png", "http://a.example/p.png", false},
      {"http://a.example/p.png", "file:///etc/passwd", false},
      {"https://a.example/p.png", "HTTP://a.example/p.png", false},
      {"http://a.example/p.png", "gopher://a.example/", false},
  };
  for (const auto& c : cases) EXPECT_EQ(redirectAllowed(c.from, c.to), c.ok) << c.from << " → " << c.to;
}

TEST(ForbiddenAddress, Ranges) {
  struct {
    const char* ip;
    bool refused;
  } cases[] = {
      {"127.0.0.1", true},    {"127.255.0.9", true}, {"10.1.2.3", true},     {"172.16.0.1", true},
      {"172.31.255.255", true}, {"172.32.0.1", false}, {"192.168.0.1", true},  {"169.254.169.254", true},
      {"0.0.0.0", true},      {"224.0.0.1", true},   {"8.8.8.8", false},     {"100.64.0.1", false},
      {"::1", true},          {"::", true},          {"fe80::1", true},      {"fc00::1", true},
      {"fdff::1", true},      {"::ffff:10.0.0.1", true}, {"::ffff:1.1.1.1", false}, {"2001:4860::8888", false},
      {"not an address", true},
  };
  for (const auto& c : cases) EXPECT_EQ(forbiddenAddress(c.ip), c.refused) << c.ip;
}

}  // namespace
}  // namespace host
