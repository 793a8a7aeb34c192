// The unlock picture cache against a real HTTP server on loopback, in a data folder of its own.
#include "host/unlockicon.h"

#include <gtest/gtest.h>
#include <httplib.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

namespace host {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Hex text of raw bytes, high half first: byte 0xba gives "b", then "a". The unsigned loop
// variable keeps the shift from ever producing a negative index.
std::string hex(std::string_view bytes) {
  std::string out;
  for (unsigned char c : bytes) {
    const char* digits = "0123456789abcdef";
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

TEST(UnlockIconNames, DigestAndFileName) {
  EXPECT_EQ(hex(sha256("")), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(hex(sha256("abc")), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  // Two blocks: the padding spills over.
  EXPECT_EQ(hex(sha256("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq")),
            "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
  // A million bytes run through many blocks, so this catches a length counter or block loop that
  // only works for short input.
  EXPECT_EQ(hex(sha256(std::string(1000000, 'a'))),
            "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
  // Twelve digest bytes make 24 hex digits, the start of the "abc" digest checked above. The name
  // is derived from any text; the path check is a separate step in unlockIconCached.
  EXPECT_EQ(iconFileName("abc"), "ba7816bf8f01cfea414140de.png");
}

// The lookup ignores letter case on both sides and takes the first of several values. A header
// with an empty value list and an absent header both give "".
TEST(UnlockIconNames, HeaderValueIgnoresCase) {
  std::map<std::string, std::vector<std::string>> h{{"content-TYPE", {"image/png", "text/html"}}, {"X", {}}};
  EXPECT_EQ(headerValue(h, "Content-Type"), "image/png");
  EXPECT_EQ(headerValue(h, "X"), "");
  EXPECT_EQ(headerValue(h, "Content-Length"), "");
}

// The server: GET /v1/unlock-data/<anything> answers with what the test set, counting requests.
class UnlockIconTest : public ::testing::Test {
 protected:
  // The handler is registered before the server thread starts, and the wait for is_running() makes
  // sure no test sends a request or stops the server before it listens.
  void SetUp() override {
    // A writable array, because mkdtemp replaces the X's in place with the name it created.
    char tmpl[] = "/tmp/unlockicon-XXXXXX";
    ASSERT_TRUE(::mkdtemp(tmpl));
    dataDir = tmpl;
    server.Get(R"(/v1/unlock-data/.*)", [this](const httplib::Request&, httplib::Response& res) {
      requests++;
      // Handlers run on the server's threads while the test may call Answer, so the three answer
      // fields are read under the lock.
      std::lock_guard lock(mu);
      res.status = status;
      res.set_content(body, type);
    });
    port = server.bind_to_any_port("127.0.0.1");
    ASSERT_GT(port, 0);
    thread = std::thread([this] { server.listen_after_bind(); });
    while (!server.is_running()) std::this_thread::sleep_for(1ms);
    // Each call builds its own client, so several threads can use get at the same time. Only a
    // missing response becomes an error; a 404 is still a reply, as IconGet requires.
    get = [this](const std::string& path) -> internal::Result<iconReply> {
      httplib::Client c("127.0.0.1", port);
      auto r = c.Get(path);
      if (!r) return internal::Fail("transport: " + httplib::to_string(r.error()));
      return iconReply{r->status, r->get_header_value("Content-Type"), r->body};
    };
  }
  void TearDown() override {
    server.stop();
    // One test stops the server and joins the thread itself, hence the joinable() check.
    if (thread.joinable()) thread.join();
    fs::remove_all(dataDir);
  }
  void Answer(int s, std::string b, std::string t = "image/png") {
    std::lock_guard lock(mu);
    status = s;
    body = std::move(b);
    type = std::move(t);
  }
  fs::path CacheFile(const std::string& path) { return fs::path(dataDir) / "unlock-icons" / iconFileName(path); }
  // Puts a cached copy of the path, as old as age.
  void Cached(const std::string& path, const std::string& bytes, std::chrono::hours age) {
    fs::create_directories(CacheFile(path).parent_path());
    std::ofstream(CacheFile(path), std::ios::binary) << bytes;
    // The time is set after the stream has been closed at the end of its statement, since writing
    // would move it forward again. unlockIconCached judges age by this time alone.
    fs::last_write_time(CacheFile(path), fs::file_time_type::clock::now() - age);
  }

  std::string dataDir;
  httplib::Server server;
  std::thread thread;
  int port = 0;
  std::atomic<int> requests = 0;
  // Guards status, body and type; requests is atomic and needs no lock.
  std::mutex mu;
  int status = 200;
  std::string body = "\x89PNG picture", type = "image/png";
  IconGet get;
};

// Each path breaks one rule of safeIconPath: wrong prefix, "..", "%", a blank, a control byte, DEL
// or a backslash.
TEST_F(UnlockIconTest, UnsafePathsTouchNeitherDiskNorNetwork) {
  const std::string bad[] = {
      "", "/v1/other/a.png", "v1/unlock-data/a.png", "/v1/unlock-data/../secret", "/v1/unlock-data/a/..",
      "/v1/unlock-data/%2e%2e/x.png", "/v1/unlock-data/%41.png", "/v1/unlock-data/a b.png",
      "/v1/unlock-data/a\tb.png", std::string("/v1/unlock-data/a\x7f.png"), std::string("/v1/unlock-data/a\x01.png"),
      "/v1/unlock-data/a\\b.png",
  };
  for (const auto& path : bad) {
    auto r = unlockIconCached(dataDir, path, get);
    ASSERT_FALSE(r) << path;
    EXPECT_EQ(r.error().Text(), "bad icon path") << path;
  }
  EXPECT_EQ(requests, 0);
  // The path is checked before the folder is created, so a refused path leaves no trace in the
  // data folder.
  EXPECT_FALSE(fs::exists(fs::path(dataDir) / "unlock-icons"));
  EXPECT_TRUE(safeIconPath("/v1/unlock-data/icons/netflix.png"));
  EXPECT_TRUE(safeIconPath("/v1/unlock-data/shots/hk/a-1.webp"));
}

TEST_F(UnlockIconTest, DownloadsOnceAndKeepsTheCopyForSevenDays) {
  const std::string path = "/v1/unlock-data/icons/netflix.png";
  auto r = unlockIconCached(dataDir, path, get);
  ASSERT_TRUE(r) << r.error().Text();
  EXPECT_EQ(*r, "\x89PNG picture");
  EXPECT_EQ(requests, 1);
  struct stat st{};
  // The kept file must be 0644 and its folder 0755, the modes unlockIconCached asks for.
  ASSERT_EQ(::stat(CacheFile(path).c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644u);
  ASSERT_EQ(::stat(CacheFile(path).parent_path().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0755u);

  // The server now answers differently from the cached copy, so the returned bytes show whether
  // they came from disk or from the network.
  Answer(200, "new picture");
  EXPECT_EQ(unlockIconCached(dataDir, path, get).value_or(""), "\x89PNG picture") << "fresh: from the disk";
  EXPECT_EQ(requests, 1);
  Cached(path, "six days old", 6 * 24h);
  EXPECT_EQ(unlockIconCached(dataDir, path, get).value_or(""), "six days old");
  EXPECT_EQ(requests, 1);
  // One day past the seven-day limit, so the copy no longer counts as fresh and the request
  // counter goes up.
  Cached(path, "eight days old", 8 * 24h);
  EXPECT_EQ(unlockIconCached(dataDir, path, get).value_or(""), "new picture");
  EXPECT_EQ(requests, 2);
  // The replacing file carries a new write time, so the eight-day age is gone and no third request
  // is made.
  EXPECT_EQ(unlockIconCached(dataDir, path, get).value_or(""), "new picture") << "the download replaced the copy";
  EXPECT_EQ(requests, 2);
}

// Each refused answer is tried twice: without a copy the exact error comes back, with a 30-day-old
// copy the copy does.
TEST_F(UnlockIconTest, FailuresFallBackToAnyOldCopy) {
  struct tc {
    const char* name;
    int status;
    std::string body, type;
    std::string err;  // without a copy
  } cases[] = {
      {"not found", 404, "gone", "text/plain", "icon: HTTP 404 text/plain"},
      {"a web page", 200, "<html>", "text/html", "icon: HTTP 200 text/html"},
      {"type in upper case", 200, "x", "IMAGE/PNG", "icon: HTTP 200 IMAGE/PNG"},
      {"empty", 200, "", "image/png", "icon: read 0 bytes: <nil>"},
      {"over 512 KiB", 200, std::string(600 * 1024, 'p'), "image/png", "icon: read 524289 bytes: <nil>"},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Answer(c.status, c.body, c.type);
    // A path of its own for each case, so no copy from an earlier case can hide the error.
    std::string path = "/v1/unlock-data/case-" + std::to_string(n++) + ".png";
    auto r = unlockIconCached(dataDir, path, get);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().Text(), c.err);
    EXPECT_FALSE(fs::exists(CacheFile(path))) << "nothing kept";
    Cached(path, "old copy", 30 * 24h);
    EXPECT_EQ(unlockIconCached(dataDir, path, get).value_or("error"), "old copy");
  }
  // Exactly 512 KiB is kept.
  Answer(200, std::string(iconMaxBytes, 'q'));
  // The size limit is inclusive: 524288 bytes pass, while the 614400 bytes above were refused and
  // reported as 524289, one over the limit.
  EXPECT_EQ(unlockIconCached(dataDir, "/v1/unlock-data/limit.png", get).value_or("").size(), iconMaxBytes);
  EXPECT_TRUE(fs::exists(CacheFile("/v1/unlock-data/limit.png")));

  // The server gone: a transport error, or the old copy.
  server.stop();
  // Joined here so that the server has fully ended before the next request; TearDown then finds
  // nothing to join.
  thread.join();
  auto r = unlockIconCached(dataDir, "/v1/unlock-data/never.png", get);
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().Text().starts_with("transport: ")) << r.error().Text();
  // The loop left a 30-day-old copy for case-0, and a failed download does not touch it.
  EXPECT_EQ(unlockIconCached(dataDir, "/v1/unlock-data/case-0.png", get).value_or("error"), "old copy");
}

// Eight threads fetch one path five times each and age the file after every call, so that
// downloads and renames overlap.
TEST_F(UnlockIconTest, WritersOfOnePathDoNotShareATemporaryFile) {
  const std::string path = "/v1/unlock-data/icons/shared.png";
  std::string picture(200 * 1024, 'z');
  Answer(200, picture);
  std::vector<std::thread> writers;
  std::atomic<int> good = 0;
  for (int i = 0; i < 8; i++) {
    writers.emplace_back([&] {
      for (int k = 0; k < 5; k++) {
        if (unlockIconCached(dataDir, path, get).value_or("") == picture) good++;
        std::error_code ec;  // outdated again, so that the next call downloads (absent before the first write)
        fs::last_write_time(CacheFile(path), fs::file_time_type::clock::now() - 8 * 24h, ec);
      }
    });
  }
  for (auto& w : writers) w.join();
  // 8 threads times 5 calls: every single call must return the whole picture, even while others
  // replace the file.
  EXPECT_EQ(good, 40);
  std::ifstream in(CacheFile(path), std::ios::binary);
  std::string kept((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(kept, picture) << "whole, never two writes mixed";
  int files = 0;
  for (const auto& e : fs::directory_iterator(CacheFile(path).parent_path())) {
    files++;
    EXPECT_EQ(e.path().filename(), iconFileName(path)) << "no temporary left";
  }
  // Just the final file may remain; a leftover temporary would raise the count.
  EXPECT_EQ(files, 1);
}

}  // namespace
}  // namespace host
