// The node monitor's number formats and node names, as tables.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "gui/network/monitor.h"

namespace gui {
namespace {

constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();

// Cases sit on or near each change of unit. Gbps is the largest unit, so 2.345e12 prints as
// 2345.00 Gbps instead of moving up a step.
TEST(FormatBits, DecimalSteps) {
  struct tc {
    double rate;
    const char* want;
  } cases[] = {
      {0, "0 bps"},          {999, "999 bps"},         {1000, "1 Kbps"},       {999499, "999 Kbps"},
      {1500000, "1.5 Mbps"}, {999e6, "999.0 Mbps"},    {1e9, "1.00 Gbps"},     {2.345e12, "2345.00 Gbps"},
      {-1, "—"},             {nan, "—"},               {inf, "—"},
  };
  for (const auto& c : cases) EXPECT_EQ(formatBits(c.rate), c.want) << c.rate;
}

// Both precisions run over the same inputs and differ only at GB and PB. For example, 1536 * 1024
// bytes divides twice by 1024 to 1.5, hence MB, and MB has one decimal in both.
TEST(FormatTraffic, BinaryStepsInTableAndSummary) {
  struct tc {
    double bytes;
    const char* table;
    const char* precise;
  } cases[] = {
      {0, "0 B", "0 B"},
      {1023, "1023 B", "1023 B"},
      {1024, "1 KB", "1 KB"},
      {1536 * 1024, "1.5 MB", "1.5 MB"},
      {1610612736, "1.5 GB", "1.50 GB"},
      {1.5 * 1099511627776.0, "1.50 TB", "1.50 TB"},
      {2.0 * 1125899906842624.0, "2.00 PB", "2.000 PB"},
      {4096.0 * 1125899906842624.0, "4096.00 PB", "4096.000 PB"},  // no unit past PB
      {-1, "—", "—"},
      {nan, "—", "—"},
      {inf, "—", "—"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(formatTraffic(false, c.bytes), c.table) << c.bytes;
    EXPECT_EQ(formatTraffic(true, c.bytes), c.precise) << c.bytes;
  }
}

// Sets only the two fields that nodeName and nodeLocations read; the rest keep the struct's
// defaults.
account::NodeStat node(std::string name, std::string location) {
  account::NodeStat n;
  n.Name = std::move(name);
  n.Location = std::move(location);
  return n;
}

TEST(NodeName, NumbersOnlyNodesSharingNameAndLocation) {
  // The two 东京 nodes differ in location and so stay unnumbered, while the two nameless ones match
  // on an empty name and an empty location and get numbers.
  std::vector<account::NodeStat> list = {node("香港 01", "香港"), node("东京", "日本"), node("香港 01", "香港"),
                                         node("东京", "美国"),    node("", ""),        node("", "")};
  const char* want[] = {"香港 01 1", "东京", "香港 01 2", "东京", "未命名节点 1", "未命名节点 2"};
  for (size_t i = 0; i < list.size(); i++) EXPECT_EQ(nodeName(list, i), want[i]) << i;
  // A single nameless node gets the placeholder without a number.
  std::vector<account::NodeStat> one = {node("", "香港")};
  EXPECT_EQ(nodeName(one, 0), "未命名节点");
}

TEST(NodeLocations, DistinctNonEmptyInFirstOrder) {
  std::vector<account::NodeStat> list = {node("a", "日本"), node("b", ""), node("c", "香港"), node("d", "日本")};
  // 日本 occurs twice but is listed once, at its first place, and the empty location of "b" is
  // dropped.
  EXPECT_EQ(nodeLocations(list), (std::vector<std::string>{"日本", "香港"}));
  EXPECT_TRUE(nodeLocations({}).empty());
}

}  // namespace
}  // namespace gui
