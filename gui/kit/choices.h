#pragma once
// The tables the connection card and the settings page share: the routing modes, the connection
// kinds, and the texts of the card's info tips.
#include <map>
#include <span>
#include <string>
#include <vector>

#include "gui/kit/widgets.h"

namespace gui {

// One paragraph of an info tip; a part without head is its body alone.
struct tipPart {
  std::string head, body;
};

// Tip texts by title ("代理模式", "系统代理", "虚拟网卡").
const std::map<std::string, std::vector<tipPart>, std::less<>>& infoTips();

// "rule" 规则, "global" 全局, with their intros.
std::span<const choice> modeChoices();
// "tunnel" 虚拟网卡, "proxy" 系统代理, in that order, with their intros.
std::span<const choice> kindChoices();

}  // namespace gui
