// The development engine: every export of the network engine library, behaving as the program
// expects of it. Account requests and app data go to the development account service; the
// in-process proxy and the TUN side's mixed port are real local proxies that connect directly.
//
// Built with VORN_DEV_OMIT_STOP the library lacks "vorn_Stop"; with VORN_DEV_NO_PROXY it lacks the
// in-process proxy group and "vorn_SetMixedInboundPort". Tests use these to check the binding's load
// rules.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "devkit/engine/http.h"
#include "devkit/engine/log.h"
#include "devkit/engine/net.h"
#include "devkit/engine/proxy.h"
#include "devkit/engine/text.h"
#include "internal/base64.h"
#include "internal/format.h"
#include "internal/json.h"

#ifdef _WIN32
#define VORN_API extern "C" __declspec(dllexport)
#else
#define VORN_API extern "C" __attribute__((visibility("default")))
#endif

namespace devkit::engine {
namespace {

namespace json = internal::json;
using internal::Sprintf;
using Callback = intptr_t (*)(const char*);
using Clock = std::chrono::steady_clock;

// Added to the start time in probe, this makes one absolute deadline for the whole dial.
constexpr auto probeTimeout = std::chrono::seconds(3);

// One background thread for the work the engine does on its own (app-data fetches); callbacks are
// made from it, never from the caller's thread.
class Worker {
 public:
  // Starts the thread on the first job. Jobs run one at a time in posting order, so two fetches
  // never overlap; started_ is tested under mu_, so two callers cannot start two threads.
  void Post(std::function<void()> job) {
    std::lock_guard lock(mu_);
    if (!started_) {
      started_ = true;
      // The detached thread keeps using this object, so a Worker must never be destroyed once Post
      // has been called.
      std::thread([this] { run(); }).detach();  // the library is never unloaded
    }
    jobs_.push_back(std::move(job));
    cv_.notify_one();
  }

 private:
  void run() {
    for (;;) {
      std::function<void()> job;
      {
        std::unique_lock lock(mu_);
        // The predicate is tested before sleeping, so a job queued before the thread first gets
        // here is not missed.
        cv_.wait(lock, [&] { return !jobs_.empty(); });
        job = std::move(jobs_.front());
        jobs_.pop_front();
      }
      // Runs with mu_ released, so a job may call Post and callers can queue more meanwhile. A job
      // must not throw: an exception leaving the thread ends the process.
      job();
    }
  }
  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> jobs_;
  bool started_ = false;
};

// The state behind the exports. The TUN side and the in-process proxy each have their own
// listener, tag, mode and IPv6 flag, so one can run, stop or switch without the other.
struct Engine {
  std::mutex mu;  // guards everything below except the callbacks
  std::string appDir;
  std::string token;
  std::string device;  // the decoded device record
  // Empty until the first fetch that succeeds; a later failed fetch leaves the earlier document in
  // place.
  std::string appData;  // the last app-data document fetched
  std::string physical;
  std::string dns;
  std::vector<std::string> directDomains, proxyDomains, directIPs, proxyIPs;

  // TUN side.
  bool connected = false;
  std::string tag;
  std::string mode = "rule";
  // Atomic, and the pointer itself is never replaced, so the setter can change the flag without
  // taking mu.
  std::shared_ptr<std::atomic<bool>> tunIPv6 = std::make_shared<std::atomic<bool>>(false);
  // The port to ask for at the next connect, 0 for any free one. The port really in use comes from
  // inbound->Port().
  int mixedPort = 0;
  int networkChanges = 0;
  // Set exactly while connected is true; both change together under mu.
  std::unique_ptr<MixedProxy> inbound;

  // In-process proxy.
  std::unique_ptr<MixedProxy> local;
  // The tag and mode outlive the listener: after vorn_StopProxy, vorn_GetProxyState still reports
  // the last pair, with running false.
  std::string localTag;
  std::string localMode;
  std::shared_ptr<std::atomic<bool>> localIPv6 = std::make_shared<std::atomic<bool>>(false);

  // Atomic instead of guarded by mu, so that push can read and call a callback without holding the
  // lock.
  std::atomic<Callback> appDataCb{nullptr};
  std::atomic<Callback> loginExpiredCb{nullptr};
  Worker worker;
};

// Built on the first call; the language makes that initialisation safe between threads. As it is
// never deleted, the worker's detached thread cannot meet a destroyed engine at process exit.
Engine& E() {
  static Engine* e = new Engine;  // lives as long as the process: the library is never unloaded
  return *e;
}

// An error result: null for success, else the engine's text.
char* errText(const std::string& err) { return err.empty() ? nullptr : Out(err); }

std::string jsonText(const json::Value& v) { return json::Write(v); }

std::string errorDoc(const std::string& err) {
  json::Value v = json::Value::Object();
  v.Set("error", err);
  return jsonText(v);
}

// Returns an empty text for an accepted mode, else the reason. A null mode reads as empty and is
// refused like any other unknown one.
std::string checkMode(const char* mode) {
  std::string m = mode ? mode : "";
  if (m != "rule" && m != "global") return Sprintf("unknown mode %q", m);
  return {};
}

// Building a std::string from a null pointer is undefined, so C arguments pass through here first;
// null and "" then mean the same.
std::string text(const char* s) { return s ? s : ""; }

// The list a rule export receives: a JSON array of texts.
std::string readList(const char* name, const char* in, std::vector<std::string>& out) {
  auto doc = json::Parse(text(in));
  if (!doc) return Sprintf("%s: %v", name, doc.error());
  if (!doc->IsArray()) return Sprintf("%s: want a JSON list of texts", name);
  // Items are gathered aside and out is replaced only when the whole list has passed: ["a", 1]
  // fails on its second item and the old list stays.
  std::vector<std::string> items;
  for (const auto& item : doc->Items()) {
    if (!item.IsString()) return Sprintf("%s: want a JSON list of texts", name);
    items.emplace_back(item.Text());
  }
  // Taken only for the replacement, after the parsing. This is the engine's mutex, so out has to
  // be one of the engine's own lists.
  std::lock_guard lock(E().mu);
  out = std::move(items);
  return {};
}

json::Value listJSON(const std::vector<std::string>& items) {
  json::Value a = json::Value::Array();
  for (const auto& s : items) a.Push(s);
  return a;
}

// The slot is loaded once, so the null test and the call use the same pointer even if another
// thread changes it in between. A callback that needs the text later must copy it.
void push(const std::atomic<Callback>& slot, const std::string& doc) {
  if (Callback cb = slot.load()) cb(doc.c_str());
}

// Runs on the worker thread. Status 200 stores and delivers the document, 401 goes to the
// login-expired callback, and the rest reaches the app-data callback as an error document without
// touching the stored one.
void fetchAppData(const std::string& token) {
  HTTPResult r = Fetch("GET", APIBase() + "/dev/app-data", "", token);
  if (r.status == 200) {
    {
      // The block ends before push. std::mutex is not recursive, so a callback that called
      // vorn_GetAppData with mu still held by this thread would deadlock.
      std::lock_guard lock(E().mu);
      E().appData = r.body;
    }
    Log(Level::Debug, Sprintf("app data: %d bytes", r.body.size()));
    push(E().appDataCb, r.body);
  } else if (r.status == 401) {
    Log(Level::Info, "app data: the service refused the token");
    push(E().loginExpiredCb, r.body.empty() ? std::string("login expired") : r.body);
  } else {
    // Status 0 means no server was reached, so only the transport error can explain it; a 503
    // instead gives "HTTP 503".
    std::string why = r.status == 0 ? r.error : Sprintf("HTTP %d", r.status);
    Log(Level::Warn, "app data: " + why);
    push(E().appDataCb, errorDoc("app data: " + why));
  }
}

// The "address" of the named node in an app-data document, looked up like the client reads nodes.
std::string nodeAddress(const json::Value& doc, const std::string& name, bool& found) {
  const json::Value* cur = &doc;
  // Steps down through at most four wrapper objects. For {"data":{"payload":{"servers":{}}}} cur
  // moves twice, then stops at the object that holds "servers".
  for (int i = 0; i < 4 && cur->IsObject(); i++) {
    // Tested before the wrappers, so an object with both "user" and "data" counts as the document
    // itself and is not unwrapped.
    if (cur->Find("servers") || cur->Find("user") || cur->Find("vorn_user") || cur->Find("profile")) break;
    const json::Value* next = nullptr;
    for (const char* w : {"data", "app_data", "payload"}) {
      const json::Value* v = cur->Find(w);
      // A wrapper whose value is not an object is passed over: with {"data":null,"payload":{}} the
      // search goes on into "payload".
      if (v && v->IsObject()) {
        next = v;
        break;
      }
    }
    if (!next) break;
    cur = next;
  }
  // The first match ends the search, so a name present in both groups resolves to the one in
  // "servers".
  for (const char* group : {"servers", "dediips"}) {
    const json::Value* g = cur->IsObject() ? cur->Find(group) : nullptr;
    if (!g) continue;
    // Sets found apart from the returned address, so that probe can tell an unknown node from a
    // known one without an address.
    auto check = [&](const std::string& key, const json::Value& node) {
      if (!node.IsObject()) return std::string();
      const json::Value* n = node.Find("name");
      // The key stands in only when the node has no usable name: {"a":{"name":"hk-1"}} is found as
      // "hk-1" and not as "a".
      std::string nodeName = n && n->IsString() && !n->Text().empty() ? std::string(n->Text()) : key;
      if (nodeName != name) return std::string();
      found = true;
      const json::Value* a = node.Find("address");
      return a && a->IsString() ? std::string(a->Text()) : std::string();
    };
    std::string addr;
    if (g->IsObject()) {
      for (const auto& [key, node] : g->Members()) {
        addr = check(key, node);
        if (found) return addr;
      }
    } else if (g->IsArray()) {
      for (const auto& node : g->Items()) {
        addr = check("", node);
        if (found) return addr;
      }
    }
  }
  return {};
}

// The time a TCP connection to address takes; a time-out is latency -1 without an error.
std::string probe(const std::string& name) {
  json::Value reply = json::Value::Object();
  // Failures carry latency -1 together with the reason, so the presence of "error" is what
  // separates them from a time-out.
  auto fail = [&](const std::string& err) {
    reply.Set("latency_ms", -1);
    reply.Set("error", err);
    return jsonText(reply);
  };
  std::string doc;
  {
    // Copied so that the parsing and the dial, which may take seconds, run without blocking the
    // other exports.
    std::lock_guard lock(E().mu);
    doc = E().appData;
  }
  if (doc.empty()) return fail("no app data yet");
  auto parsed = json::Parse(doc);
  if (!parsed) return fail("app data: " + parsed.error().Text());
  bool found = false;
  std::string addr = nodeAddress(*parsed, name, found);
  if (!found) return fail(Sprintf("unknown server %q", name));
  if (addr.empty()) return fail(Sprintf("server %q has no address", name));
  std::string host = addr, port;
  // The last colon splits off the port, so "[::1]:443" gives host "[::1]" and port "443"; the
  // brackets come off below, before the dial.
  size_t colon = addr.rfind(':');
  if (colon == std::string::npos) return fail(Sprintf("bad address %q", addr));
  host = addr.substr(0, colon);
  port = addr.substr(colon + 1);
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);

  auto start = Clock::now();
  net::Dialed d = net::Dial(host, port, true, net::kNone, start + probeTimeout);
  // Spans the whole Dial call, so the time spent resolving a host name counts too.
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
  if (d.resolve) return fail(Sprintf("dial tcp %s: %s", addr, d.resolveError));
  // No data is sent: the probe needs nothing more once the connection has opened or failed.
  net::Close(d.fd);
  bool ok = d.fd != net::kNone;
  // Only a time-out gets the -1 without a reason; a refused connection, for example, goes to fail
  // with its text.
  bool timedOut = !ok && net::Classify(d.err) == net::Kind::TimedOut;
  std::string err = ok ? "" : net::ErrorText(d.err);
  if (timedOut) {
    reply.Set("latency_ms", -1);
    return jsonText(reply);
  }
  if (!ok) return fail(Sprintf("dial tcp %s: connect: %s", addr, err));
  reply.Set("latency_ms", static_cast<int64_t>(ms));
  return jsonText(reply);
}

// Decodes the device record: reversed standard Base64 of its JSON text.
std::string decodeDevice(const std::string& encoded) {
  // Reading from rbegin to rend undoes the reversal: "==gY" becomes "Yg==", which decodes to "b".
  auto bytes = internal::Base64Decode(std::string(encoded.rbegin(), encoded.rend()));
  // Bad Base64 gives an empty text, which vorn_Startup takes as a record that does not decode.
  return bytes ? *bytes : std::string();
}

// Reads the engine without locking, so the caller must hold mu; taking it here as well would
// deadlock.
json::Value tunState() {
  Engine& e = E();
  json::Value v = json::Value::Object();
  v.Set("connected", e.connected);
  v.Set("tag", e.tag);
  v.Set("mode", e.mode);
  v.Set("allowIPv6", e.tunIPv6->load());
  v.Set("mixedPort", e.mixedPort);
  // The port really open, 0 without a listener. It differs from mixedPort when that is 0 or was
  // changed after connecting.
  v.Set("listenPort", e.inbound ? e.inbound->Port() : 0);
  v.Set("appDirectory", e.appDir);
  v.Set("networkChanges", e.networkChanges);
  json::Value rules = json::Value::Object();
  rules.Set("directDomains", listJSON(e.directDomains));
  rules.Set("proxyDomains", listJSON(e.proxyDomains));
  rules.Set("directIPs", listJSON(e.directIPs));
  rules.Set("proxyIPs", listJSON(e.proxyIPs));
  v.Set("rules", std::move(rules));
  return v;
}

}  // namespace
}  // namespace devkit::engine

using namespace devkit::engine;

VORN_API void vorn_FreeCString(char* p) { Release(p); }

VORN_API void vorn_SetAppDirectory(const char* dir) {
  std::lock_guard lock(E().mu);
  E().appDir = text(dir);
}

// The check decides only what is logged; the decoded text is stored either way.
VORN_API void vorn_Startup(const char* device) {
  std::string record = decodeDevice(text(device));
  if (record.empty() || !json::Parse(record)) {
    Log(Level::Warn, "startup: the device record does not decode");
  } else {
    Log(Level::Debug, "startup: device " + record);
  }
  std::lock_guard lock(E().mu);
  E().device = record;
}

// The token is copied and mu released before the request, so a slow server does not hold up other
// exports. A transport failure also comes back as a JSON reply, with status_code 0 and its error
// text.
VORN_API char* vorn_Request(const char* method, const char* path, const char* body) {
  std::string token;
  {
    std::lock_guard lock(E().mu);
    token = E().token;
  }
  std::string m = text(method), p = text(path);
  HTTPResult r = Fetch(m, APIBase() + p, text(body), token);
  Log(Level::Debug, Sprintf("%s %s: %d %s", m, p, r.status, r.error));
  return Out(ResponseJSON(r));
}

// A null or empty token means signed out, and vorn_ForceGetAppData then refuses to fetch. The
// stored app data is left as it is.
VORN_API char* vorn_SetAccessToken(const char* token) {
  std::lock_guard lock(E().mu);
  E().token = text(token);
  return Out("");  // an empty text is success too, and is released like any other
}

// The "fetching" answer is only a placeholder for an empty store; no fetch is started here.
VORN_API char* vorn_GetAppData() {
  std::lock_guard lock(E().mu);
  return Out(E().appData.empty() ? std::string("{\"status\":\"fetching\"}") : E().appData);
}

VORN_API char* vorn_ForceGetAppData() {
  std::string token;
  {
    std::lock_guard lock(E().mu);
    token = E().token;
  }
  if (token.empty()) return Out(errorDoc("not signed in"));
  // The token is captured by value because the job runs after this call has returned.
  E().worker.Post([token] { fetchAppData(token); });
  return Out("{\"status\":\"fetching\"}");
}

VORN_API char* vorn_GetCachedAppData() {
  std::lock_guard lock(E().mu);
  return Out(E().appData);
}

VORN_API char* vorn_ProbeServerLatency(const char* name) { return Out(probe(text(name))); }

// Needs a tag from vorn_SetTagAndMode first. State changes only once the listener is open, so a
// failed start leaves the engine disconnected and the call can be repeated.
VORN_API char* vorn_Connect(int32_t /*flags*/) {
  Engine& e = E();
  std::lock_guard lock(e.mu);
  if (e.connected) return errText("already connected");
  if (e.tag.empty()) return errText("no server selected");
  // The mixed inbound comes up with the connection, on the port set before (0: any free port).
  auto p = MixedProxy::Start(e.mixedPort, e.tunIPv6);
  if (!p) return errText(p.error().Text());
  e.inbound = std::move(*p);
  e.connected = true;
  Log(Level::Info, Sprintf("connected to %q (%s), mixed port %d", e.tag, e.mode, e.inbound->Port()));
  return nullptr;
}

VORN_API char* vorn_Disconnect() {
  Engine& e = E();
  std::lock_guard lock(e.mu);
  // Resetting an empty pointer does nothing, so disconnecting twice succeeds and only the first
  // call is logged.
  e.inbound.reset();
  if (e.connected) Log(Level::Info, "disconnected");
  e.connected = false;
  return nullptr;
}

#ifndef VORN_DEV_OMIT_STOP
// Ends both sides at once, but keeps the token, tags, modes and chosen mixed port for a later
// start.
VORN_API char* vorn_Stop() {
  Engine& e = E();
  std::lock_guard lock(e.mu);
  e.inbound.reset();
  e.connected = false;
  e.local.reset();
  return Out("");
}
#endif

// Both arguments are checked before either is stored, so a refused call keeps the old pair. An
// open connection keeps its listener.
VORN_API char* vorn_SetTagAndMode(const char* tag, const char* mode) {
  if (text(tag).empty()) return errText("no server given");
  if (std::string err = checkMode(mode); !err.empty()) return errText(err);
  std::lock_guard lock(E().mu);
  E().tag = text(tag);
  E().mode = text(mode);
  return nullptr;
}

VORN_API char* vorn_GetTagAndMode() {
  std::lock_guard lock(E().mu);
  json::Value v = json::Value::Object();
  v.Set("tag", E().tag);
  v.Set("mode", E().mode);
  return Out(jsonText(v));
}

VORN_API char* vorn_SetAllowIPv6(bool allow) {
  E().tunIPv6->store(allow);
  return nullptr;
}

// Each call replaces the whole list, so [] empties it. Only a reference is passed here; readList
// writes through it under mu.
VORN_API char* vorn_SetDirectDomains(const char* list) {
  return errText(readList("SetDirectDomains", list, E().directDomains));
}
VORN_API char* vorn_SetProxyDomains(const char* list) {
  return errText(readList("SetProxyDomains", list, E().proxyDomains));
}
VORN_API char* vorn_SetDirectIPs(const char* list) { return errText(readList("SetDirectIPs", list, E().directIPs)); }
VORN_API char* vorn_SetProxyIPs(const char* list) { return errText(readList("SetProxyIPs", list, E().proxyIPs)); }

VORN_API char* vorn_SetPhysicalInterface(const char* name) {
  std::lock_guard lock(E().mu);
  E().physical = text(name);
  return Out("");
}

VORN_API char* vorn_SetSystemDnsServers(const char* servers) {
  std::lock_guard lock(E().mu);
  E().dns = text(servers);
  return Out("");
}

VORN_API char* vorn_OnNetworkChange() {
  std::lock_guard lock(E().mu);
  E().networkChanges++;
  Log(Level::Debug, "network changed");
  return nullptr;
}

VORN_API char* vorn_OnSleep() { return Out(""); }
VORN_API char* vorn_OnWake() { return Out(""); }

// The TUN side's state as JSON, for looking at the engine from tests and while developing.
VORN_API char* vorn_GetTunnelNetworkSettings() {
  std::lock_guard lock(E().mu);
  return Out(jsonText(tunState()));
}

VORN_API char* vorn_GetRequestHeaders() {
  std::lock_guard lock(E().mu);
  json::Value v = json::Value::Object();
  v.Set("Accept", "application/json");
  if (!E().token.empty()) v.Set("Authorization", "Bearer (set)");  // never the token itself
  return Out(jsonText(v));
}

VORN_API void vorn_SetDebug(bool on) { SetDebugLog(on); }
VORN_API void vorn_InitLogger(Callback cb) { SetLogger(cb); }
// A null callback switches delivery off, as push skips an empty slot.
VORN_API void vorn_SetAppDataCallback(Callback cb) { E().appDataCb = cb; }
VORN_API void vorn_SetLoginExpiredCallback(Callback cb) { E().loginExpiredCb = cb; }

#ifndef VORN_DEV_NO_PROXY
// Takes effect at the next vorn_Connect; an open inbound keeps its port. Unlike vorn_StartProxy,
// this accepts 0.
VORN_API char* vorn_SetMixedInboundPort(int32_t port) {
  if (port < 0 || port > 65535) return errText(Sprintf("invalid port %d", port));
  std::lock_guard lock(E().mu);
  E().mixedPort = port;
  return nullptr;
}

VORN_API char* vorn_StartProxy(const char* tag, const char* mode, int32_t port) {
  if (text(tag).empty()) return errText("no server given");
  if (std::string err = checkMode(mode); !err.empty()) return errText(err);
  if (port <= 0 || port > 65535) return errText(Sprintf("invalid port %d", port));
  Engine& e = E();
  std::lock_guard lock(e.mu);
  // With the same port the running listener is kept, with its clients, and only the tag and mode
  // below change.
  if (!e.local || e.local->Port() != port) {
    e.local.reset();  // a new port: the old listener goes first
    auto p = MixedProxy::Start(port, e.localIPv6);
    // The old listener is already gone at this point, so a failed move to a new port leaves no
    // proxy running.
    if (!p) return errText(p.error().Text());
    e.local = std::move(*p);
  }
  e.localTag = text(tag);
  e.localMode = text(mode);
  return nullptr;
}

VORN_API char* vorn_StopProxy() {
  std::lock_guard lock(E().mu);
  E().local.reset();
  return nullptr;
}

VORN_API char* vorn_GetProxyState() {
  Engine& e = E();
  std::lock_guard lock(e.mu);
  json::Value v = json::Value::Object();
  v.Set("running", e.local != nullptr);
  v.Set("port", e.local ? e.local->Port() : 0);
  v.Set("tag", e.localTag);
  v.Set("mode", e.localMode);
  v.Set("allowIPv6", e.localIPv6->load());
  return Out(jsonText(v));
}

// Works only on a running proxy, whereas vorn_SetTagAndMode also accepts a choice made before
// connecting.
VORN_API char* vorn_SetProxyTagAndMode(const char* tag, const char* mode) {
  if (text(tag).empty()) return errText("no server given");
  if (std::string err = checkMode(mode); !err.empty()) return errText(err);
  Engine& e = E();
  std::lock_guard lock(e.mu);
  if (!e.local) return errText("the local proxy is not running");
  e.localTag = text(tag);  // the listener stays; only the route changes
  e.localMode = text(mode);
  return nullptr;
}

VORN_API char* vorn_SetProxyAllowIPv6(int32_t allow) {
  E().localIPv6->store(allow != 0);
  return nullptr;
}
#endif

// Development only: how many returned texts are still out, were released, and how many release
// calls named a pointer this engine never handed out.
VORN_API void vorn_dev_TextCounts(int64_t* outstanding, int64_t* released, int64_t* foreign) {
  TextCounts c = Counts();
  // Each output is optional; a null pointer skips that count.
  if (outstanding) *outstanding = c.outstanding;
  if (released) *released = c.released;
  if (foreign) *foreign = c.foreign;
}
