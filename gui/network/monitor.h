#pragma once
// The network page: its shell with the two tabs, and the node monitor (online count, bandwidth and
// traffic sums, location tabs and the node table). UI thread only; the palette must hold the frame's
// look.
#include <span>
#include <string>
#include <string_view>

#include "account/nodes.h"
#include "gui/kit/widgets.h"

namespace gui {

class Model;

// The view of the network page: the node monitor, or the unlock board on the "unlock" tab.
void nodesPage(ui::Context& ctx, Model& m);
// "net-tabs": the page's two tabs; a pick moves both boards' polls on.
void netTabs(ui::Context& ctx, Model& m);
// "net-page": the tabs above the card "net-card" that body fills.
void netShell(ui::Context& ctx, Model& m, Build body);
// The node monitor's frame with its header pill and, below, the state of the statistics.
void nodesBody(ui::Context& ctx, Model& m, std::string_view subtitle);
// "nodes-online" and "nodes-sums" over the online nodes of the list.
void nodesSummary(ui::Context& ctx, Model& m, std::span<const account::NodeStat> list);
ui::Element& nodeBadge(ui::Context& ctx, bool online);
ui::Element& cpuMeter(ui::Context& ctx, double percent);
ui::Element& upDown(ui::Context& ctx, std::string_view up, std::string_view down);

// A bit rate in decimal steps ("999 bps", "1 Kbps", "1.5 Mbps", "1.00 Gbps"); "—" below 0.
std::string formatBits(double rate);
// A byte total in binary steps; precise gives the summary's extra decimal. "—" below 0.
std::string formatTraffic(bool precise, double bytes);
// The node's shown name: numbered " 1", " 2"… when others share its name and location;
// "未命名节点" without a name.
std::string nodeName(std::span<const account::NodeStat> list, size_t index);
// The distinct non-empty locations in order of first appearance.
std::vector<std::string> nodeLocations(std::span<const account::NodeStat> list);

}  // namespace gui
