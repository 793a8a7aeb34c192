// GNOME's proxy settings seen as the four Internet Settings values:
//   Enable        <-> "mode": 0 "none", 1 "manual", 2 "auto"
//   Server        <-> host and port of "http", "https" and "socks": "host:port" when all three are the same,
//                     else "http=host:port;https=host:port;socks=host:port" for those that are set
//   Override      <-> "ignore-hosts", joined with ";"
//   AutoConfigURL <-> "autoconfig-url"
// so what is read and later put back gives the user's settings exactly.
//
// GLib is not safe to drive from several threads while another runs its main loop (Qt's event loop is
// GLib's on Linux): with the keyfile backend, writes from task threads lost keys and crashed. All
// GSettings work therefore happens on one thread of ours, whose own main context is its thread-default,
// so the backend's file monitors and change signals are dispatched there too; callers wait for it.
#include <gio/gio.h>

#include <array>
#include <charconv>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "host/platform.h"
#include "host/sysproxy.h"
#include "internal/ascii.h"
#include "internal/format.h"

namespace host {

using internal::Fail;
using internal::Result;

namespace {

// GIO (GSettings) is opened the first time the proxy settings are read or written, not when the
// program starts. The names are GIO's own; gio() is for the code that runs after openTree succeeded.
struct GioApi {
  decltype(::g_settings_schema_source_get_default)* g_settings_schema_source_get_default = nullptr;
  decltype(::g_settings_schema_source_lookup)* g_settings_schema_source_lookup = nullptr;
  decltype(::g_settings_new_full)* g_settings_new_full = nullptr;
  decltype(::g_settings_schema_unref)* g_settings_schema_unref = nullptr;
  decltype(::g_settings_get_child)* g_settings_get_child = nullptr;
  decltype(::g_settings_get_string)* g_settings_get_string = nullptr;
  decltype(::g_settings_get_default_value)* g_settings_get_default_value = nullptr;
  decltype(::g_settings_set_string)* g_settings_set_string = nullptr;
  decltype(::g_settings_set_int)* g_settings_set_int = nullptr;
  decltype(::g_settings_is_writable)* g_settings_is_writable = nullptr;
  decltype(::g_settings_reset)* g_settings_reset = nullptr;
  decltype(::g_settings_set_strv)* g_settings_set_strv = nullptr;
  decltype(::g_settings_get_strv)* g_settings_get_strv = nullptr;
  decltype(::g_settings_get_int)* g_settings_get_int = nullptr;
  decltype(::g_settings_sync)* g_settings_sync = nullptr;
  decltype(::g_object_unref)* g_object_unref = nullptr;
};

Result<const GioApi*> loadGio() {
  static LazyLibrary lib("libgio-2.0.so.0");
  static const Result<GioApi> api = []() -> Result<GioApi> {
    GioApi a;
    for (auto bound : {lib.bind(a.g_settings_schema_source_get_default, "g_settings_schema_source_get_default"),
                       lib.bind(a.g_settings_schema_source_lookup, "g_settings_schema_source_lookup"),
                       lib.bind(a.g_settings_new_full, "g_settings_new_full"),
                       lib.bind(a.g_settings_schema_unref, "g_settings_schema_unref"),
                       lib.bind(a.g_settings_get_child, "g_settings_get_child"),
                       lib.bind(a.g_settings_get_string, "g_settings_get_string"),
                       lib.bind(a.g_settings_get_default_value, "g_settings_get_default_value"),
                       lib.bind(a.g_settings_set_string, "g_settings_set_string"),
                       lib.bind(a.g_settings_set_int, "g_settings_set_int"),
                       lib.bind(a.g_settings_is_writable, "g_settings_is_writable"),
                       lib.bind(a.g_settings_reset, "g_settings_reset"),
                       lib.bind(a.g_settings_set_strv, "g_settings_set_strv"),
                       lib.bind(a.g_settings_get_strv, "g_settings_get_strv"),
                       lib.bind(a.g_settings_get_int, "g_settings_get_int"),
                       lib.bind(a.g_settings_sync, "g_settings_sync"),
                       lib.bind(a.g_object_unref, "g_object_unref")})
      if (!bound) return Fail(internal::Errorf("GSettings: %w", bound.error()));
    return a;
  }();
  if (!api) return Fail(api.error());
  return &*api;
}

const GioApi& gio() { return **loadGio(); }

constexpr const char* kSchema = "org.gnome.system.proxy";
constexpr std::array<const char*, 3> kProtocols = {"http", "https", "socks"};
// The bypass list of Windows in GNOME's terms (networks as CIDR; GNOME has no "<local>").
constexpr std::array<const char*, 5> kIgnoreHosts = {"localhost", "127.0.0.0/8", "10.0.0.0/8", "172.16.0.0/12",
                                                     "192.168.0.0/16"};

struct Unref {
  void operator()(gpointer p) const { gio().g_object_unref(p); }
};
using SettingsPtr = std::unique_ptr<GSettings, Unref>;

struct Endpoint {
  std::string host;
  int port = 0;
  bool operator==(const Endpoint&) const = default;
};

// The root settings and the three children, made anew for each call.
struct Tree {
  SettingsPtr root;
  std::array<SettingsPtr, 3> proto;
};

Result<Tree> openTree() {
  if (auto api = loadGio(); !api) return Fail(api.error());
  GSettingsSchemaSource* source = gio().g_settings_schema_source_get_default();
  GSettingsSchema* schema = source ? gio().g_settings_schema_source_lookup(source, kSchema, TRUE) : nullptr;
  if (!schema) return Fail(internal::Errorf("GSettings schema %s is not installed", kSchema));
  Tree t;
  t.root.reset(gio().g_settings_new_full(schema, nullptr, nullptr));
  gio().g_settings_schema_unref(schema);
  for (size_t i = 0; i < kProtocols.size(); i++)
    t.proto[i].reset(gio().g_settings_get_child(t.root.get(), kProtocols[i]));
  return t;
}

std::string getString(GSettings* s, const char* key) {
  gchar* v = gio().g_settings_get_string(s, key);
  std::string out(v ? v : "");
  g_free(v);
  return out;
}

int defaultPort(GSettings* s) {
  GVariant* v = gio().g_settings_get_default_value(s, "port");
  int port = v && g_variant_is_of_type(v, G_VARIANT_TYPE_INT32) ? g_variant_get_int32(v) : 0;
  if (v) g_variant_unref(v);
  return port;
}

internal::Error refused(const char* child, const char* key) {
  return internal::Errorf("GSettings %s%s%s %s: the key is not writable", kSchema, child[0] ? "." : "", child, key);
}

Result<> setString(GSettings* s, const char* child, const char* key, const std::string& value) {
  if (!gio().g_settings_set_string(s, key, value.c_str())) return Fail(refused(child, key));
  return {};
}

Result<> setEndpoint(GSettings* s, const char* child, const Endpoint& e) {
  if (!gio().g_settings_set_string(s, "host", e.host.c_str())) return Fail(refused(child, "host"));
  if (!gio().g_settings_set_int(s, "port", e.port)) return Fail(refused(child, "port"));
  return {};
}

Result<> resetEndpoint(GSettings* s, const char* child) {
  if (!gio().g_settings_is_writable(s, "host")) return Fail(refused(child, "host"));
  if (!gio().g_settings_is_writable(s, "port")) return Fail(refused(child, "port"));
  gio().g_settings_reset(s, "host");
  gio().g_settings_reset(s, "port");
  return {};
}

Result<> setList(GSettings* s, const char* key, const std::vector<std::string>& items) {
  std::vector<const gchar*> v;
  for (const auto& i : items) v.push_back(i.c_str());
  v.push_back(nullptr);
  if (!gio().g_settings_set_strv(s, key, v.data())) return Fail(refused("", key));
  return {};
}

std::string endpointText(const Endpoint& e) { return e.host + ":" + std::to_string(e.port); }

// "host:port"; a text without a numeric port after its last colon is all host, port 0.
Endpoint parseEndpoint(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  size_t colon = s.rfind(':');
  if (colon != std::string_view::npos && colon + 1 < s.size()) {
    std::string_view digits = s.substr(colon + 1);
    int port = 0;
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), port);
    if (ec == std::errc() && end == digits.data() + digits.size() && port >= 0 && port <= 65535)
      return {std::string(s.substr(0, colon)), port};
  }
  return {std::string(s), 0};
}

// Server text to one endpoint per protocol; nullopt for a protocol the text does not name.
std::array<std::optional<Endpoint>, 3> parseServer(std::string_view server) {
  std::array<std::optional<Endpoint>, 3> out;
  if (server.find_first_not_of(" \t") == std::string_view::npos) return out;
  if (server.find('=') == std::string_view::npos) {
    Endpoint all = parseEndpoint(server);
    for (auto& e : out) e = all;
    return out;
  }
  size_t pos = 0;
  while (pos <= server.size()) {
    size_t end = server.find(';', pos);
    if (end == std::string_view::npos) end = server.size();
    std::string_view item = server.substr(pos, end - pos);
    if (size_t eq = item.find('='); eq != std::string_view::npos) {
      std::string name = internal::AsciiLower(item.substr(0, eq));
      while (!name.empty() && name.front() == ' ') name.erase(0, 1);
      while (!name.empty() && name.back() == ' ') name.pop_back();
      for (size_t i = 0; i < kProtocols.size(); i++)
        if (name == kProtocols[i]) out[i] = parseEndpoint(item.substr(eq + 1));
    }
    pos = end + 1;
  }
  return out;
}

std::vector<std::string> splitList(const std::string& text) {
  std::vector<std::string> out;
  if (text.empty()) return out;
  size_t pos = 0;
  while (true) {
    size_t end = text.find(';', pos);
    out.push_back(text.substr(pos, end == std::string::npos ? std::string::npos : end - pos));
    if (end == std::string::npos) break;
    pos = end + 1;
  }
  return out;
}

// The one thread that touches GSettings. Started on first use, stopped at exit; it is never freed, so a
// call made while the process ends (a restore from a static's destructor) still gets an answer.
class SettingsThread {
 public:
  static SettingsThread& get() {
    static SettingsThread* t = [] {
      auto* made = new SettingsThread;
      std::atexit([] { get().stop(); });
      return made;
    }();
    return *t;
  }

  // Runs job there and waits for it; false when the thread has stopped and the job did not run.
  bool run(const std::function<void()>& job) {
    Job j{&job};
    {
      std::lock_guard l(mu_);
      if (stopping_) return false;
      queue_.push_back(&j);
    }
    g_main_context_wakeup(ctx_);
    std::unique_lock l(mu_);
    cv_.wait(l, [&] { return j.done; });
    return j.ran;
  }

 private:
  struct Job {
    const std::function<void()>* fn;
    bool done = false;
    bool ran = false;
  };

  SettingsThread() : ctx_(g_main_context_new()), thread_([this] { loop(); }) {}

  void stop() {
    {
      std::lock_guard l(mu_);
      if (stopping_) return;
      stopping_ = true;
    }
    g_main_context_wakeup(ctx_);
    thread_.join();
  }

  void loop() {
    g_main_context_push_thread_default(ctx_);
    std::unique_lock l(mu_);
    while (true) {
      while (!queue_.empty()) {
        Job* j = queue_.front();
        queue_.pop_front();
        l.unlock();
        (*j->fn)();
        l.lock();
        j->done = j->ran = true;
        cv_.notify_all();
      }
      if (stopping_) break;
      l.unlock();
      g_main_context_iteration(ctx_, TRUE);  // the backend's own events, or a wake-up for a new job
      l.lock();
    }
    l.unlock();
    while (g_main_context_iteration(ctx_, FALSE)) {
    }
    g_main_context_pop_thread_default(ctx_);
  }

  std::mutex mu_;  // our own lock, not GLib's: the hand-over stays visible to ThreadSanitizer
  std::condition_variable cv_;
  std::deque<Job*> queue_;
  bool stopping_ = false;
  GMainContext* const ctx_;  // kept to the end: a late caller may still wake it
  std::thread thread_;
};

internal::Error closed() { return internal::Errorf("GSettings %s: the program is ending", kSchema); }

// f's answer from the settings thread, or the error closed() when that thread has stopped.
template <class F>
auto onSettingsThread(F f) -> decltype(f()) {
  std::optional<decltype(f())> out;
  std::function<void()> job = [&] { out.emplace(f()); };
  if (!SettingsThread::get().run(job) || !out) return Fail(closed());
  return std::move(*out);
}

class GnomeProxySettings : public ProxySettings {
 public:
  Result<ProxyValues> read() override {
    return onSettingsThread([this] { return readHere(); });
  }
  Result<> setOurs(int port) override {
    return onSettingsThread([this, port] { return setOursHere(port); });
  }
  Result<> put(const ProxyValues& v) override {
    return onSettingsThread([this, &v] { return putHere(v); });
  }

 private:
  Result<ProxyValues> readHere() {
    auto t = openTree();
    if (!t) return Fail(t.error());
    ProxyValues v;
    std::string mode = getString(t->root.get(), "mode");
    v.Enable = mode == "manual" ? 1 : mode == "auto" ? 2 : 0;
    v.AutoConfigURL = getString(t->root.get(), "autoconfig-url");

    gchar** hosts = gio().g_settings_get_strv(t->root.get(), "ignore-hosts");
    for (gchar** h = hosts; h && *h; h++) {
      if (h != hosts) v.Override += ';';
      v.Override += *h;
    }
    g_strfreev(hosts);

    // A protocol counts as set when its host is, or its port is not the schema's default.
    std::array<std::optional<Endpoint>, 3> set;
    for (size_t i = 0; i < kProtocols.size(); i++) {
      GSettings* s = t->proto[i].get();
      Endpoint e{getString(s, "host"), gio().g_settings_get_int(s, "port")};
      if (!e.host.empty() || e.port != defaultPort(s)) set[i] = e;
    }
    if (set[0] && set[0] == set[1] && set[0] == set[2]) {
      v.Server = endpointText(*set[0]);
    } else {
      for (size_t i = 0; i < kProtocols.size(); i++) {
        if (!set[i]) continue;
        if (!v.Server.empty()) v.Server += ';';
        v.Server += std::string(kProtocols[i]) + "=" + endpointText(*set[i]);
      }
    }
    return v;
  }

  Result<> setOursHere(int port) {
    auto t = openTree();
    if (!t) return Fail(t.error());
    auto r = [&]() -> Result<> {
      for (size_t i = 0; i < kProtocols.size(); i++)
        if (auto w = setEndpoint(t->proto[i].get(), kProtocols[i], {"127.0.0.1", port}); !w) return w;
      std::vector<std::string> ignore(kIgnoreHosts.begin(), kIgnoreHosts.end());
      if (auto w = setList(t->root.get(), "ignore-hosts", ignore); !w) return w;
      // "manual" last, so nobody sees the switch before the rest is in place.
      return setString(t->root.get(), "", "mode", "manual");
    }();
    gio().g_settings_sync();
    return r;
  }

  Result<> putHere(const ProxyValues& v) {
    auto t = openTree();
    if (!t) return Fail(t.error());
    std::optional<internal::Error> first;
    auto note = [&](Result<> r) {
      if (!r && !first) first = r.error();
    };
    auto endpoints = parseServer(v.Server);
    for (size_t i = 0; i < kProtocols.size(); i++) {
      GSettings* s = t->proto[i].get();
      note(endpoints[i] ? setEndpoint(s, kProtocols[i], *endpoints[i]) : resetEndpoint(s, kProtocols[i]));
    }
    // An empty override is an empty list: GNOME's default list is not empty, so "" was read from [].
    note(setList(t->root.get(), "ignore-hosts", splitList(v.Override)));
    if (v.AutoConfigURL.empty()) {
      if (gio().g_settings_is_writable(t->root.get(), "autoconfig-url"))
        gio().g_settings_reset(t->root.get(), "autoconfig-url");
      else
        note(Fail(refused("", "autoconfig-url")));
    } else {
      note(setString(t->root.get(), "", "autoconfig-url", v.AutoConfigURL));
    }
    note(setString(t->root.get(), "", "mode", v.Enable == 1 ? "manual" : v.Enable == 2 ? "auto" : "none"));
    gio().g_settings_sync();
    if (first) return Fail(*first);
    return {};
  }
};

}  // namespace

std::shared_ptr<ProxySettings> systemProxySettings() { return std::make_shared<GnomeProxySettings>(); }

}  // namespace host
