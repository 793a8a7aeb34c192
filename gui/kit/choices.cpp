/*
 * Holds the fixed text tables as function-local statics, built on the first call and handed out by
 * reference or span, so what callers receive stays valid while the program runs.
 */
#include "gui/kit/choices.h"

namespace gui {

const std::map<std::string, std::vector<tipPart>, std::less<>>& infoTips() {
  // The transparent comparator allows lookup by a string view without building a string.
  static const std::map<std::string, std::vector<tipPart>, std::less<>> tips{
      {"代理模式",
       {{"规则模式（推荐）", "自动识别需要代理的网站和应用，其余直接联网。节省流量，适合日常使用。"},
        {"全局模式", "所有网站和应用都通过代理联网，可能消耗更多套餐流量，建议按需使用。"}}},
      {"系统代理", {{"", "连接时自动将系统 HTTP/HTTPS 代理指向本地 SOCKS 端口。关闭后不会修改系统代理设置。"}}},
      {"虚拟网卡", {{"", "通过虚拟网卡接管系统全部流量。"}}},
  };
  return tips;
}

std::span<const choice> modeChoices() {
  static const std::vector<choice> rows{
      {"rule", "规则", "根据域名列表进行智能分流（推荐）"},
      {"global", "全局", "所有流量均通过代理服务器转发"},
  };
  return rows;
}

// Both intros repeat the infoTips bodies word for word, so a change of wording has to be made in
// both tables.
std::span<const choice> kindChoices() {
  static const std::vector<choice> rows{
      {"tunnel", "虚拟网卡", "通过虚拟网卡接管系统全部流量。"},
      {"proxy", "系统代理", "连接时自动将系统 HTTP/HTTPS 代理指向本地 SOCKS 端口。关闭后不会修改系统代理设置。"},
  };
  return rows;
}

}  // namespace gui
