// Finding, loading and calling the engine library.
#include "core/core.h"

#include <atomic>
#include <cstring>
#include <filesystem>
#include <mutex>

#include "core/private.h"
#include "core/sys.h"
#include "internal/format.h"

namespace core {

namespace fs = std::filesystem;
namespace json = internal::json;
using internal::Errorf;
using internal::Fail;
using internal::Sprintf;

// Locates the engine library on disk, binds its exports into a table of function pointers and
// turns calls through that table into typed results. `Load` runs `attempt` once, which takes its
// path from `Path` and `candidates`, then publishes the outcome through an atomic pointer that
// `lib()` checks at the head of each wrapper. A wrapper then copies its texts with `in`, calls the
// export, and passes the reply through `take` to `errOf`, `jsonErr` or one of the parsers. Engine
// callbacks come back through two trampolines, which read handler slots guarded by `cbMu`. `Load`
// has to succeed before a wrapper can do its work, and `SearchDirs` is read without a lock, so
// fill it before that first call.
std::vector<std::string> SearchDirs;

namespace {

using Callback = intptr_t (*)(const char*);

// The bound exports, one slot each; optional ones may stay empty.
struct Lib {
  void (*FreeCString)(char*) = nullptr;
  void (*SetAppDirectory)(const char*) = nullptr;
  void (*Startup)(const char*) = nullptr;
  char* (*Request)(const char*, const char*, const char*) = nullptr;
  char* (*SetAccessToken)(const char*) = nullptr;
  char* (*GetAppData)() = nullptr;
  char* (*ForceGetAppData)() = nullptr;
  char* (*GetCachedAppData)() = nullptr;
  char* (*ProbeServerLatency)(const char*) = nullptr;
  char* (*Connect)(int32_t) = nullptr;
  char* (*Disconnect)() = nullptr;
  char* (*Stop)() = nullptr;
  char* (*SetTagAndMode)(const char*, const char*) = nullptr;
  char* (*GetTagAndMode)() = nullptr;
  char* (*SetAllowIPv6)(bool) = nullptr;
  char* (*SetDirectDomains)(const char*) = nullptr;
  char* (*SetProxyDomains)(const char*) = nullptr;
  char* (*SetDirectIPs)(const char*) = nullptr;
  char* (*SetProxyIPs)(const char*) = nullptr;
  char* (*SetPhysicalInterface)(const char*) = nullptr;
  char* (*SetSystemDnsServers)(const char*) = nullptr;
  char* (*OnNetworkChange)() = nullptr;
  char* (*OnSleep)() = nullptr;
  char* (*OnWake)() = nullptr;
  char* (*GetTunnelNetworkSettings)() = nullptr;
  char* (*GetRequestHeaders)() = nullptr;
  void (*SetDebug)(bool) = nullptr;
  void (*InitLogger)(Callback) = nullptr;
  void (*SetAppDataCallback)(Callback) = nullptr;
  void (*SetLoginExpiredCallback)(Callback) = nullptr;
  // Optional.
  char* (*SetMixedInboundPort)(int32_t) = nullptr;
  char* (*StartProxy)(const char*, const char*, int32_t) = nullptr;
  char* (*StopProxy)() = nullptr;
  char* (*GetProxyState)() = nullptr;
  char* (*SetProxyTagAndMode)(const char*, const char*) = nullptr;
  // Takes an int32_t where `SetAllowIPv6` above takes a bool, so the wrapper converts to 1 or 0.
  char* (*SetProxyAllowIPv6)(int32_t) = nullptr;

  // The trampolines handed to the engine on registration; `attempt` fills them last, once the
  // required exports are bound.
  Callback appData = nullptr;
  Callback loginExpired = nullptr;
};

// The one load attempt of the process: published once, never changed afterwards.
struct LoadState {
  // May be only partly filled when `err` is set, so readers check `err` before they touch it.
  Lib lib;
  Error err;
};
std::once_flag loadOnce;
// Null until the first attempt has finished. The release store in `Load` pairs with the acquire
// loads elsewhere, so a thread that sees the pointer also sees the filled table behind it.
std::atomic<const LoadState*> loadState{nullptr};

// cbMu and the two handler slots.
std::mutex cbMu;
Handler appDataHandler;
Handler loginExpiredHandler;

// Copies the handler under the lock but runs it after unlocking, so a handler can register a new
// one without deadlocking on `cbMu`. A handler that has just been replaced may therefore still be
// running, or about to run, on another thread. An empty slot is skipped, and a null text arrives
// as "".
intptr_t trampoline(const char* text, Handler& slot) {
  std::string copy = text ? text : "";  // the engine's text: copied, never released
  Handler h;
  {
    std::lock_guard lock(cbMu);
    h = slot;
  }
  if (h) {
    try {
      h(copy);
    } catch (...) {
      // Nothing may unwind into the engine.
    }
  }
  return 0;
}
// The callback signature carries no context pointer, so each slot needs a function of its own.
intptr_t appDataTrampoline(const char* text) { return trampoline(text, appDataHandler); }
intptr_t loginExpiredTrampoline(const char* text) { return trampoline(text, loginExpiredHandler); }

// Paths are UTF-8 texts; fs::path would take a narrow text in the ANSI code page on Windows.
fs::path toPath(std::string_view s) { return fs::path(std::u8string(s.begin(), s.end())); }
std::string fromPath(const fs::path& p) {
  std::u8string u = p.u8string();
  return std::string(u.begin(), u.end());
}

// Normalises without touching the disk, then drops a trailing separator: "/opt/a/" becomes
// "/opt/a" and "/opt/b/../c" becomes "/opt/c". A bare root has no file name either, but is kept as
// it is.
std::string clean(const fs::path& p) {
  fs::path n = p.lexically_normal();
  if (!n.has_filename() && n.has_parent_path() && n != n.root_path()) n = n.parent_path();
  return fromPath(n);
}

#ifdef _WIN32
constexpr const char* platformName = "windows";
#else
constexpr const char* platformName = "linux";
#endif

// Leaves the slot untouched when the symbol is absent, so an optional export stays null and its
// wrapper can test for that.
template <typename F>
bool bind(void* handle, const char* name, F& slot) {
  void* p = sys::findSymbol(handle, name);
  if (!p) return false;
  // Nothing checks the cast: the slot's declared type in `Lib` must match the export's real
  // signature, or the call is undefined behaviour.
  slot = reinterpret_cast<F>(p);
  return true;
}

// Resolves the path, opens the library and fills the table, stopping at the first failure. The
// required exports come first; a missing one fails the whole load, whereas a missing optional one
// goes unreported here.
Error attempt(Lib& lib) {
  auto path = Path();
  if (!path) return path.error();
  auto handle = sys::openLibrary(*path);
  if (!handle) return Errorf("load %s: %w", *path, handle.error());
  void* h = *handle;
  std::string missing;
  // Remembers just the first missing name. If "Connect" is absent, `Disconnect` and the exports
  // after it are skipped and the error names vorn_Connect.
  auto need = [&](const char* name, auto& slot) {
    if (!missing.empty()) return;  // later exports are not looked up
    if (!bind(h, (std::string("vorn_") + name).c_str(), slot)) missing = name;
  };
  need("FreeCString", lib.FreeCString);
  need("SetAppDirectory", lib.SetAppDirectory);
  need("Startup", lib.Startup);
  need("Request", lib.Request);
  need("SetAccessToken", lib.SetAccessToken);
  need("GetAppData", lib.GetAppData);
  need("ForceGetAppData", lib.ForceGetAppData);
  need("GetCachedAppData", lib.GetCachedAppData);
  need("ProbeServerLatency", lib.ProbeServerLatency);
  need("Connect", lib.Connect);
  need("Disconnect", lib.Disconnect);
  need("Stop", lib.Stop);
  need("SetTagAndMode", lib.SetTagAndMode);
  need("GetTagAndMode", lib.GetTagAndMode);
  need("SetAllowIPv6", lib.SetAllowIPv6);
  need("SetDirectDomains", lib.SetDirectDomains);
  need("SetProxyDomains", lib.SetProxyDomains);
  need("SetDirectIPs", lib.SetDirectIPs);
  need("SetProxyIPs", lib.SetProxyIPs);
  need("SetPhysicalInterface", lib.SetPhysicalInterface);
  need("SetSystemDnsServers", lib.SetSystemDnsServers);
  need("OnNetworkChange", lib.OnNetworkChange);
  need("OnSleep", lib.OnSleep);
  need("OnWake", lib.OnWake);
  need("GetTunnelNetworkSettings", lib.GetTunnelNetworkSettings);
  need("GetRequestHeaders", lib.GetRequestHeaders);
  need("SetDebug", lib.SetDebug);
  need("InitLogger", lib.InitLogger);
  need("SetAppDataCallback", lib.SetAppDataCallback);
  need("SetLoginExpiredCallback", lib.SetLoginExpiredCallback);
  if (!missing.empty()) {
    // The library stays loaded: a process never unloads it.
    return Error(Sprintf("%s: missing %s%s (built without the vornapp feature?)", *path, "vorn_", missing));
  }
  bind(h, "vorn_SetMixedInboundPort", lib.SetMixedInboundPort);
  // The proxy group comes whole or not at all; StartProxy decides.
  if (bind(h, "vorn_StartProxy", lib.StartProxy)) {
    bind(h, "vorn_StopProxy", lib.StopProxy);
    bind(h, "vorn_GetProxyState", lib.GetProxyState);
    bind(h, "vorn_SetProxyTagAndMode", lib.SetProxyTagAndMode);
    bind(h, "vorn_SetProxyAllowIPv6", lib.SetProxyAllowIPv6);
  }
  lib.appData = appDataTrampoline;
  lib.loginExpired = loginExpiredTrampoline;
  return {};
}

// Gate for the wrappers, with three outcomes: no attempt yet gives the fixed "not loaded" error, a
// failed attempt gives its stored error, and a successful one gives the table. It never triggers a
// load itself.
Result<const Lib*> lib() {
  const LoadState* s = loadState.load(std::memory_order_acquire);
  if (!s) return Fail("core: engine library not loaded");
  if (!s->err.Empty()) return Fail(s->err);
  return &s->lib;
}

// A NUL-terminated copy of a text for one call; a NUL inside would silently cut it short.
Result<std::string> in(std::string_view s, const char* op) {
  if (s.find('\0') != std::string_view::npos) return Fail(Sprintf("core: %s: text holds a NUL byte", op));
  return std::string(s);
}

// The engine's text copied into our own and released at once.
std::string take(const Lib& l, char* p) {
  // A null reply reads as the empty text and is not passed to `FreeCString`.
  if (!p) return {};
  std::string s(p);
  l.FreeCString(p);
  return s;
}

// For exports whose reply is nothing but an error text: null or "" means success, anything else
// becomes the error message unchanged.
Result<> errOf(const Lib& l, char* p) {
  std::string s = take(l, p);
  if (s.empty()) return {};
  return Fail(std::move(s));
}

constexpr const char* noProxy = "the core library has no local proxy mode (rebuild quoriventa-client-core)";

// Checks both texts before calling, so a NUL in the second one also keeps the engine from being
// called. The copies `x` and `y` stay alive until `fn` returns, and `op` only labels the error.
Result<> setTextPair(char* (*fn)(const char*, const char*), const Lib& l, std::string_view a,
                     std::string_view b, const char* op) {
  auto x = in(a, op);
  if (!x) return Fail(x.error());
  auto y = in(b, op);
  if (!y) return Fail(y.error());
  return errOf(l, fn(x->c_str(), y->c_str()));
}

json::Value listJSON(const std::vector<std::string>& items) {
  json::Value a = json::Value::Array();
  for (const auto& s : items) a.Push(s);
  return a;
}

}  // namespace

// Created on first use and shared by the whole process; its fields are accessed under its own
// `mu`.
DeviceState& deviceState() {
  static DeviceState s;
  return s;
}

// --- finding and loading ---

std::string DistDir() {
  fs::path tail = fs::path("dist") / "vornapp" / platformName;
  // With the variable set, the folder is returned without checking that it exists, so it still
  // shows up in the "looked in" list of a failed search.
  if (std::string dir = sys::getenv("VORN_CORE_DIR"); !dir.empty()) return clean(toPath(dir) / tail);
  std::error_code ec;
  fs::path f = fs::current_path(ec);
  if (ec || f.empty()) return {};
  // Climbs one folder at a time: from /work/a/b it tries /work/a/b, /work/a, /work and then /. The
  // parent of a root is the root itself, which ends the loop.
  for (;;) {
    fs::path c = f / "quoriventa-client-core" / tail;
    if (fs::is_directory(c, ec)) return clean(c);
    fs::path parent = f.parent_path();
    if (parent == f || parent.empty()) return {};
    f = parent;
  }
}

// Builds the search list in order of preference without testing whether the files exist; `Path`
// does that. The order is the override, then `SearchDirs`, the folders around the executable, and
// the development tree.
std::vector<std::string> candidates() {
  // The override replaces the whole list and is used as given, without normalising, so a wrong
  // value fails rather than falling back to another copy.
  if (std::string only = sys::getenv("VORN_MOBILE_LIB"); !only.empty()) return {only};
  std::vector<fs::path> dirs;
  for (const auto& d : SearchDirs) dirs.push_back(toPath(d));
  if (auto exe = sys::executablePath()) {
    fs::path p = toPath(*exe);
    std::error_code ec;
    // Follows symbolic links, so a program started through a link looks beside the real
    // executable. If that fails, the unresolved path is used.
    fs::path resolved = fs::canonical(p, ec);
    if (!ec) p = resolved;
    fs::path dir = p.parent_path();
    dirs.push_back(dir);
#ifndef _WIN32
    dirs.push_back(dir / "linux-amd64");
#endif
    dirs.push_back(dir / ".." / "Resources");
    dirs.push_back(dir / ".." / "Frameworks");
  }
  std::vector<std::string> out;
  for (const auto& d : dirs) out.push_back(clean(d / LibraryName));
  if (std::string d = DistDir(); !d.empty()) {
    // The debug build is listed first and therefore wins when both builds exist.
    out.push_back(clean(toPath(d) / "debug" / "x64" / LibraryName));
    out.push_back(clean(toPath(d) / "release" / "x64" / LibraryName));
  }
  return out;
}

// Takes the first candidate that exists and is not a folder; it does not open it. A file that
// cannot be loaded therefore ends the search, and `attempt` reports the load error instead of
// trying the next candidate.
Result<std::string> Path() {
  std::vector<std::string> list = candidates();
  for (const auto& c : list) {
    std::error_code ec;
    auto st = fs::status(toPath(c), ec);
    if (!ec && fs::exists(st) && !fs::is_directory(st)) return c;
  }
  std::string looked;
  for (const auto& c : list) looked += (looked.empty() ? "" : " ") + c;
  return Fail(Sprintf(
      "%s not found (build it: `make ENV=vornapp macos` in quoriventa-client-core, or set VORN_CORE_DIR); "
      "looked in [%s]",
      LibraryName, looked));
}

// Threads that arrive during the first attempt wait in `call_once` until it is over, so the
// pointer loaded afterwards is not null.
Result<> Load() {
  std::call_once(loadOnce, [] {
    auto* s = new LoadState;  // lives for the process, like the library
    s->err = attempt(s->lib);
    // Published on failure too, so later calls get the same error; setting `SearchDirs` or an
    // environment variable after that changes nothing.
    loadState.store(s, std::memory_order_release);
  });
  const LoadState* s = loadState.load(std::memory_order_acquire);
  if (!s->err.Empty()) return Fail(s->err);
  return {};
}

bool Loaded() {
  const LoadState* s = loadState.load(std::memory_order_acquire);
  return s && s->err.Empty();
}

// --- replies ---

Result<Response> parseResponse(std::string_view reply) {
  auto bad = [&] { return Fail(Sprintf("bad core response: %.200s", reply)); };
  auto doc = json::Parse(reply);
  if (!doc) return bad();
  // A bare null is no response either: it would read as an empty record with no error.
  if (!doc->IsObject()) return bad();
  Response r;
  if (const json::Value* v = doc->Find("status_code"); v && !v->IsNull()) {
    // A number that is not a whole one gives no value, so 200.5 is refused rather than rounded.
    auto n = v->IsNumber() ? v->Int() : std::nullopt;
    if (!n) return bad();
    r.StatusCode = *n;
  }
  if (const json::Value* v = doc->Find("body"); v && !v->IsNull()) {
    if (!v->IsString()) return bad();
    r.Body = v->Text();
  }
  if (const json::Value* v = doc->Find("headers"); v && !v->IsNull()) {
    if (!v->IsObject()) return bad();
    for (const auto& [name, value] : v->Members()) r.Headers[name] = value;
  }
  if (const json::Value* v = doc->Find("error"); v && !v->IsNull()) {
    if (!v->IsString()) return bad();
    r.Error = v->Text();
  }
  return r;
}

// A non-empty "error" wins over the latency, so a reply with 12 ms and "dial refused" fails with
// "dial refused". Without one, a negative latency is "timeout" and 0 is a valid result. A reply
// with neither key reads as 0.
Result<int64_t> parseProbe(std::string_view reply) {
  auto bad = [&] { return Fail(Sprintf("bad probe reply: %.200s", reply)); };
  auto doc = json::Parse(reply);
  // A bare null would otherwise read as a probe of 0 ms.
  if (!doc || !doc->IsObject()) return bad();
  int64_t latency = 0;
  std::string err;
  if (const json::Value* v = doc->Find("latency_ms"); v && !v->IsNull()) {
    auto n = v->IsNumber() ? v->Int() : std::nullopt;
    if (!n) return bad();
    latency = *n;
  }
  if (const json::Value* v = doc->Find("error"); v && !v->IsNull()) {
    if (!v->IsString()) return bad();
    err = v->Text();
  }
  if (!err.empty()) return Fail(err);
  if (latency < 0) return Fail("timeout");
  return latency;
}

// Lenient, unlike the two parsers above: text that is not JSON, a value that is not an object, or
// an "error" that is not a text all count as success. Only a non-empty error text fails.
Result<> jsonErr(std::string_view reply) {
  auto doc = json::Parse(reply);
  if (!doc || !doc->IsObject()) return {};
  const json::Value* e = doc->Find("error");
  if (e && e->IsString() && !e->Text().empty()) return Fail(std::string(e->Text()));
  return {};
}

// --- rules ---

json::Value RulesJSON(const Rules& r) {
  json::Value v = json::Value::Object();
  auto put = [&](const char* key, const std::vector<std::string>& list) {
    if (!list.empty()) v.Set(key, listJSON(list));
  };
  put("directDomains", r.DirectDomains);
  put("proxyDomains", r.ProxyDomains);
  put("directIPs", r.DirectIPs);
  put("proxyIPs", r.ProxyIPs);
  return v;
}

// Null gives empty rules and unknown keys are ignored. The first bad list fails the whole read, so
// a caller never receives rules that are half filled.
Result<Rules> RulesFromJSON(const json::Value& v) {
  Rules r;
  if (v.IsNull()) return r;
  if (!v.IsObject()) return Fail(Sprintf("rules: want an object, got %s", json::TypeName(v.type())));
  auto read = [&](const char* key, std::vector<std::string>& out) -> Result<> {
    const json::Value* list = v.Find(key);
    if (!list || list->IsNull()) return {};
    if (!list->IsArray()) return Fail(Sprintf("rules: %s: want a list, got %s", key, json::TypeName(list->type())));
    for (const auto& item : list->Items()) {
      if (!item.IsString()) return Fail(Sprintf("rules: %s: want texts, got %s", key, json::TypeName(item.type())));
      out.emplace_back(item.Text());
    }
    return {};
  };
  // The order of the pairs decides which error is reported when several lists are bad.
  for (auto [key, out] : {std::pair{"directDomains", &r.DirectDomains}, std::pair{"proxyDomains", &r.ProxyDomains},
                          std::pair{"directIPs", &r.DirectIPs}, std::pair{"proxyIPs", &r.ProxyIPs}}) {
    if (auto ok = read(key, *out); !ok) return Fail(ok.error());
  }
  return r;
}

// --- wrappers ---

Result<> SetAppDirectory(std::string_view folder) {
  auto l = lib();
  if (!l) return Fail(l.error());
  auto f = in(folder, "SetAppDirectory");
  if (!f) return Fail(f.error());
  (*l)->SetAppDirectory(f->c_str());
  return {};
}

// Checks the library first, so a call without one leaves `started` unset and the device record
// open to change.
Result<> Startup() {
  auto l = lib();
  if (!l) return Fail(l.error());
  std::string encoded;
  {
    std::lock_guard lock(deviceState().mu);
    // The flag and the encoding share one lock, so no change to the record can slip in between
    // freezing it and taking the text. The engine is called after the lock is released.
    deviceState().started = true;
    encoded = deviceState().info.Encode();
  }
  (*l)->Startup(encoded.c_str());
  return {};
}

Result<> SetDebug(bool on) {
  auto l = lib();
  if (!l) return Fail(l.error());
  (*l)->SetDebug(on);
  return {};
}

Result<> OnAppData(Handler h) {
  auto l = lib();
  if (!l) return Fail(l.error());
  {
    // The handler is stored before the trampoline is registered, so a callback fired during
    // registration already finds it.
    std::lock_guard lock(cbMu);
    appDataHandler = std::move(h);
  }
  (*l)->SetAppDataCallback((*l)->appData);
  return {};
}

Result<> OnLoginExpired(Handler h) {
  auto l = lib();
  if (!l) return Fail(l.error());
  {
    std::lock_guard lock(cbMu);
    loginExpiredHandler = std::move(h);
  }
  (*l)->SetLoginExpiredCallback((*l)->loginExpired);
  return {};
}

// Failures before or while reading the reply return no response. A reply that carries a transport
// error returns both the parsed response and the error.
RequestResult Request(std::string_view method, std::string_view path, const Body& body) {
  auto l = lib();
  if (!l) return {std::nullopt, l.error()};
  std::string text;
  // A body of neither kind leaves `text` empty, and the engine receives "".
  if (const auto* s = std::get_if<std::string>(&body)) {
    text = *s;
  } else if (const auto* v = std::get_if<json::Value>(&body)) {
    text = json::Write(*v);
  }
  auto m = in(method, "Request");
  if (!m) return {std::nullopt, m.error()};
  auto p = in(path, "Request");
  if (!p) return {std::nullopt, p.error()};
  auto b = in(text, "Request");
  if (!b) return {std::nullopt, b.error()};
  std::string reply = take(**l, (*l)->Request(m->c_str(), p->c_str(), b->c_str()));
  auto r = parseResponse(reply);
  if (!r) return {std::nullopt, r.error()};
  if (!r->Error.empty()) {
    // Built before the response is moved into the result, because the move may empty `r->Error`.
    Error err(r->Error);
    return {std::move(*r), std::move(err)};
  }
  return {std::move(*r), {}};
}

Result<> SetAccessToken(std::string_view token) {
  auto l = lib();
  if (!l) return Fail(l.error());
  auto t = in(token, "SetAccessToken");
  if (!t) return Fail(t.error());
  return errOf(**l, (*l)->SetAccessToken(t->c_str()));
}

Result<> ForceGetAppData() {
  auto l = lib();
  if (!l) return Fail(l.error());
  return jsonErr(take(**l, (*l)->ForceGetAppData()));
}

Result<int64_t> ProbeLatency(std::string_view node) {
  auto l = lib();
  if (!l) return Fail(l.error());
  auto n = in(node, "ProbeLatency");
  if (!n) return Fail(n.error());
  return parseProbe(take(**l, (*l)->ProbeServerLatency(n->c_str())));
}

Result<> Connect(int32_t flags) {
  auto l = lib();
  if (!l) return Fail(l.error());
  return errOf(**l, (*l)->Connect(flags));
}

Result<> Disconnect() {
  auto l = lib();
  if (!l) return Fail(l.error());
  return errOf(**l, (*l)->Disconnect());
}

Result<> SetTagAndMode(std::string_view node, std::string_view mode) {
  auto l = lib();
  if (!l) return Fail(l.error());
  return setTextPair((*l)->SetTagAndMode, **l, node, mode, "SetTagAndMode");
}

Result<> SetAllowIPv6(bool allow) {
  auto l = lib();
  if (!l) return Fail(l.error());
  return errOf(**l, (*l)->SetAllowIPv6(allow));
}

// Port 0 asks for nothing the older export set lacks, so it succeeds without the export; a real
// port is refused rather than silently dropped.
Result<> SetMixedInboundPort(int32_t port) {
  auto l = lib();
  if (!l) return Fail(l.error());
  if (!(*l)->SetMixedInboundPort) {
    if (port == 0) return {};
    return Fail("the core library cannot set the proxy port (rebuild quoriventa-client-core)");
  }
  return errOf(**l, (*l)->SetMixedInboundPort(port));
}

// Lists are sent one by one, with no rollback: if `SetDirectIPs` is refused, both domain lists
// have already been handed over and `SetProxyIPs` is not called.
Result<> SetRules(const Rules& rules) {
  auto l = lib();
  if (!l) return Fail(l.error());
  const struct {
    const char* name;
    char* (*fn)(const char*);
    // A reference into the caller's `rules`, valid only while this call runs.
    const std::vector<std::string>& list;
  } steps[] = {
      {"SetDirectDomains", (*l)->SetDirectDomains, rules.DirectDomains},
      {"SetProxyDomains", (*l)->SetProxyDomains, rules.ProxyDomains},
      {"SetDirectIPs", (*l)->SetDirectIPs, rules.DirectIPs},
      {"SetProxyIPs", (*l)->SetProxyIPs, rules.ProxyIPs},
  };
  for (const auto& s : steps) {
    // Serialised JSON never holds a raw NUL: it escapes one as \u0000.
    std::string text = json::Write(listJSON(s.list));
    if (auto ok = errOf(**l, s.fn(text.c_str())); !ok) return Fail(Errorf("%s: %w", s.name, ok.error()));
  }
  return {};
}

Result<> OnNetworkChange() {
  auto l = lib();
  if (!l) return Fail(l.error());
  return errOf(**l, (*l)->OnNetworkChange());
}

Result<> StartProxy(std::string_view node, std::string_view mode, int32_t port) {
  auto l = lib();
  if (!l) return Fail(l.error());
  if (!(*l)->StartProxy) return Fail(noProxy);
  auto n = in(node, "StartProxy");
  if (!n) return Fail(n.error());
  auto m = in(mode, "StartProxy");
  if (!m) return Fail(m.error());
  return errOf(**l, (*l)->StartProxy(n->c_str(), m->c_str(), port));
}

// Without the export there is no proxy to stop, so this succeeds, while `StartProxy` fails with
// `noProxy`.
Result<> StopProxy() {
  auto l = lib();
  if (!l) return Fail(l.error());
  if (!(*l)->StopProxy) return {};
  return errOf(**l, (*l)->StopProxy());
}

Result<> SetProxyTagAndMode(std::string_view node, std::string_view mode) {
  auto l = lib();
  if (!l) return Fail(l.error());
  if (!(*l)->SetProxyTagAndMode) return Fail(noProxy);
  return setTextPair((*l)->SetProxyTagAndMode, **l, node, mode, "SetProxyTagAndMode");
}

// Also succeeds without the export, so a caller can apply the setting without first asking whether
// the proxy mode exists.
Result<> SetProxyAllowIPv6(bool allow) {
  auto l = lib();
  if (!l) return Fail(l.error());
  if (!(*l)->SetProxyAllowIPv6) return {};
  return errOf(**l, (*l)->SetProxyAllowIPv6(allow ? 1 : 0));
}

}  // namespace core
