#include "host/app.h"

#include <cstdlib>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "host/appconfig.h"
#include "host/exepath.h"
#include "host/support_window.h"
#include "host/unlockicon.h"
#include "host/pictures.h"
#include "internal/crashlog/crashlog.h"
#include "internal/format.h"
#include "tunnel/helper.h"
#include "tunnel/install.h"
#include "tunnel/paths.h"

namespace host {

namespace fs = std::filesystem;
using internal::Fail;
using internal::Result;
using internal::Sprintf;

static_assert(std::is_same_v<account::Body, core::Body>, "the account client hands its bodies to the engine");

// ---- The engine and the account transport ----

Engine engineBinding() {
  Engine e;
  e.SetSearchDirs = [](std::vector<std::string> dirs) { core::SearchDirs = std::move(dirs); };
  // The start-up task sets the filter off the UI thread, where writing the environment would race
  // with every read of it (Qt reads it all the time): newApp writes it on the UI thread first, so
  // here it is written only when it differs.
  e.SetLogFilter = [](std::string_view value) {
    const char* now = std::getenv(core::LogFilterVar);
    if (!now || value != now) setEnvVar(core::LogFilterVar, std::string(value));
  };
  e.Load = [] { return core::Load(); };
  e.SetDebug = [](bool on) { return core::SetDebug(on); };
  e.SetAppDirectory = [](std::string_view dir) { return core::SetAppDirectory(dir); };
  e.OnLoginExpired = [](core::Handler h) { return core::OnLoginExpired(std::move(h)); };
  e.OnAppData = [](core::Handler h) { return core::OnAppData(std::move(h)); };
  e.NewDeviceInfo = [](std::string_view version, std::string_view pkg) { return core::NewDeviceInfo(version, pkg); };
  e.SetDeviceInfo = [](const core::DeviceInfo& d) { return core::SetDeviceInfo(d); };
  e.GetDeviceInfo = [] { return core::GetDeviceInfo(); };
  e.Startup = [] { return core::Startup(); };
  e.SetAccessToken = [](std::string_view token) { return core::SetAccessToken(token); };
  e.ForceGetAppData = [] { return core::ForceGetAppData(); };
  e.ProbeLatency = [](std::string_view node) { return core::ProbeLatency(node); };
  e.Request = [](std::string_view method, std::string_view path, const core::Body& body) {
    return core::Request(method, path, body);
  };
  e.StartProxy = [](std::string_view node, std::string_view mode, int32_t port) {
    return core::StartProxy(node, mode, port);
  };
  e.StopProxy = [] { return core::StopProxy(); };
  e.SetProxyTagAndMode = [](std::string_view node, std::string_view mode) {
    return core::SetProxyTagAndMode(node, mode);
  };
  e.SetProxyAllowIPv6 = [](bool allow) { return core::SetProxyAllowIPv6(allow); };
  e.SetRules = [](const core::Rules& rules) { return core::SetRules(rules); };
  e.Path = [] { return core::Path(); };
  return e;
}

Result<account::Response> accountResponse(core::RequestResult result) {
  if (!result.Resp) return Fail(std::move(result.Err));  // an empty error: neither came back
  account::Response out;
  out.StatusCode = result.Resp->StatusCode;
  out.Body = std::move(result.Resp->Body);
  out.Error = std::move(result.Resp->Error);
  if (out.Error.empty() && !result.Err.Empty()) out.Error = result.Err.Text();
  for (const auto& [name, v] : result.Resp->Headers) {
    auto& values = out.Headers[name];
    if (v.IsArray()) {
      for (const auto& e : v.Items()) values.push_back(e.IsString() ? std::string(e.Text()) : internal::json::Write(e));
    } else if (v.IsString()) {
      values.emplace_back(v.Text());
    } else if (!v.IsNull()) {
      values.push_back(internal::json::Write(v));
    }
  }
  return out;
}

account::SendFunc sendVia(Engine::RequestFunc request) {
  return [request = std::move(request)](std::string_view method, std::string_view path,
                                        const account::Body& body) -> Result<account::Response> {
    if (!request) return Fail(internal::Error());
    return accountResponse(request(method, path, body));
  };
}

// ---- The host object ----

App::App(std::string dir, Protector protector, Engine engine, gui::GoFunc go, std::chrono::milliseconds signOutDelay,
         std::shared_ptr<ProxySettings> proxySettings)
    : AppFiles(std::move(dir), std::move(protector)),
      shop(std::make_shared<account::Client>(sendVia(engine.Request))),
      systemProxy(dataDir, proxySettings ? std::move(proxySettings) : systemProxySettings()),
      engine_(std::move(engine)),
      go_(go ? std::move(go) : gui::GoFunc(gui::spawn)),
      signOutDelay_(signOutDelay) {
  hooks.callHelper = [](std::chrono::milliseconds limit, const tunnel::HelperRequest& req) {
    return tunnel::Call(limit, req);
  };
  // Connection control: the system proxy, the in-process proxy and the helper's installation.
  hooks.restoreSystemProxy = [this] { systemProxy.restoreSystemProxy(); };
  hooks.stopLocal = [this] { stopLocal(); };
  hooks.helperExe = [] { return tunnel::HelperExe(); };
  hooks.installHelper = [](const std::string& exe, const std::string& lib) { return tunnel::Install(exe, lib); };
  hooks.startHelperService = [] { return tunnel::StartService(); };
  hooks.uninstallHelper = [] { return tunnel::Uninstall(); };
  hooks.ifRow = [](const std::string& name) { return tunnel::ifRow(name); };
}

namespace {

backend::Service toGui(const Service& s) {
  return backend::Service{.ID = s.ID, .Status = s.Status, .Name = s.Name, .NextDueDate = s.NextDueDate};
}

}  // namespace

void App::setModel(std::shared_ptr<gui::Model> model) {
  std::shared_ptr<gui::Model> old;
  std::lock_guard lock(modelMu_);
  old.swap(model_);
  model_ = std::move(model);
}

std::shared_ptr<gui::Model> App::currentModel() const {
  std::lock_guard lock(modelMu_);
  return model_;
}

void App::post(std::function<void(gui::Model&)> f) {
  std::shared_ptr<gui::Model> m = currentModel();
  if (!m || !m->Post) return;
  std::weak_ptr<gui::Model> weak = m;
  m->Post([weak, f = std::move(f)] {
    if (auto model = weak.lock()) f(*model);
  });
}

// ---- Start-up and quit ----

void App::startup() {
  // 1. The framework's resources folder comes first in the library search.
  if (hooks.resourcesDir) {
    std::string res = hooks.resourcesDir();
    if (!res.empty()) {
      fs::path r = fsPath(res);
      engine_.SetSearchDirs({res, pathText(r / "darwin-arm64"), pathText(r / "darwin-amd64"),
                             pathText(r / "windows-amd64")});
    }
  }
  // 2, 3. A silent engine, loaded once.
  engine_.SetLogFilter("off");
  if (auto loaded = engine_.Load(); !loaded) {
    {
      std::lock_guard lock(mu);
      loadErr_ = loaded.error();  // the connection control's engine calls fail with it from here
    }
    std::string message = "无法加载核心库：" + loaded.error().Text();
    post([message](gui::Model& m) { m.ShowLogin(message); });
    return;
  }
  {
    std::lock_guard lock(mu);
    engineLoaded_ = true;
  }
  // 4, 5. Its folder and the two callbacks; the callbacks do nothing once the host is gone.
  (void)engine_.SetDebug(false);
  (void)engine_.SetAppDirectory(coreDir);
  std::weak_ptr<App> self = weak_from_this();
  (void)engine_.OnLoginExpired([self](const std::string&) {
    if (auto app = self.lock()) app->loginExpired();
  });
  (void)engine_.OnAppData([self](const std::string& document) {
    if (auto app = self.lock()) app->appData(document);
  });
  // 6, 7. The device record, then the engine's own start.
  (void)engine_.SetDeviceInfo(engine_.NewDeviceInfo(appVersion(), appConfig().Identifier));
  (void)engine_.Startup();
  // 8, 9.
  if (hooks.restoreSystemProxy) hooks.restoreSystemProxy();
  if (hooks.startUpdateLoop) hooks.startUpdateLoop();

  // 10, 11. The saved session, if there is a whole one. newApp left the token sealed: opening it may
  // wait for the keyring, which the window's first frame does not.
  openSavedToken();
  std::string token, email;
  std::optional<Service> service;
  bool autoConnect;
  {
    std::lock_guard lock(mu);
    token = prefs.AppToken;
    service = prefs.Service;
    email = prefs.Email;
    autoConnect = prefs.AutoConnect;
  }
  if (token.empty() || !service) {
    (void)engine_.SetAccessToken("");
    post([](gui::Model& m) { m.ShowLogin(""); });
    return;
  }
  // 12-15. The engine gets the token; a reconnect when the last run asked for one, or once per process
  // for a start at login with auto-connect.
  (void)engine_.SetAccessToken(token);
  bool atLogin = autoConnect && hooks.startedAtLogin && hooks.startedAtLogin();
  bool resume;
  {
    std::lock_guard lock(mu);
    resume = prefs.ResumeConnection;
    prefs.ResumeConnection = false;
    if (autoConnect && atLogin && !autoConnected_) {
      autoConnected_ = true;
      resume = true;
    }
  }
  if (resume) (void)savePrefs();
  // 16, 17.
  backend::Service shown = toGui(*service);
  post([shown, email, resume](gui::Model& m) {
    m.ShowMain(shown, email);
    if (resume) m.Resume();
  });
  if (auto r = engine_.ForceGetAppData(); !r) post([err = r.error()](gui::Model& m) { m.AppDataFailed(err); });
}

void App::shutdown() {
  // The session's end runs it before the quit that runs it again.
  if (shutDown_.exchange(true)) return;
  // The support window closes with the client, and its place is kept.
  std::shared_ptr<SupportWindow> support;
  {
    std::lock_guard lock(supportMu_);
    support = std::move(support_);
  }
  support.reset();
  if (hooks.stopLocal) hooks.stopLocal();
  if (hooks.callHelper) {
    tunnel::HelperRequest req;
    req.Op = "disconnect";
    (void)hooks.callHelper(tunnel::limits::DisconnectAtQuit, req);
  }
}

// ---- Backend: what this part owns ----

std::string App::Version() { return appVersion(); }

void App::Log(const std::string&) {}

std::vector<std::string> App::Logs() { return {}; }

Result<> App::RemoveLegacy() { return Fail("not available on this system"); }

// ---- Backend: operations that arrive with the self-update and support parts. Until then each fails
// with one error (or, where it has no result, does nothing). ----

namespace {

[[maybe_unused]] internal::Error notYet(std::string_view op) { return internal::Error(Sprintf("%s: not available yet", op)); }

}  // namespace

void App::OpenSupport(const std::string& name, const std::string& email) {
  std::lock_guard lock(supportMu_);
  if (shutDown_) return;
  if (!support_) {
    auto exe = executablePath();
    if (!exe) return;
    SupportOptions o;
    o.exe = *exe;
    o.send = engine_.Request;
    std::weak_ptr<App> weak = weak_from_this();
    o.openURL = [weak](const std::string& address) {
      if (auto a = weak.lock()) a->post([address](gui::Model& m) { m.B->OpenURL(address); });
    };
    o.place = hooks.supportPlace;
    o.savePlace = hooks.saveSupportPlace;
    support_ = std::make_shared<SupportWindow>(std::move(o));
  }
  (void)support_->open(supportURL(name, email));
}
Result<std::string> App::UnlockIcon(const std::string& path) {
  // Through the engine: it holds the account service's address and the proxy settings.
  return unlockIconCached(dataDir, path, [request = engine_.Request](const std::string& p) -> Result<iconReply> {
    if (!request) return Fail("icon: no engine");
    auto r = accountResponse(request("GET", p, core::Body{}));
    if (!r) return Fail(r.error());
    if (r->StatusCode == 0) return Fail(r->Error.empty() ? std::string("icon: no answer") : r->Error);
    return iconReply{r->StatusCode, headerValue(r->Headers, "Content-Type"), std::move(r->Body)};
  });
}

Result<std::string> App::FetchPicture(const std::string& address) { return fetchPicture(address); }

// ---- Construction and the process entry ----

Result<std::shared_ptr<App>> newApp(AppOptions options) {
  // The engine stays silent; set here on the UI thread, before any task runs (see SetLogFilter).
  if (const char* now = std::getenv(core::LogFilterVar); !now || std::string_view(now) != "off") {
    setEnvVar(core::LogFilterVar, "off");
  }
  Env env = options.env ? options.env : systemEnv();
  auto roaming = roamingDir(env);
  if (!roaming) return Fail(roaming.error());
  std::string dataDir = pathText(fsPath(*roaming) / "vornapp");
  // The data folder holds the session token and the crash log: the user's alone.
  if (auto made = makeDirs(dataDir, 0700); !made) return Fail(made.error());

  auto app = std::make_shared<App>(dataDir, options.protector ? *options.protector : systemProtector(),
                                   options.engine ? std::move(*options.engine) : engineBinding(),
                                   std::move(options.go), options.signOutDelay, std::move(options.proxySettings));
  if (auto made = makeDirs(app->coreDir, 0755); !made) return Fail(made.error());

  std::string crashLog = app->crashLogPath();
  std::string label = "app " + appVersion();
  if (options.openCrashLog)
    options.openCrashLog(crashLog, label);
  else
    (void)internal::crashlog::Open(crashLog, label);
  // makeDirs and the crash log leave what exists as it is: an older client's folder, one made by hand
  // at 0755, the log's own 0644.
  app->tightenModes();

  if (options.user)
    (void)ownCoreDir(app->coreDir, *options.user);
  else
    (void)ownCoreDir(app->coreDir);

  if (options.removeTemporaries) app->removeStaleTemporaries();
  app->loadPrefs(false);  // startup opens the token
  return app;
}

std::optional<int> runHelperCommand(const std::vector<std::string>& args) {
  if (args.size() < 2 || args[1] != "helper") return std::nullopt;
  tunnel::HelperVersion = appVersion();
  if (auto r = tunnel::RunHelper(); !r) {
    std::fprintf(stderr, "helper: %s\n", r.error().Text().c_str());
    return 1;
  }
  return 0;
}

std::optional<int> runPlatformCommand(const std::vector<std::string>& args) {
  if (args.empty() || (args[0] != "install-helper" && args[0] != "uninstall-helper")) return std::nullopt;
  return tunnel::RunElevated(args);
}

bool hasArg(const std::vector<std::string>& args, std::string_view arg) {
  for (const auto& a : args)
    if (a == arg) return true;
  return false;
}

std::string fatalLine(const internal::Error& err, std::time_t when) {
  std::tm tm{};
#ifdef _WIN32
  localtime_s(&tm, &when);
#else
  localtime_r(&when, &tm);
#endif
  return Sprintf("%04d/%02d/%02d %02d:%02d:%02d %s", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour,
                 tm.tm_min, tm.tm_sec, err.Text());
}

}  // namespace host
