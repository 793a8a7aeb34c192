/*
 * Checks the node-statistics code at three levels: the Flex readers on single values,
 * ReadNodeStats on whole documents, and Client::NodeStats on scripted replies. Each level runs a
 * table of cases and prints the input or expected text on failure, so a new case is usually one
 * more row. No network is involved, as the last test answers through a Recorder.
 */
#include "account/nodes.h"

#include <gtest/gtest.h>

#include "account/fake_test.h"

namespace account {
namespace {

using testing::Recorder;
using testing::Reply;

// Dereferences the parse result unchecked, so the texts in the tables must be valid JSON; broken
// JSON is covered by the "<html>" reply further down.
internal::json::Value json(const char* text) { return *internal::json::Parse(text); }

TEST(NodeStats, TolerantReaders) {
  // One input goes through all three readers, because they judge it differently: "Yes" is a text
  // and a true flag, but the number 0.
  struct Case {
    const char* json;
    const char* str;
    double num;
    bool flag;
  } cases[] = {
      {R"("12.5")", "12.5", 12.5, false},
      {"12.5", "12.5", 12.5, false},
      {"7", "7", 7, false},
      {"null", "", 0, false},
      {R"("")", "", 0, false},
      {R"("busy")", "busy", 0, false},
      {R"("1")", "1", 1, true},
      {"1", "1", 1, true},
      {R"("Yes")", "Yes", 0, true},
      {"true", "true", 0, true},
      {R"("TRUE")", "TRUE", 0, true},
      {"false", "false", 0, false},
      {R"(" 1")", " 1", 0, false},  // blanks inside the quotes stay
      {R"("NaN")", "NaN", 0, false},
      {R"("1e400")", "1e400", 0, false},
      {R"({"a": 1})", R"({"a":1})", 0, false},
      {"[1]", "[1]", 0, false},
  };
  for (const auto& c : cases) {
    auto v = json(c.json);
    EXPECT_EQ(FlexStr(v), c.str) << c.json;
    EXPECT_EQ(FlexNum(v), c.num) << c.json;
    EXPECT_EQ(FlexBool(v), c.flag) << c.json;
  }
}

TEST(NodeStats, Documents) {
  // Mixes kinds on purpose: a number as name, quoted numbers and flags, a word where a number
  // belongs, and an unknown key. None of them may fail the record.
  const char* node = R"({"name":7,"location":"香港","cpu":"12.5","online4":"1","online6":"Yes","load":"high",
                          "memory_total":"1024","has_last_month":1,"unknown":[1]})";
  // The value of updated carries its own quotes and a trailing blank, so stripping must handle
  // both together.
  std::string bare = std::string(R"({"servers":[)") + node + R"(],"updated":"\"2026-03-01 12:00\" "})";
  std::string wrapped = std::string(R"({"code":0,"message":"ok","data":)") + bare + "}";
  // The same content bare, in one envelope and in two must give the same result.
  for (const std::string& doc : {bare, wrapped, R"({"code":0,"data":)" + wrapped + "}"}) {
    auto s = ReadNodeStats(json(doc.c_str()));
    ASSERT_TRUE(s) << doc;
    ASSERT_EQ(s->Servers.size(), 1u);
    const NodeStat& n = s->Servers[0];
    EXPECT_EQ(n.Name, "7");
    EXPECT_EQ(n.Location, "香港");
    EXPECT_EQ(n.CPU, 12.5);
    EXPECT_TRUE(n.Online4);
    EXPECT_TRUE(n.Online6);
    EXPECT_TRUE(n.Online());
    EXPECT_EQ(n.Load, 0);
    EXPECT_EQ(n.MemoryTotal, 1024);
    EXPECT_TRUE(n.HasLastMonth);
    EXPECT_EQ(s->Updated, "2026-03-01 12:00");
  }

  struct Case {
    const char* doc;
    bool ok;
    // Rows that stop after ok expect no servers and an empty updated.
    size_t servers = 0;
    const char* updated = "";
  } cases[] = {
      {R"({"servers":null,"updated":null})", true},
      {R"({"updated":12})", true, 0, "12"},
      {R"({})", true},
      {R"({"servers":[],"code":1,"data":{}})", true},  // servers present: read as it is
      {R"({"servers":[null,{}]})", true, 2},
      {R"({"code":1,"data":{"servers":[]}})", false},
      {R"({"code":0,"data":null})", false},
      {R"({"code":"0","data":{"servers":[]}})", false},
      {R"([{"name":"a"}])", false},
      {R"({"servers":["a"]})", false},
      {R"({"servers":[{"name":"a"},3]})", false},
      {R"({"servers":{"name":"a"}})", false},
      {R"("text")", false},
  };
  for (const auto& c : cases) {
    auto s = ReadNodeStats(json(c.doc));
    ASSERT_EQ(s.has_value(), c.ok) << c.doc;
    // A rejected document has no content to compare.
    if (s) {
      EXPECT_EQ(s->Servers.size(), c.servers) << c.doc;
      EXPECT_EQ(s->Updated, c.updated) << c.doc;
    }
  }
}

TEST(NodeStats, Replies) {
  struct Case {
    // A Result, so that a row can also stand for a send that fails without any response.
    internal::Result<Response> reply;
    const char* err;  // nullptr: success
  } cases[] = {
      {Reply(200, R"({"servers":[{"name":"a"}]})"), nullptr},
      {Reply(200, R"({"code":0,"data":{"servers":[]}})"), nullptr},
      {Reply(200, R"({"code":1,"message":"x","data":{}})"), "节点状态暂时无法获取"},
      {Reply(200, "<html>"), "节点状态暂时无法获取"},
      {Reply(401, R"({"servers":[]})"), "节点状态暂时无法获取"},
      {Reply(500, R"({"servers":[]})"), "节点状态暂时无法获取"},
      {Reply(0, "", "connection refused"), "网络错误：connection refused"},
      {Reply(0, ""), "节点状态暂时无法获取"},
      {internal::Fail("timeout"), "网络错误：timeout"},
      {internal::Fail(internal::Error()), "节点状态暂时无法获取"},
  };
  for (const auto& c : cases) {
    // A new Recorder for each row; it outlives the temporary client made from it below.
    Recorder rec;
    // Copied so that the lambda owns its reply and does not refer to the table.
    auto reply = c.reply;
    rec.reply = [reply](const testing::Sent&) { return reply; };
    auto r = rec.client().NodeStats();
    if (!c.err) {
      EXPECT_TRUE(r) << r.error().Text();
    } else {
      ASSERT_FALSE(r) << c.err;
      // Compares the whole text, so a network error must keep its prefix and its cause.
      EXPECT_EQ(r.error().Text(), c.err);
    }
  }
}

}  // namespace
}  // namespace account
