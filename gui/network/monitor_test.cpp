// The network page in real harness windows over the recording fakes: the shell and its tabs, the
// node monitor's states, summary, location tabs and table. The poll tasks are recorded, not run.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "gui/model/page_test.h"
#include "gui/network/monitor.h"

namespace gui {
namespace {

using ui::testing::Found;
using ui::testing::TextsOf;

account::NodeStat node(std::string name, std::string location, bool online) {
  account::NodeStat n;
  n.Name = std::move(name);
  n.Location = std::move(location);
  n.Online4 = online;
  return n;
}

class MonitorPageTest : public testing::PageTest {
 protected:
  MonitorPageTest() {
    m().page = Page::Nodes;
    m().Go = [this](Task) { tasks++; };
  }
  void Show() { ShowAt(1280, 900, false); }
  void Stats(std::vector<account::NodeStat> list) {
    auto s = std::make_shared<account::NodeStats>();
    s->Servers = std::move(list);
    m().nodes.stats = s;
  }

  int tasks = 0;
};

TEST_F(MonitorPageTest, StatesBeforeTheTable) {
  Show();
  // The first redraw starts the poll; the spinner shows until the first result.
  EXPECT_EQ(tasks, 1);
  EXPECT_TRUE(m().nodes.polling);
  ASSERT_TRUE(h->Find("page-节点监控"));
  EXPECT_TRUE(h->FindByText("仅展示主要地区，其余 50+ 地区暂未接入监控，不影响正常使用"));
  EXPECT_EQ(TextsOf(h->Find("nodes-every")), "每 2 秒刷新");
  EXPECT_TRUE(h->FindByRole(ui::Role::Status, "加载中"));

  // A first failure: the fetch's own text; an error does not start polls on redraws.
  m().nodes.polling = false;
  m().nodes.err = "节点状态暂时无法获取";
  h->Frame();
  EXPECT_TRUE(h->FindByText("节点状态暂时无法获取"));
  EXPECT_FALSE(h->Find("btn-重新登录"));
  EXPECT_EQ(tasks, 1);
  m().nodes.err = "登录已失效，请重新登录";
  h->Frame();
  EXPECT_TRUE(h->Find("btn-重新登录"));
  h->Click("btn-重试");
  EXPECT_EQ(tasks, 2);
  EXPECT_EQ(m().nodes.err, "");

  Stats({});
  h->Frame();
  EXPECT_TRUE(h->FindByText("还没有节点数据"));
  EXPECT_FALSE(h->Find("nodes-t"));
}

TEST_F(MonitorPageTest, SummaryTabsAndTable) {
  auto hk = node("香港 01", "香港", true);
  hk.NetworkTx = 1500000;
  hk.NetworkRx = 999;
  hk.NetworkOut = 1610612736;
  hk.NetworkIn = 1024;
  hk.CPU = 123;
  hk.Uptime = "12 天";
  auto jp = node("东京", "日本", true);
  jp.CPU = 79.6;
  jp.MemoryUsed = 1024;
  jp.MemoryTotal = 4096;
  auto off = node("香港 01", "香港", false);
  off.NetworkTx = 9e9;  // offline: counts in no sum
  off.NetworkOut = 9e12;
  Stats({hk, jp, off});
  m().nodes.at = Time(std::chrono::hours(24 * 20000));
  Show();

  EXPECT_TRUE(TextsOf(h->Find("nodes-online")).starts_with("2 / 3 节点在线|更新于 ")) << TextsOf(h->Find("nodes-online"));
  EXPECT_EQ(TextsOf(h->Find("m-rate")), "实时带宽|↑ 上行|1.5 Mbps|↓ 下行|999 bps");
  EXPECT_EQ(TextsOf(h->Find("m-total")), "累计流量|↑ 上行|1.50 GB|↓ 下行|1 KB");

  // Header and the three rows in list order, same names numbered.
  std::vector<std::string> heads;
  for (int c = 0; c < 8; c++) heads.push_back(TextsOf(h->Find("nodes-t-ch-" + std::to_string(c))));
  EXPECT_EQ(heads, (std::vector<std::string>{"节点", "状态", "CPU", "内存", "硬盘", "实时上下行", "累计上下行", "运行时间"}));
  EXPECT_EQ(TextsOf(h->Find("nodes-t-c0-0")), "香港|香港 01 1");
  EXPECT_EQ(TextsOf(h->Find("nodes-t-c2-0")), "香港|香港 01 2");
  EXPECT_EQ(TextsOf(h->Find("nodes-t-c0-1")), "在线");
  EXPECT_EQ(TextsOf(h->Find("nodes-t-c2-1")), "离线");
  EXPECT_EQ(TextsOf(h->Find("nodes-t-c0-3")), "0 B / 0 B");
  EXPECT_EQ(TextsOf(h->Find("nodes-t-c1-3")), "1.0 MB / 4.0 MB");
  EXPECT_EQ(TextsOf(h->Find("nodes-t-c0-5")), "↑ 1.5 Mbps|↓ 999 bps");
  EXPECT_EQ(TextsOf(h->Find("nodes-t-c0-6")), "↑ 1.5 GB|↓ 1 KB");
  EXPECT_EQ(TextsOf(h->Find("nodes-t-c0-7")), "12 天");
  EXPECT_EQ(TextsOf(h->Find("nodes-t-c1-7")), "—");
  Found c1 = h->Find("nodes-t-c1-1");
  EXPECT_EQ(c1.rect.w, 76);

  // CPU: the text as received, the bar clamped, red from 80 on.
  EXPECT_EQ(TextsOf(h->Find("nodes-t-c0-2")), "123%");
  EXPECT_EQ(TextsOf(h->Find("nodes-t-c1-2")), "80%");
  Found hot = h->Find("cpu-bar", 0), warm = h->Find("cpu-bar", 1);
  ASSERT_TRUE(hot && warm);
  EXPECT_FLOAT_EQ(hot.rect.w, 80);
  EXPECT_EQ(hot.background, dangerColor);
  EXPECT_NEAR(warm.rect.w, 79.6 * 0.8, 0.01);
  EXPECT_EQ(warm.background, accentColor);

  // Two locations: tabs; picking one filters the table.
  EXPECT_EQ(TextsOf(h->Find("node-regions")), "全部节点|香港|日本");
  h->Click("node-regions-日本");
  EXPECT_EQ(m().nodes.region, "日本");
  h->Frame();
  EXPECT_EQ(TextsOf(h->Find("nodes-t-c0-0")), "日本|东京");
  EXPECT_FALSE(h->Find("nodes-t-c1-0"));
  // The chosen location leaves the data: all nodes again, and with one location no tabs.
  Stats({hk, off});
  h->Frame();
  h->Frame();
  EXPECT_EQ(m().nodes.region, "");
  EXPECT_FALSE(h->Find("node-regions"));
  EXPECT_TRUE(h->Find("nodes-t-c1-0"));
}

TEST_F(MonitorPageTest, TabsSwitchBoards) {
  Stats({node("a", "香港", true)});
  Show();
  EXPECT_EQ(TextsOf(h->Find("net-tabs")), "节点监控|AI·流媒体可用状态");
  int64_t nodeSeq = m().nodes.seq, unlockSeq = m().nodes.unlock.seq;
  h->Click("net-tabs-unlock");
  EXPECT_EQ(m().nodes.tab, "unlock");
  EXPECT_EQ(m().nodes.seq, nodeSeq + 1);
  EXPECT_FALSE(m().nodes.polling);
  EXPECT_TRUE(m().nodes.unlock.polling);
  EXPECT_GT(m().nodes.unlock.seq, unlockSeq);
  h->Frame();
  EXPECT_TRUE(h->Find("net-card"));
  EXPECT_FALSE(h->Find("page-节点监控"));
  // Choosing the monitor again polls at once.
  int before = tasks;
  h->Click("net-tabs-");
  EXPECT_EQ(m().nodes.tab, "");
  EXPECT_EQ(tasks, before + 1);
  EXPECT_TRUE(m().nodes.polling);
  EXPECT_FALSE(m().nodes.unlock.polling);
}

}  // namespace
}  // namespace gui
