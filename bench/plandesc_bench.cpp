// Parsing plan descriptions and announcement bodies: large ones of every shape the parsers read, and the worst inputs.
#include <benchmark/benchmark.h>

#include <string>

#include "account/catintro.h"
#include "account/plandesc.h"
#include "account/richtext.h"

namespace {

std::string repeat(std::string_view s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

// 40 sections of figures, check-marked features, a guarantee, coupons and a note: about 64 KB and
// 3,900 tags, far more than any real plan.
std::string largeDescription() {
  std::string s;
  for (int i = 0; i < 40; ++i) {
    std::string n = std::to_string(i);
    s += "<div class=\"stats\"><div class=\"stat\"><b>" + std::to_string(100 + i) + "GB</b><span>每月流量 " + n +
         "</span></div><div class=\"stat\"><strong>" + n + "台</strong><span>同时在线 " + n + "</span></div></div>\n";
    s += "<ul class=\"features\">";
    for (int j = 0; j < 8; ++j) {
      s += "<li><span class=\"ck\">✓</span><span>第 " + n + "-" + std::to_string(j) +
           " 项功能：全球节点智能切换，低延迟高速稳定</span></li>";
    }
    s += "<li><span>✔</span><b>专线加速 " + n + "</b></li></ul>\n";
    s += "<div class=\"g\"><span><svg viewBox=\"0 0 24 24\"><path d=\"M12 2l8 4v6c0 5-3.5 9-8 10-4.5-1-8-5-8-10V6z\"/>"
         "</svg></span><span>7 天无理由退款 " + n + "</span></div>\n";
    s += "<div class=\"coupons\"><p>限时优惠 " + n + "</p><p><span>新用户首月立减 " + n + " 元</span><strong>NEW" + n +
         "</strong></p><p><span>年付八折</span><strong>YEAR-" + n + "</strong></p></div>\n";
    s += "<p style=\"color:#888\">说明 " + n + "：流量每月 1 日重置，未用完的流量不累计。&nbsp;如有问题请联系客服。</p>\n";
  }
  return s;
}

void BM_PlanDescLarge(benchmark::State& state) {
  std::string text = largeDescription();
  for (auto _ : state) benchmark::DoNotOptimize(account::ParsePlanDesc(text));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_PlanDescLarge)->Unit(benchmark::kMillisecond);

void BM_PlanDescTypical(benchmark::State& state) {
  std::string text =
      "<div><b>200GB</b><span>每月流量</span></div><div><b>5台</b><span>同时在线</span></div>"
      "<p><span>✓</span><span>全球节点</span></p><p><span>✓</span><span>不限速</span></p>"
      "<p><span>✓</span><b>专线加速</b></p>"
      "<div><span><svg viewBox=\"0 0 24 24\"><path d=\"M0 0\"/></svg></span><span>7 天无理由退款</span></div>"
      "<div><p>限时优惠</p><p><span>新用户立减</span><strong>NEW2024</strong></p></div><p>流量每月重置</p>";
  for (auto _ : state) benchmark::DoNotOptimize(account::ParsePlanDesc(text));
}
BENCHMARK(BM_PlanDescTypical)->Unit(benchmark::kMicrosecond);

// 100,000 nested elements: beyond the limits, so only counted and read as text.
void BM_PlanDescDeepRefused(benchmark::State& state) {
  std::string text = repeat("<div>", 100000) + "深" + repeat("</div>", 100000);
  for (auto _ : state) benchmark::DoNotOptimize(account::ParsePlanDesc(text));
}
BENCHMARK(BM_PlanDescDeepRefused)->Unit(benchmark::kMillisecond);

// The slowest input found within the limits: text under a bold element 4,000 levels down, where the
// parser looks through the open elements for every character.
void BM_PlanDescWorstWithinLimits(benchmark::State& state) {
  std::string text = repeat("<span>", 4000) + "<b>" + std::string(40000, 'x');
  for (auto _ : state) benchmark::DoNotOptimize(account::ParsePlanDesc(text));
}
BENCHMARK(BM_PlanDescWorstWithinLimits)->Unit(benchmark::kMillisecond);

// Misnested formatting elements that the parser clones until the heap limit stops it.
void BM_PlanDescClonesStopped(benchmark::State& state) {
  std::string text;
  for (int i = 0; i < 1500; ++i) text += "<b id=" + std::to_string(i) + "><p>x";
  for (auto _ : state) benchmark::DoNotOptimize(account::ParsePlanDesc(text));
}
BENCHMARK(BM_PlanDescClonesStopped)->Unit(benchmark::kMillisecond);

void BM_CategoryIntroDeep(benchmark::State& state) {
  std::string text = repeat("<div>", 4000) + "<h1>标题</h1><p>说明</p><h3>甲</h3><h3>乙</h3>";
  for (auto _ : state) benchmark::DoNotOptimize(account::ParseCategoryIntro(text));
}
BENCHMARK(BM_CategoryIntroDeep)->Unit(benchmark::kMillisecond);

}  // namespace

// Announcement bodies: a typical one, and 100,000 nested elements (which must read).
void BM_RichBlocksTypical(benchmark::State& state) {
  std::string text = "<h2>系统维护通知</h2><p>尊敬的用户：我们将于 <b>3 月 7 日</b> 进行维护，详情见"
                     "<a href=\"https://example.com/n\">公告页</a>。</p><ul><li>香港节点</li><li>日本节点<br>新加坡节点</li></ul>"
                     "<img src=\"https://example.com/a.png\"><p>感谢支持</p>";
  for (auto _ : state) benchmark::DoNotOptimize(account::richBlocks(text));
}
BENCHMARK(BM_RichBlocksTypical)->Unit(benchmark::kMicrosecond);

void BM_RichBlocksDeep(benchmark::State& state) {
  std::string text = repeat("<span>", 100000) + "<b>深</b>处" + repeat("</span>", 100000);
  for (auto _ : state) benchmark::DoNotOptimize(account::richBlocks(text));
}
BENCHMARK(BM_RichBlocksDeep)->Unit(benchmark::kMillisecond);
