// Decoding large replies of the account service: the plan catalogue and the unlock board, from the
// body text to records (JSON parse, envelope, strict or tolerant reading).
#include <benchmark/benchmark.h>

#include <string>

#include "account/client.h"
#include "bench/replies.h"

namespace {

using bench::boardReply;
using bench::plansReply;

// The returned client answers every request with status 200 and this text, with no network
// involved. Its handler holds a reference to body, so the caller's string must outlive the client.
// Each call copies the text, and that copy is timed too.
account::Client replying(const std::string& body) {
  return account::Client([&body](std::string_view, std::string_view, const account::Body&) -> internal::Result<account::Response> {
    return account::Response{.StatusCode = 200, .Body = body, .Headers = {}, .Error = ""};
  });
}

void BM_Plans(benchmark::State& state) {
  std::string body = plansReply(static_cast<int>(state.range(0)));
  account::Client c = replying(body);
  for (auto _ : state) {
    auto r = c.Plans();
    // A failed decode makes the run report an error instead of a time.
    if (!r) state.SkipWithError(r.error().Text().c_str());
    benchmark::DoNotOptimize(r);
  }
  // Throughput counts reply text, not records: 100 passes over a 2048-byte body give 204800 bytes,
  // and reply_KiB shows 2.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(body.size()));
  state.counters["reply_KiB"] = static_cast<double>(body.size()) / 1024;
}
BENCHMARK(BM_Plans)->Arg(50)->Arg(500)->Unit(benchmark::kMillisecond);

void BM_UnlockBoard(benchmark::State& state) {
  // Only the first argument varies between runs; the second stays 40.
  std::string body = boardReply(static_cast<int>(state.range(0)), 40);
  account::Client c = replying(body);
  for (auto _ : state) {
    auto r = c.UnlockData();
    if (!r) state.SkipWithError(r.error().Text().c_str());
    benchmark::DoNotOptimize(r);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(body.size()));
  state.counters["reply_KiB"] = static_cast<double>(body.size()) / 1024;
}
BENCHMARK(BM_UnlockBoard)->Arg(10)->Arg(80)->Unit(benchmark::kMillisecond);

}  // namespace
