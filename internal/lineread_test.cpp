/*
 * Checks ReadLine against a scripted stream, so that deadlines and split reads are tested without
 * real waiting. A table of cases gives the bytes already pending, the pieces to come and the
 * limit, then compares the result, the bytes left pending and the number of reads. A second test
 * carries one pending buffer through several calls until the stream ends. Both hand ReadLine a
 * lambda that forwards to the script, whose position advances with each successful read.
 */
#include "internal/lineread.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <vector>

namespace internal {
namespace {

const Error kTooLong = Error::Sentinel("too long");
const Error kTimeout = Error::Sentinel("timeout");
const Error kEnded = Error::Sentinel("ended");

using Ms = std::chrono::milliseconds;

// A stream on a clock of its own: each piece arrives at its time; a read waits for the next piece
// and fails with kTimeout when it would arrive after the deadline, with kEnded past the last one.
struct Script {
  struct Piece {
    Ms at;
    std::string bytes;
  };
  std::vector<Piece> pieces;
  Ms deadline{1000};
  Ms now{0};
  // next is the piece being delivered and offset the bytes of it already handed out; calls also
  // counts reads that fail.
  size_t next = 0, offset = 0, calls = 0;

  Result<size_t> read(char* buf, size_t size) {
    calls++;
    if (next == pieces.size()) return Fail(kEnded);
    const Piece& p = pieces[next];
    // Strictly later, so a piece at 1000 ms still arrives under the default deadline of 1000 ms.
    // The failing read leaves next and offset as they were.
    if (p.at > deadline) return Fail(kTimeout);
    now = std::max(now, p.at);
    // A piece larger than the buffer is spread over several reads: 10001 bytes through ReadLine's
    // 4096-byte chunk come as 4096, 4096 and 1809.
    size_t n = std::min(size, p.bytes.size() - offset);
    std::memcpy(buf, p.bytes.data() + offset, n);
    offset += n;
    // An empty piece is finished at once, so it yields one read of 0 bytes and the following read
    // moves on.
    if (offset == p.bytes.size()) next++, offset = 0;
    return n;
  }
};

TEST(ReadLine, Cases) {
  std::string big(10000, 'x');
  struct Case {
    const char* name;
    std::string pending;
    std::vector<Script::Piece> pieces;
    size_t max;
    Result<std::string> want;
    std::string pendingAfter;
    size_t calls;
  } cases[] = {
      {"one piece", "", {{Ms(0), "ok\n"}}, 64, "ok", "", 1},
      {"empty line", "", {{Ms(0), "\nrest"}}, 64, "", "rest", 1},
      {"split over pieces", "", {{Ms(0), "o"}, {Ms(10), "k"}, {Ms(20), "\n"}}, 64, "ok", "", 3},
      {"bytes after the break stay", "", {{Ms(0), "a\nb\nc"}}, 64, "a", "b\nc", 1},
      {"a line already pending reads nothing", "a\nb", {}, 64, "a", "b", 0},
      {"pending start completed", "ab", {{Ms(0), "c\n"}}, 64, "abc", "", 1},
      {"a zero-byte read reads again", "", {{Ms(0), ""}, {Ms(5), "x\n"}}, 64, "x", "", 2},
      {"carriage return is kept", "", {{Ms(0), "x\r\n"}}, 64, "x\r", "", 1},
      // the length limit: max bytes before the break pass, one more fails
      {"exactly max", "", {{Ms(0), "abcd\n"}}, 4, "abcd", "", 1},
      {"one over max", "", {{Ms(0), "abcde\n"}}, 4, Fail(kTooLong), "abcde\n", 1},
      {"over max without a break", "", {{Ms(0), "abcde"}, {Ms(5), "\n"}}, 4, Fail(kTooLong), "abcde", 1},
      {"over max already pending", "abcde", {{Ms(0), "\n"}}, 4, Fail(kTooLong), "abcde", 0},
      {"max bytes then more to come", "", {{Ms(0), "abcd"}, {Ms(5), "\n"}}, 4, "abcd", "", 2},
      {"long line in many reads", "", {{Ms(0), big + "\n"}}, big.size(), big, "", 3},
      {"long line over max", "", {{Ms(0), big + "\n"}}, 5000, Fail(kTooLong), big.substr(0, 8192), 2},
      // the deadline and the end of the stream are the reader's errors
      {"deadline passes mid-line", "", {{Ms(0), "par"}, {Ms(1500), "t\n"}}, 64, Fail(kTimeout), "par", 2},
      {"line done just at the deadline", "", {{Ms(0), "par"}, {Ms(1000), "t\n"}}, 64, "part", "", 2},
      {"nothing before the deadline", "", {{Ms(2000), "late\n"}}, 64, Fail(kTimeout), "", 1},
      {"stream ends mid-line", "", {{Ms(0), "cut"}}, 64, Fail(kEnded), "cut", 2},
  };
  for (auto& c : cases) {
    Script s{c.pieces};
    std::string pending = c.pending;
    auto got = ReadLine(pending, c.max, [&](char* b, size_t n) { return s.read(b, n); }, kTooLong);
    // Must stop the test on a mismatch, since the branches below read the value or the error of
    // both results.
    ASSERT_EQ(got.has_value(), c.want.has_value()) << c.name;
    if (got) {
      EXPECT_EQ(*got, *c.want) << c.name;
    } else {
      EXPECT_TRUE(got.error().SameAs(c.want.error())) << c.name << ": " << got.error().Text();
    }
    // Holds for failures too: the bytes read before an error stay pending.
    EXPECT_EQ(pending, c.pendingAfter) << c.name;
    EXPECT_EQ(s.calls, c.calls) << c.name;
  }
}

TEST(ReadLine, LinesInTurn) {
  // The first read leaves "tw" pending, the second completes "two" and brings "three" along, so
  // the third line needs no read.
  Script s{{{Ms(0), "one\ntw"}, {Ms(1), "o\nthree\n"}}};
  std::string pending;
  auto more = [&](char* b, size_t n) { return s.read(b, n); };
  for (const char* want : {"one", "two", "three"}) {
    auto got = ReadLine(pending, 64, more, kTooLong);
    ASSERT_TRUE(got) << want;
    EXPECT_EQ(*got, want);
  }
  auto end = ReadLine(pending, 64, more, kTooLong);
  ASSERT_FALSE(end);
  EXPECT_TRUE(end.error().SameAs(kEnded));
}

}  // namespace
}  // namespace internal
