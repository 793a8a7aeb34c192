/*
 * Exercises the support window's message framing over a local socket pair, with no window or child
 * process. One end is written, through supportwire::write or with raw bytes, and the other is read
 * back through supportwire::read. The cases cover intact frames, a refused oversized message and
 * malformed input, each failure matched by its exact error text.
 */
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "host/support_window.h"

namespace host {
namespace {

struct Pair {
  int a = -1, b = -1;
  Pair() {
    int sv[2];
    EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
    a = sv[0];
    b = sv[1];
  }
  ~Pair() {
    if (a >= 0) ::close(a);
    if (b >= 0) ::close(b);
  }
};

TEST(SupportWire, FramesRoundTrip) {
  // The explicit length 3 keeps the NUL inside "a\0b"; fields must survive as raw bytes, empty
  // ones included.
  std::vector<supportwire::Frame> frames = {
      {supportwire::Show, {}},
      {supportwire::Request, {"7", "POST", "vornchat://localhost/v1/chat/messages", "", std::string("a\0b", 3), "0"}},
      {supportwire::Answer, {"7", "200", "0", std::string(3 << 20, 'x')}},  // larger than the socket's buffer
  };
  Pair p;
  // Writing needs its own thread: the 3 MiB answer would block until the other end is read.
  std::thread writer([&] {
    for (const auto& f : frames) EXPECT_TRUE(supportwire::write(p.a, f));
    ::shutdown(p.a, SHUT_WR);
  });
  for (const auto& want : frames) {
    auto got = supportwire::read(p.b);
    ASSERT_TRUE(got) << got.error().Text();
    EXPECT_EQ(got->kind, want.kind);
    EXPECT_EQ(got->fields, want.fields);
  }
  writer.join();
  // End of stream between frames reads as "closed", unlike one that ends inside a frame.
  auto end = supportwire::read(p.b);
  ASSERT_FALSE(end);
  EXPECT_EQ(end.error().Text(), "support window: closed");
}

// A message too large is refused before any of it is written, so the stream stays whole for the
// failed answer that follows.
TEST(SupportWire, TooLargeWritesNothing) {
  Pair p;
  auto big = supportwire::write(p.a, {supportwire::Answer, {"1", "200", "0", std::string(64u << 20, 'x')}});
  ASSERT_FALSE(big);
  EXPECT_EQ(big.error().Text(), "support window: message too large");
  ASSERT_TRUE(supportwire::write(p.a, {supportwire::Answer, {"1", "502", "0", ""}}));
  auto got = supportwire::read(p.b);
  ASSERT_TRUE(got) << got.error().Text();
  EXPECT_EQ(got->fields, (std::vector<std::string>{"1", "502", "0", ""}));
}

TEST(SupportWire, BrokenFramesAreErrors) {
  struct Case {
    std::string name, bytes, err;
  };
  // Least significant byte first: 65u << 20 is 0x04100000, sent as 00 00 10 04.
  auto u32 = [](uint32_t v) {
    std::string s;
    for (int i = 0; i < 4; i++) s += static_cast<char>(v >> (8 * i) & 0xFF);
    return s;
  };
  // The length counts what follows it: kind (1), field count (4), then a 4-byte length and the
  // bytes per field. So 9 is 1 + 4 + 4 with none of the promised 10 bytes, and 7 is 1 + 4 plus two
  // stray bytes.
  std::vector<Case> cases = {
      {"too short a length", u32(2) + "Sx", "support window: bad message length"},
      {"too long a length", u32(65u << 20), "support window: bad message length"},
      {"cut inside", u32(20) + "S" + u32(1), "support window: connection closed inside a message"},
      {"field past the end", u32(9) + "L" + u32(1) + u32(10), "support window: bad message"},
      {"bytes left over", u32(7) + "S" + u32(0) + "zz", "support window: bad message"},
  };
  for (const auto& c : cases) {
    Pair p;
    ASSERT_EQ(::write(p.a, c.bytes.data(), c.bytes.size()), static_cast<ssize_t>(c.bytes.size())) << c.name;
    ::shutdown(p.a, SHUT_WR);
    auto got = supportwire::read(p.b);
    ASSERT_FALSE(got) << c.name;
    EXPECT_EQ(got.error().Text(), c.err) << c.name;
  }
}

}  // namespace
}  // namespace host
