/*
 * Builds reply bodies as JSON text by appending to one string, with nothing parsed or escaped on
 * the way, so each piece pasted in must already be valid JSON. The output depends on the counts
 * alone, which makes every run measure the same bytes. Nested loops put a comma before each
 * element but the first, so a count of zero still gives a well-formed empty array.
 */
#pragma once
// Large replies of the account service, made up for the benchmarks: the plan catalogue and the unlock
// board.
#include <string>

#include "internal/format.h"

namespace bench {

// The plan catalogue: long HTML descriptions, billing cycles and device prices per plan.
inline std::string plansReply(int plans) {
  std::string desc(2000, 'x');
  // The markup holds no double quote or backslash because desc goes into a JSON string unescaped;
  // a double-quoted attribute here would break the reply.
  desc = "<div><p><strong>1000GB</strong> 每月流量</p><ul><li>✓ 全部节点</li></ul>" + desc + "</div>";
  std::string out = R"({"code":0,"message":"ok","data":[)";
  for (int i = 0; i < plans; i++) {
    if (i) out += ',';
    out += internal::Sprintf(R"({"uuid":"plan-%d","name":"套餐 %d","category":"标准","description":"%s","traffic_gb":"%d",)"
                   R"("bandwidth_mbps":300,"device_limit":5,"reset_monthly":1,"on_sale":1,"allow_renew":1,"cycles":[)",
                   i, i, desc, 100 + i);
    const char* names[] = {"月付", "季付", "半年付", "年付", "两年付", "三年付"};
    // Read by the same index as names, so the loop's 6 must match both lengths. Index 3 gives 12
    // months, hence 360 days and the price "12.90".
    const int months[] = {1, 3, 6, 12, 24, 36};
    for (int c = 0; c < 6; c++) {
      if (c) out += ',';
      out += internal::Sprintf(R"({"uuid":"c-%d-%d","name":"%s","days":%d,"price":"%d.90","sort_order":%d,"visible":1})", i, c,
                     names[c], months[c], 30 * months[c], c);
    }
    out += R"(],"devices":[)";
    for (int d = 0; d < 5; d++) {
      if (d) out += ',';
      out += internal::Sprintf(R"({"uuid":"d-%d-%d","devices":%d,"price":%d.5,"sort_order":%d})", i, d, d + 1, d * 5, d);
    }
    out += R"(],"upgrade_targets":[{"uuid":"plan-1","min_remain_days":3},{"uuid":"plan-2","min_remain_days":0}]})";
  }
  return out + "]}";
}

// The unlock board: regions of service cells, each with availability and screenshot records.
inline std::string boardReply(int regions, int cells) {
  std::string out = R"({"ts":1767225600,"regions":[)";
  for (int r = 0; r < regions; r++) {
    if (r) out += ',';
    out += internal::Sprintf(R"({"key":"r%d","code":"HK","country":"中国香港","name":"香港 %d","count":{"ok":%d,"no":1,"total":%d},"cells":[)",
                   r, r, cells - 1, cells);
    for (int c = 0; c < cells; c++) {
      if (c) out += ',';
      // Service ids start again at svc0 in each region; the image paths differ by region and cell,
      // so cell 5 of region 2 gets shots/2-5-1.png.
      out += internal::Sprintf(R"({"id":"svc%d","name":"Service %d","category":"streaming","state":"ok","text":"","region":"HK",)"
                     R"("avail":{"rate":99.5,"probes":288,"fail":1,"hours":"oooooooooooooooooooooooo","covered_hours":24,)"
                     R"("browser":{"status":"ok","at":1767225000}},"shots":{"mode":"latest","list":["a","b"],"latest":[)"
                     R"({"id":"s1","at":1767225500,"status":"ok","text":"可用","image":"shots/%d-%d-1.png"},)"
                     R"({"id":"s2","at":1767221900,"status":"ok","text":"可用","image":"shots/%d-%d-2.png"}]}})",
                     c, c, r, c, r, c);
    }
    out += "]}";
  }
  // Defines the codes the cells above use: streaming, ok and the letter o in hours.
  out += R"(],"display":{"categories":{"ai":"AI","streaming":"流媒体"},"states":{"ok":{"text":"解锁","light":{"fg":"#065F46","bg":"#D1FAE5"},"dark":{"fg":"#A7F3D0","bg":"#064E3B"}}},)"
         R"("hours":{"o":{"text":"正常","light":"#10B981","dark":"#34D399"}},"refresh_secs":60,"shot_words":{"ok":"正常"},"icon":"icons/{id}.png"}})";
  return out;
}

}  // namespace bench
