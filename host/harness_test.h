#pragma once
// Stand-ins for the host tests: a recording engine (a process can load the real one only once), a key
// store in memory under the real AES-GCM protection, background tasks that a test can wait for, and a
// UI queue that the test's own thread drains.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/core.h"
#include "gui/task.h"
#include "host/app.h"
#include "host/protect.h"
#include "host/sysproxy.h"
#include "host/testutil.h"
#include "internal/json.h"

namespace host::testing {

// A key store in memory; with keyStoreProtector it gives the real sealing of the Linux protection.
class MemoryKeys : public KeyStore {
 public:
  internal::Result<std::optional<std::string>> load() override {
    std::lock_guard lock(mu_);
    return key_;
  }
  internal::Result<> save(const std::string& k) override {
    std::lock_guard lock(mu_);
    key_ = k;
    return {};
  }

 private:
  std::mutex mu_;
  std::optional<std::string> key_;
};

inline Protector memoryProtector() { return keyStoreProtector(std::make_shared<MemoryKeys>()); }

// Background tasks on threads of their own; join waits for all of them, also those started meanwhile.
// post is a UI thread on the thread that made this: a function posted there runs at once, one posted
// from a task waits until join runs it there, so the model only ever runs on its own thread.
class Tasks {
 public:
  ~Tasks() { join(); }
  gui::GoFunc go() {
    return [this](gui::Task t) {
      std::lock_guard lock(mu_);
      threads_.emplace_back(std::move(t));
    };
  }
  gui::PostFunc post() {
    return [this](gui::Task t) {
      if (std::this_thread::get_id() == owner_) {
        t();
        return;
      }
      std::lock_guard lock(mu_);
      posted_.push_back(std::move(t));
    };
  }
  void join() {
    for (;;) {
      std::vector<std::thread> batch;
      std::deque<gui::Task> posted;
      {
        std::lock_guard lock(mu_);
        batch.swap(threads_);
      }
      for (auto& t : batch) t.join();
      {
        std::lock_guard lock(mu_);
        posted.swap(posted_);
      }
      if (batch.empty() && posted.empty()) return;
      for (auto& t : posted) t();
    }
  }

 private:
  std::mutex mu_;
  std::vector<std::thread> threads_;
  std::deque<gui::Task> posted_;
  std::thread::id owner_ = std::this_thread::get_id();
};

// The UI thread's queue: posted functions wait until the test's thread runs them.
class UiQueue {
 public:
  gui::PostFunc post() {
    return [this](gui::Task t) {
      std::lock_guard lock(mu_);
      q_.push_back(std::move(t));
      cv_.notify_all();
    };
  }
  // Runs what is queued, and what that queues, until nothing is left; how many ran.
  size_t drain() {
    size_t n = 0;
    for (; auto t = take(); n++) (*t)();
    return n;
  }
  // Runs queued functions until done() holds; false when the limit passes first.
  bool runUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(20)) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
      drain();
      if (done()) return true;
      std::unique_lock lock(mu_);
      if (!cv_.wait_until(lock, deadline, [&] { return !q_.empty(); })) return done();
    }
  }

 private:
  std::optional<gui::Task> take() {
    std::lock_guard lock(mu_);
    if (q_.empty()) return std::nullopt;
    gui::Task t = std::move(q_.front());
    q_.pop_front();
    return t;
  }
  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<gui::Task> q_;
};

// The engine's operations as a record of calls, with answers the test sets. It must outlive the app.
class FakeEngine {
 public:
  using Reply = std::function<core::RequestResult(std::string_view method, std::string_view path,
                                                  const std::string& body)>;

  internal::Error loadErr, tokenErr, deviceErr, appDataErr;  // empty: success
  Reply reply;                                   // empty: every request fails without an answer
  // The in-process proxy's calls that fail, by name ("StartProxy", "SetProxyTagAndMode", ...).
  std::map<std::string, internal::Error> proxyErr;
  core::DeviceInfo device{.DeviceName = "desk-1", .AppVersion = "1.1.26"};

  std::vector<std::string> calls() {
    std::lock_guard lock(mu_);
    return calls_;
  }
  void clear() {
    std::lock_guard lock(mu_);
    calls_.clear();
  }
  void record(std::string call) {
    std::lock_guard lock(mu_);
    calls_.push_back(std::move(call));
  }
  core::Handler handler(const std::string& which) {
    std::lock_guard lock(mu_);
    return which == "expired" ? expired_ : appData_;
  }

  Engine engine() {
    Engine e;
    auto fail = [](const internal::Error& err) -> internal::Result<> {
      if (err.Empty()) return {};
      return internal::Fail(err);
    };
    e.SetSearchDirs = [this](std::vector<std::string> dirs) {
      std::string all = "SetSearchDirs";
      for (const auto& d : dirs) all += " " + d;
      record(all);
    };
    e.SetLogFilter = [this](std::string_view v) { record("SetLogFilter " + std::string(v)); };
    e.Load = [this, fail] {
      record("Load");
      return fail(loadErr);
    };
    e.SetDebug = [this](bool on) -> internal::Result<> {
      record(on ? "SetDebug true" : "SetDebug false");
      return {};
    };
    e.SetAppDirectory = [this](std::string_view dir) -> internal::Result<> {
      record("SetAppDirectory " + std::string(dir));
      return {};
    };
    e.OnLoginExpired = [this](core::Handler h) -> internal::Result<> {
      record("OnLoginExpired");
      std::lock_guard lock(mu_);
      expired_ = std::move(h);
      return {};
    };
    e.OnAppData = [this](core::Handler h) -> internal::Result<> {
      record("OnAppData");
      std::lock_guard lock(mu_);
      appData_ = std::move(h);
      return {};
    };
    e.NewDeviceInfo = [this](std::string_view version, std::string_view pkg) {
      record("NewDeviceInfo " + std::string(version) + " " + std::string(pkg));
      core::DeviceInfo d;
      d.AppVersion = version;
      d.PackageName = pkg;
      return d;
    };
    e.SetDeviceInfo = [this, fail](const core::DeviceInfo& d) {
      record("SetDeviceInfo " + d.PackageName);
      return fail(deviceErr);
    };
    e.GetDeviceInfo = [this] {
      record("GetDeviceInfo");
      return device;
    };
    e.Startup = [this]() -> internal::Result<> {
      record("Startup");
      return {};
    };
    e.SetAccessToken = [this, fail](std::string_view token) {
      record("SetAccessToken " + std::string(token));
      return fail(tokenErr);
    };
    e.ForceGetAppData = [this, fail]() -> internal::Result<> {
      record("ForceGetAppData");
      return fail(appDataErr);
    };
    e.ProbeLatency = [this](std::string_view node) -> internal::Result<int64_t> {
      record("ProbeLatency " + std::string(node));
      return 42;
    };
    auto proxyCall = [this](std::string call) -> internal::Result<> {
      std::string name = call.substr(0, call.find(' '));
      record(std::move(call));
      std::lock_guard lock(mu_);
      if (auto it = proxyErr.find(name); it != proxyErr.end()) return internal::Fail(it->second);
      return {};
    };
    e.StartProxy = [proxyCall](std::string_view node, std::string_view mode, int32_t port) {
      return proxyCall("StartProxy " + std::string(node) + " " + std::string(mode) + " " + std::to_string(port));
    };
    e.StopProxy = [proxyCall] { return proxyCall("StopProxy"); };
    e.SetProxyTagAndMode = [proxyCall](std::string_view node, std::string_view mode) {
      return proxyCall("SetProxyTagAndMode " + std::string(node) + " " + std::string(mode));
    };
    e.SetProxyAllowIPv6 = [proxyCall](bool allow) {
      return proxyCall(std::string("SetProxyAllowIPv6 ") + (allow ? "true" : "false"));
    };
    e.SetRules = [proxyCall](const core::Rules& r) {
      auto join = [](const std::vector<std::string>& l) {
        std::string out;
        for (const auto& x : l) out += (out.empty() ? "" : ",") + x;
        return out;
      };
      return proxyCall("SetRules " + join(r.DirectDomains) + "|" + join(r.ProxyDomains) + "|" + join(r.DirectIPs) +
                       "|" + join(r.ProxyIPs));
    };
    e.Path = [this]() -> internal::Result<std::string> {
      record("Path");
      return std::string("/fake/engine/libvornapp.so");
    };
    e.Request = [this](std::string_view method, std::string_view path, const core::Body& body) {
      std::string text;
      if (const auto* s = std::get_if<std::string>(&body)) text = *s;
      if (const auto* v = std::get_if<internal::json::Value>(&body)) text = internal::json::Write(*v);
      record("Request " + std::string(method) + " " + std::string(path) + (text.empty() ? "" : " " + text));
      if (!reply) return core::RequestResult{std::nullopt, internal::Error("engine: no answer")};
      return reply(method, path, text);
    };
    return e;
  }

 private:
  std::mutex mu_;
  std::vector<std::string> calls_;
  core::Handler expired_, appData_;
};

// System proxy settings in memory, shaped like the Windows values, with writes that can be made to fail.
class MemoryProxySettings : public ProxySettings {
 public:
  ProxyValues values;
  bool failSet = false;  // setOurs writes the server, then fails

  internal::Result<ProxyValues> read() override {
    std::lock_guard lock(mu_);
    return values;
  }
  internal::Result<> setOurs(int port) override {
    std::lock_guard lock(mu_);
    values.Server = ourServer(port);
    if (failSet) return internal::Fail("write enable refused");
    values.Override = std::string(kBypassList);
    values.AutoConfigURL.clear();
    values.Enable = 1;
    return {};
  }
  internal::Result<> put(const ProxyValues& v) override {
    std::lock_guard lock(mu_);
    values = v;
    return {};
  }
  ProxyValues now() {
    std::lock_guard lock(mu_);
    return values;
  }
  void set(const ProxyValues& v) {
    std::lock_guard lock(mu_);
    values = v;
  }

 private:
  std::mutex mu_;
};

// The options of a program start in a test: its environment, data protection and tasks, no crash log.
inline AppOptions startOptions(const FakeEnv& env, const Protector& protector, Tasks& tasks) {
  AppOptions o;
  o.env = env.env();
  o.protector = protector;
  o.openCrashLog = [](const std::string&, std::string_view) {};
  o.go = tasks.go();
  return o;
}

// The options of a program start in a chain test: those of startOptions and a short sign-out delay.
inline AppOptions chainOptions(const FakeEnv& env, const Protector& protector, Tasks& tasks) {
  AppOptions o = startOptions(env, protector, tasks);
  o.signOutDelay = std::chrono::milliseconds(100);
  return o;
}

// A reply of the account service: the status and the body.
inline core::RequestResult answer(int64_t status, std::string body) {
  core::Response r;
  r.StatusCode = status;
  r.Body = std::move(body);
  return core::RequestResult{std::move(r), {}};
}

// The calls of which the name (the first word) is one of names, in order.
inline std::vector<std::string> only(const std::vector<std::string>& calls, std::initializer_list<std::string> names) {
  std::vector<std::string> out;
  for (const auto& c : calls) {
    std::string name = c.substr(0, c.find(' '));
    for (const auto& n : names)
      if (name == n) out.push_back(c);
  }
  return out;
}

// A host on a private data folder with the recording engine, the real sealing under a key in memory,
// and the host's background tasks on threads the test waits for (join).
class HostTest : public ::testing::Test {
 protected:
  HostTest() { env.vars["XDG_CONFIG_HOME"] = tmp / "config"; }
  ~HostTest() override {
    if (app) app->setModel(nullptr);
    tasks.join();
  }

  std::shared_ptr<App> makeApp(std::chrono::milliseconds signOutDelay = std::chrono::milliseconds(0)) {
    AppOptions o = startOptions(env, protector, tasks);
    o.engine = fake.engine();
    o.signOutDelay = signOutDelay;
    o.proxySettings = proxy;
    auto made = newApp(o);
    EXPECT_TRUE(made) << (made ? "" : made.error().Text());
    if (!made) return nullptr;
    isolateHelper(**made);
    return *made;
  }

  // The helper as a test sees it: a socket and an executable in the test's folder, no installer.
  void isolateHelper(App& a) {
    std::string sock = helperSocket();
    a.hooks.callHelper = [sock](std::chrono::milliseconds limit, const tunnel::HelperRequest& req) {
      return tunnel::CallAt(sock, limit, req);
    };
    std::string exe = helperExe();
    a.hooks.helperExe = [exe] { return exe; };
    a.hooks.installHelper = [](const std::string&, const std::string&) -> internal::Result<> {
      return internal::Fail("no installer in tests");
    };
    a.hooks.startHelperService = []() -> internal::Result<> { return internal::Fail("no service manager in tests"); };
    a.hooks.uninstallHelper = []() -> internal::Result<> { return internal::Fail("no installer in tests"); };
  }
  std::string helperSocket() const { return tmp / "h.sock"; }
  std::string helperExe() const { return tmp / "helper-exe"; }

  // A model on the app whose tasks run at once on the caller's thread and whose posted functions run
  // on the test's thread: at once from there, after tasks.join from the host's tasks.
  std::shared_ptr<gui::Model> attachModel() {
    std::shared_ptr<gui::Model> m = gui::NewModel(app);
    m->Go = [](gui::Task t) { t(); };
    m->Post = tasks.post();
    app->setModel(m);
    return m;
  }

  std::string prefsFile() const { return tmp / "config/vornapp/prefs.json"; }
  // The file's object; null when it does not exist or does not parse.
  internal::json::Value prefsJson() const {
    auto v = internal::json::Parse(readFile(prefsFile()));
    return v ? *v : internal::json::Value();
  }

  TempDir tmp;
  FakeEnv env;
  FakeEngine fake;
  Protector protector = memoryProtector();
  std::shared_ptr<MemoryProxySettings> proxy = std::make_shared<MemoryProxySettings>();
  Tasks tasks;
  std::shared_ptr<App> app;
};

}  // namespace host::testing
