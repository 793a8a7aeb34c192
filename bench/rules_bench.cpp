// Parsing a 1 MiB rule file of the lines real Clash lists hold (domains, suffixes, networks of both
// families, unsupported types and comments), and the editor's check of a box of 10,000 lines.
#include <benchmark/benchmark.h>

#include <string>

#include "gui/model/rules.h"

namespace {

// Cycles through eight line forms by i % 8, writing i into the domain names so that they differ
// from line to line.
std::string ruleFile() {
  std::string s = "payload:\n";
  for (int i = 0; s.size() < 1048576; ++i) {
    std::string n = std::to_string(i);
    switch (i % 8) {
      case 0: s += "  - DOMAIN-SUFFIX,cdn" + n + ".example-video.com,DIRECT\n"; break;
      case 1: s += "  - 'DOMAIN,api" + n + ".service.example.org,Proxy'\n"; break;
      case 2: s += "  - IP-CIDR," + std::to_string(i % 223 + 1) + "." + std::to_string(i % 256) + ".0.0/16,DIRECT,no-resolve\n"; break;
      // At most 9998, since an IPv6 group holds no more than four digits.
      case 3: s += "  - IP-CIDR6,2001:DB8:" + std::to_string(i % 9999) + "::/48,Proxy\n"; break;
      case 4: s += "  - GEOIP,CN,DIRECT\n"; break;
      case 5: s += "  # section " + n + "\n"; break;
      case 6: s += "  - DOMAIN-KEYWORD,tracker" + n + ",REJECT\n"; break;
      default: s += "  - DOMAIN-SUFFIX,+.shop" + n + ".example.net,DIRECT # shop\n"; break;
    }
  }
  // The loop ends on the line that reaches or passes 1 MiB, so this trims to the exact size and
  // may cut the last line midway.
  s.resize(1048576);
  return s;
}

void BM_ParseClash1MiB(benchmark::State& state) {
  std::string text = ruleFile();
  // The text is built before the loop, so only parsing is timed.
  for (auto _ : state) benchmark::DoNotOptimize(gui::parseClash(text));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_ParseClash1MiB)->Unit(benchmark::kMillisecond);

void BM_ParseDomainsBox(benchmark::State& state) {
  std::string text;
  // Each line carries a scheme, capitals, a port, a path and a note around its host.
  for (int i = 0; i < 10000; ++i) text += "https://Www.Site" + std::to_string(i) + ".example.com:443/path # note\n";
  for (auto _ : state) benchmark::DoNotOptimize(gui::parseDomains(text));
}
BENCHMARK(BM_ParseDomainsBox)->Unit(benchmark::kMillisecond);

}  // namespace
