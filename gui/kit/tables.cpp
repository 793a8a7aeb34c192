/*
 * Defines the board's shared ring-picture cache, empty at start, and a verdict text table built on
 * first call.
 */
#include "gui/kit/tables.h"

namespace gui {

std::map<std::string, SvgPicture, std::less<>> ringCache;

const std::map<std::string, std::string, std::less<>>& probeVerdicts() {
  static const std::map<std::string, std::string, std::less<>> table{
      {"g", "可用"},
      {"r", "有失败"},
      {"u", "没有结论"},
      {"-", "没有记录"},
  };
  return table;
}

}  // namespace gui
