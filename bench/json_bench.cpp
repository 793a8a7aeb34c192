// Our JSON reader against simdjson's DOM parser on the same documents, in the same run: parse speed
// and the heap a parsed document holds per byte of its text. The heap is counted by replacing
// operator new: each block by its usable size plus glibc's 8-byte chunk header, so allocator overhead
// is in the figure.
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <simdjson.h>

#include <atomic>
#include <cstdlib>
#include <map>
#include <memory>
#include <new>
#include <string>

namespace {
std::atomic<size_t> liveBytes{0};
std::atomic<bool> counting{false};  // only while a document is measured, so timings carry no tally

void* counted(void* p) {
  if (p && counting) liveBytes += malloc_usable_size(p) + 8;
  return p;
}
void* allocate(size_t n) {
  void* p = counted(std::malloc(n ? n : 1));
  if (!p) throw std::bad_alloc();
  return p;
}
void* allocateAligned(size_t n, std::align_val_t a) {
  size_t al = static_cast<size_t>(a);
  void* p = counted(std::aligned_alloc(al, (n + al - 1) / al * al));
  if (!p) throw std::bad_alloc();
  return p;
}
void release(void* p) {
  if (!p) return;
  if (counting) liveBytes -= malloc_usable_size(p) + 8;
  std::free(p);
}
}  // namespace

void* operator new(size_t n) { return allocate(n); }
void* operator new[](size_t n) { return allocate(n); }
void* operator new(size_t n, const std::nothrow_t&) noexcept { return counted(std::malloc(n ? n : 1)); }
void* operator new[](size_t n, const std::nothrow_t&) noexcept { return counted(std::malloc(n ? n : 1)); }
void* operator new(size_t n, std::align_val_t a) { return allocateAligned(n, a); }
void* operator new[](size_t n, std::align_val_t a) { return allocateAligned(n, a); }
void operator delete(void* p) noexcept { release(p); }
void operator delete[](void* p) noexcept { release(p); }
void operator delete(void* p, size_t) noexcept { release(p); }
void operator delete[](void* p, size_t) noexcept { release(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { release(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { release(p); }
void operator delete(void* p, std::align_val_t) noexcept { release(p); }
void operator delete[](void* p, std::align_val_t) noexcept { release(p); }
void operator delete(void* p, size_t, std::align_val_t) noexcept { release(p); }
void operator delete[](void* p, size_t, std::align_val_t) noexcept { release(p); }

#include "bench/replies.h"
#include "internal/format.h"
#include "internal/json.h"

namespace {

using bench::boardReply;
using bench::plansReply;
using internal::Sprintf;

// The engine's app data: the user record, the node list and a few dedicated lines.
std::string appData(int nodes) {
  std::string out = R"({"code":0,"data":{"user":{"u":"1288490188","d":53687091200,"transfer_enable":1099511627776,)"
                    R"("expired_at":1767225600,"email":"user@example.com","plan_id":12},"servers":[)";
  const char* isos[] = {"hk", "jp", "sg", "us", "tw", "kr", "de", "gb"};
  for (int i = 0; i < nodes; i++) {
    if (i) out += ',';
    out += Sprintf(R"({"id":%d,"name":"%s %02d 专线","iso_code":"%s","city":"城市 %d","host":"n%d.example.net","port":%d,)"
                   R"("rate":"%d.5","sort_order":%d,"online":%d,"load":%d.%02d,"tags":["IPLC","流媒体","%s"],"show":1,)"
                   R"("created_at":1700000000,"last_check_at":1767225%03d,"network":"tcp","is_dedicated":false})",
                   1000 + i, isos[i % 8], i, isos[i % 8], i % 40, i, 20000 + i, 1 + i % 3, i, i % 97, i % 100, i % 91,
                   i % 2 ? "Netflix" : "ChatGPT", i % 1000);
  }
  out += R"(],"dediips":{)";
  for (int i = 0; i < 20; i++) {
    if (i) out += ',';
    out += Sprintf(R"("10.0.%d.%d":{"id":%d,"service_id":"3","name":"东京专线 %d","iso_code":"jp","city":"东京",)"
                   R"("product_name":"独享 IP","bandwidth":"100","expires_at":1700000000.9,"remaining_days":30})",
                   i / 8, i, i, i);
  }
  return out + "}}}";
}

// A small reply: the sign-in answer.
std::string loginReply() {
  return R"({"code":0,"message":"登录成功","data":{"token":"eyJhbGciOiJIUzI1NiIsInR5cCI6IkpXVCJ9.eyJzdWIiOiIxMjM0NTY3ODkwIn0.dozjgNryP4J3jVmNHl0w5N_XgL0n3I9PlFUP0THsR8U",)"
         R"("user":{"id":84211,"email":"user@example.com","balance":"12.50","plan_id":12,"expired_at":1767225600,)"
         R"("transfer_enable":1099511627776,"u":1288490188,"d":53687091200,"is_admin":false,"invite_code":"AB12CD"}}})";
}

const std::map<int, std::string>& docs() {
  static const std::map<int, std::string> all = {
      {0, loginReply()},
      {1, appData(2950)},      // about 0.86 MB
      {2, plansReply(275)},    // about 0.86 MB, mostly long texts
      {3, boardReply(48, 40)}  // about 0.86 MB, many small records
  };
  return all;
}

const char* docName(int k) {
  switch (k) {
    case 0: return "login";
    case 1: return "appdata";
    case 2: return "plans";
    case 3: return "board";
  }
  return "?";
}

size_t heapInUse() { return liveBytes.load(); }

// Counts from now until the guard goes; what was allocated in between must be freed by then.
struct Counting {
  Counting() { counting = true; }
  ~Counting() { counting = false; }
};

// held: the heap the document takes, or SIZE_MAX when not measured.
void report(benchmark::State& state, const std::string& text, size_t held) {
  state.SetLabel(docName(static_cast<int>(state.range(0))));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
  state.counters["doc_KiB"] = static_cast<double>(text.size()) / 1024;
  if (held != SIZE_MAX) state.counters["heap_per_byte"] = static_cast<double>(held) / static_cast<double>(text.size());
}

void BM_Ours(benchmark::State& state) {
  const std::string& text = docs().at(static_cast<int>(state.range(0)));
  size_t held;
  {
    Counting on;
    size_t before = heapInUse();
    auto kept = std::make_unique<internal::Result<internal::json::Value>>(internal::json::Parse(text));
    held = heapInUse() - before;
    if (!*kept) state.SkipWithError(kept->error().Text().c_str());
  }
  for (auto _ : state) {
    auto v = internal::json::Parse(text);
    benchmark::DoNotOptimize(v);
  }
  report(state, text, held);
}

// A parser per document for the memory figure (its buffers are the document); one parser reused
// across iterations for speed, as simdjson is meant to be used.
void BM_Simdjson(benchmark::State& state) {
  const std::string& text = docs().at(static_cast<int>(state.range(0)));
  size_t held;
  {
    Counting on;
    size_t before = heapInUse();
    auto kept = std::make_unique<simdjson::dom::parser>();
    simdjson::dom::element root;
    if (kept->parse(text).get(root)) state.SkipWithError("simdjson refused the document");
    held = heapInUse() - before;
  }
  simdjson::dom::parser parser;
  for (auto _ : state) {
    simdjson::dom::element doc;
    auto err = parser.parse(text).get(doc);
    benchmark::DoNotOptimize(err);
    benchmark::DoNotOptimize(doc);
  }
  report(state, text, held);
}

BENCHMARK(BM_Ours)->DenseRange(0, 3)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Simdjson)->DenseRange(0, 3)->Unit(benchmark::kMicrosecond);

}  // namespace

namespace {
// simdjson's DOM converted into our values (numbers re-printed, as the DOM keeps no text): what a
// simdjson front end to Parse could at best give. Building and freeing the values one by one costs
// more than our own reader takes for the whole document.
void convert(simdjson::dom::element e, internal::json::Value& out) {
  using simdjson::dom::element_type;
  switch (e.type()) {
    case element_type::ARRAY: {
      simdjson::dom::array a = e.get_array().value_unsafe();
      out = internal::json::Value::Array();
      auto& items = out.Items();
      items.reserve(a.size());
      for (auto x : a) convert(x, items.emplace_back());
      break;
    }
    case element_type::OBJECT: {
      simdjson::dom::object o = e.get_object().value_unsafe();
      out = internal::json::Value::Object();
      auto& members = out.Members();
      members.reserve(o.size());
      for (auto f : o) convert(f.value, members.emplace_back(f.key, internal::json::Value()).second);
      break;
    }
    case element_type::STRING: out = internal::json::Value(e.get_string().value_unsafe()); break;
    case element_type::INT64: out = internal::json::Value(e.get_int64().value_unsafe()); break;
    case element_type::UINT64: out = internal::json::Value(e.get_uint64().value_unsafe()); break;
    case element_type::DOUBLE: out = internal::json::Value(e.get_double().value_unsafe()); break;
    case element_type::BOOL: out = internal::json::Value(e.get_bool().value_unsafe()); break;
    case element_type::NULL_VALUE: out = internal::json::Value(); break;
  }
}

void BM_SimdjsonIntoOurs(benchmark::State& state) {
  const std::string& text = docs().at(static_cast<int>(state.range(0)));
  simdjson::dom::parser parser;
  for (auto _ : state) {
    simdjson::dom::element doc;
    if (parser.parse(text).get(doc)) state.SkipWithError("simdjson refused the document");
    internal::json::Value v;
    convert(doc, v);
    benchmark::DoNotOptimize(v);
  }
  report(state, text, SIZE_MAX);
}
BENCHMARK(BM_SimdjsonIntoOurs)->DenseRange(0, 3)->Unit(benchmark::kMicrosecond);
}  // namespace
