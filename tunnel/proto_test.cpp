/*
 * Checks the wire format and the client call. The Proto tests compare written records as exact
 * text and feed the readers odd or wrong input, with no socket involved. The Call tests dial real
 * sockets in a temporary folder, mostly served by ScriptedHelper, which sends the same reply
 * whatever it is asked. Those that need a listener are skipped where AF_UNIX sockets are
 * unavailable.
 */
#include "tunnel/proto.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <mutex>
#include <thread>

#include "tunnel/sock.h"
#include "tunnel/testkit_test.h"

namespace tunnel {
namespace {

using internal::json::Parse;
using internal::json::Write;
using ::testing::HasSubstr;
using testing::TempDir;

TEST(Proto, RecordsAreWrittenInOrderWithoutEmptyFields) {
  EXPECT_EQ(Write(ToJSON(Status{})), R"({"connected":false})");
  // Error is empty and Debug false here, so neither key may show up in the text below, although
  // the fields around them do.
  Status s{true, "vornapp0", "HK 01", "rule", 1700000000, "eth0", "", 9, false, "both", 7897, 12, 34};
  EXPECT_EQ(Write(ToJSON(s)),
            R"({"connected":true,"iface":"vornapp0","tag":"HK 01","mode":"rule","since":1700000000,)"
            R"("physical":"eth0","protocol":9,"kind":"both","proxyPort":7897,"rxBytes":12,"txBytes":34})");

  HelperRequest q;
  q.Op = "status";
  EXPECT_EQ(Line(ToJSON(q)), "{\"op\":\"status\"}\n");
  q = HelperRequest{"connect", "tunnel", "JP", "global", "/home/u/CoreData", true, 7897,
                    core::Rules{{"a.example"}, {}, {"10.0.0.0/8"}, {}}};
  EXPECT_EQ(Write(ToJSON(q)),
            R"({"op":"connect","kind":"tunnel","tag":"JP","mode":"global","dir":"/home/u/CoreData",)"
            R"("allowIPv6":true,"proxyPort":7897,"rules":{"directDomains":["a.example"],"directIPs":["10.0.0.0/8"]}})");
  // Present but empty rules still go as an object.
  q = HelperRequest{};
  q.Op = "rules";
  q.Rules = core::Rules{};
  EXPECT_EQ(Write(ToJSON(q)), R"({"op":"rules","rules":{}})");

  // "ok" and the nested "connected" are written even when false, unlike the other fields left at
  // their defaults.
  HelperResponse r;
  r.Status.Protocol = 9;
  EXPECT_EQ(Write(ToJSON(r)), R"({"ok":false,"status":{"connected":false,"protocol":9}})");
}

TEST(Proto, ReadingIsTolerantOfCaseAndUnknownKeysButNotOfKinds) {
  // "OP" and "allowipv6" match only without regard to case, "extra" is undeclared, and the null
  // "mode" must leave the empty default.
  auto doc = Parse(R"({"OP":"connect","Tag":"JP","allowipv6":true,"proxyPort":1080,"extra":[1],"mode":null,
                       "rules":{"proxyDomains":["x.example"]}})");
  ASSERT_TRUE(doc);
  auto q = RequestFromJSON(*doc);
  ASSERT_TRUE(q) << q.error().Text();
  EXPECT_EQ(q->Op, "connect");
  EXPECT_EQ(q->Tag, "JP");
  EXPECT_TRUE(q->AllowIPv6);
  EXPECT_EQ(q->ProxyPort, 1080);
  EXPECT_EQ(q->Mode, "");
  ASSERT_TRUE(q->Rules);
  EXPECT_EQ(q->Rules->ProxyDomains, std::vector<std::string>{"x.example"});

  auto nullRules = RequestFromJSON(*Parse(R"({"op":"rules","rules":null})"));
  ASSERT_TRUE(nullRules);
  EXPECT_FALSE(nullRules->Rules);

  // Each entry breaks one rule: a wrong kind for the op, port, flag or rules, a fraction, an
  // exponent form (1e3 is refused although it equals 1000), a number too large for an int, and an
  // array in place of the object.
  for (const char* bad : {R"({"op":1})", R"({"op":"connect","proxyPort":"7897"})", R"({"op":"x","proxyPort":7.5})",
                          R"({"op":"x","allowIPv6":1})", R"({"op":"x","rules":[]})", R"({"op":"x","proxyPort":1e3})",
                          R"({"op":"x","proxyPort":99999999999})", R"(["op"])"}) {
    auto r = RequestFromJSON(*Parse(bad));
    EXPECT_FALSE(r) << bad;
  }

  // since is signed, so -5 is valid. The rxBytes value is the largest a uint64_t holds, which a
  // detour through a signed integer or a double would not preserve.
  auto resp = ResponseFromJSON(*Parse(R"({"ok":true,"status":{"connected":true,"since":-5,"rxBytes":18446744073709551615}})"));
  ASSERT_TRUE(resp);
  EXPECT_EQ(resp->Status.Since, -5);
  EXPECT_EQ(resp->Status.RxBytes, 18446744073709551615u);
  EXPECT_FALSE(ResponseFromJSON(*Parse(R"({"ok":true,"status":{"rxBytes":-1}})")));
  EXPECT_FALSE(ResponseFromJSON(*Parse(R"({"ok":"yes"})")));
}

// A helper that answers each connection with a fixed line after a pause.
class ScriptedHelper {
 public:
  ScriptedHelper(std::string path, std::string reply, std::chrono::milliseconds late = {})
      : reply_(std::move(reply)), late_(late) {
    // Listening starts before the thread does, so a client can dial as soon as the constructor
    // returns.
    EXPECT_TRUE(listener_.Listen(path));
    thread_ = std::thread([this] {
      while (auto c = listener_.Accept()) {
        // Each connection moves into a thread of its own, so a pause for one client does not delay
        // another; the limits test has two waiting at once.
        conns_.emplace_back([this, conn = std::move(*c)]() mutable {
          // Bounds the reads and the write, so a client that never leaves cannot block the
          // destructor's joins for good.
          conn.SetDeadline(Clock::now() + std::chrono::seconds(10));
          auto line = conn.ReadLine(1 << 20);
          if (line) {
            // The lock ends with this block, before the pause, so received() need not wait for the
            // reply to go out.
            std::lock_guard lock(mu_);
            received_ = *line;
          }
          std::this_thread::sleep_for(late_);
          (void)conn.WriteAll(reply_);
          // Hold the connection until the client has gone.
          (void)conn.ReadLine(16);
        });
      }
    });
  }
  // The order matters: closing the listener ends the accept loop, and once thread_ is joined
  // nothing adds to conns_, so it can be walked without a lock. Clients should be finished by
  // then, or the joins wait for the connection deadline.
  ~ScriptedHelper() {
    listener_.Close();
    thread_.join();
    for (auto& t : conns_) t.join();
  }
  // The last request line read; connections are served on threads of their own.
  std::string received() {
    std::lock_guard lock(mu_);
    return received_;
  }

 private:
  std::mutex mu_;
  std::string received_;
  Listener listener_;
  std::string reply_;
  std::chrono::milliseconds late_;
  std::thread thread_;
  std::vector<std::thread> conns_;  // touched only by thread_ until it is joined
};

TEST(Call, NotRunningWhenTheSocketCannotBeDialled) {
  TempDir tmp;
  HelperRequest q;
  q.Op = "status";
  // The calls below get a 60 s limit but all of them together must end within 2 s, so a dial
  // failure that waited for the limit would show.
  auto start = Clock::now();
  if (auto why = testing::noUnixSockets(); !why.empty()) {
    // Without AF_UNIX sockets at all the helper counts as not running.
    auto r = CallAt(tmp / "missing.sock", std::chrono::seconds(60), q);
    EXPECT_TRUE(internal::Is(r.Err, ErrNotRunning)) << r.Err.Text();
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(2));
    GTEST_SKIP() << why;
  }
  // No file, a file that is no socket, a socket nobody listens on.
  std::string file = tmp / "file";
  std::ofstream(file) << "x";
  std::string stale = tmp / "stale.sock";
  {
    Listener l;
    ASSERT_TRUE(l.Listen(stale));
    l.Close();
  }
  for (const std::string& path : {tmp / "missing.sock", file, stale}) {
    auto r = CallAt(path, std::chrono::seconds(60), q);
    EXPECT_TRUE(internal::Is(r.Err, ErrNotRunning)) << path;
    EXPECT_EQ(r.Err.Text(), "helper not running");
    EXPECT_FALSE(r.Resp);
  }
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(2));
}

TEST(Call, RefusalsAndBadReplies) {
  if (auto why = testing::noUnixSockets(); !why.empty()) GTEST_SKIP() << why;
  TempDir tmp;
  HelperRequest q;
  q.Op = "select";
  q.Tag = "JP";
  {
    // No "error" key, so the client has to supply its own text, while the status still reaches the
    // caller.
    ScriptedHelper h(tmp / "a.sock", R"({"ok":false,"status":{"connected":true,"protocol":9}})" "\n");
    auto r = CallAt(tmp / "a.sock", limits::Select, q);
    EXPECT_EQ(r.Err.Text(), "helper error");
    ASSERT_TRUE(r.Resp);
    EXPECT_TRUE(r.Resp->Status.Connected);
    // The helper stores the line before it replies, so it is there once CallAt has returned.
    // ReadLine gives it without the line break.
    EXPECT_EQ(h.received(), R"({"op":"select","tag":"JP"})");
  }
  {
    ScriptedHelper h(tmp / "b.sock", R"({"ok":false,"error":"not connected","status":{}})" "\n");
    auto r = CallAt(tmp / "b.sock", limits::Select, q);
    EXPECT_EQ(r.Err.Text(), "not connected");
    EXPECT_TRUE(r.Resp);
  }
  {
    // The dial succeeds and the parse fails, which must not be mistaken for a helper that is not
    // running.
    ScriptedHelper h(tmp / "c.sock", "<html>\n");
    auto r = CallAt(tmp / "c.sock", limits::Select, q);
    EXPECT_FALSE(r.Ok());
    EXPECT_FALSE(internal::Is(r.Err, ErrNotRunning));
    EXPECT_FALSE(r.Resp);
  }
  {
    ScriptedHelper h(tmp / "d.sock", R"({"ok":true,"status":{"connected":false,"protocol":9}})");  // no line break
    // The helper keeps the connection open after its reply, so only the deadline ends this read;
    // 300 ms keeps the test short.
    auto r = CallAt(tmp / "d.sock", std::chrono::milliseconds(300), q);
    EXPECT_FALSE(r.Ok());
    EXPECT_FALSE(r.Resp);
  }
}

TEST(Call, EachVerbWaitsItsOwnLimit) {
  if (auto why = testing::noUnixSockets(); !why.empty()) GTEST_SKIP() << why;
  TempDir tmp;
  std::string path = tmp / "late.sock";
  // Answers 2.4 s after the request: past the status limit, inside the select limit.
  ScriptedHelper h(path, R"({"ok":true,"status":{"connected":true,"protocol":9}})" "\n",
                   std::chrono::milliseconds(2400));
  HelperRequest status, select;
  status.Op = "status";
  select.Op = "select";
  CallResult slow, quick;
  Clock::duration statusTook{};
  // The select call runs alongside the status call, so the same 2.4 s pause is met by a 15 s limit
  // and a 2 s one.
  std::thread t([&] { slow = CallAt(path, limits::Select, select); });
  auto start = Clock::now();
  quick = CallAt(path, limits::Status, status);
  statusTook = Clock::now() - start;
  // The thread writes slow, so it must be joined before slow is read below.
  t.join();
  EXPECT_TRUE(internal::Is(quick.Err, ErrTimeout)) << quick.Err.Text();
  // The timeout is due at 2000 ms: the lower bound leaves 100 ms of slack, and the upper one is
  // the helper's pause, so a client that waited for the answer would fail.
  EXPECT_GE(statusTook, std::chrono::milliseconds(1900));
  EXPECT_LT(statusTook, std::chrono::milliseconds(2400));
  EXPECT_TRUE(slow.Ok()) << slow.Err.Text();
  ASSERT_TRUE(slow.Resp);
  EXPECT_TRUE(slow.Resp->Status.Connected);
}

}  // namespace
}  // namespace tunnel
