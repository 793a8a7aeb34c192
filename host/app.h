#pragma once
// The host object: data folder, engine data folder, crash log and preferences for the whole process,
// the account client bound to the engine, the engine's start-up sequence and callbacks, the session,
// and the screens' Backend.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <ctime>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "account/client.h"
#include "core/core.h"
#include "backend/backend.h"
#include "gui/model/model.h"
#include "gui/task.h"
#include "host/appfiles.h"
#include "host/coredir.h"
#include "host/platform.h"
#include "host/prefs.h"
#include "host/protect.h"
#include "host/sysproxy.h"
#include "host/traffic.h"
#include "host/update.h"
#include "internal/error.h"
#include "tunnel/proto.h"
#include "tunnel/stats.h"

namespace host {

// The engine operations the host calls. engineBinding() is the real binding (core); tests hand in a
// recording stand-in, since a process loads the real library only once.
struct Engine {
  using RequestFunc = std::function<core::RequestResult(std::string_view, std::string_view, const core::Body&)>;

  std::function<void(std::vector<std::string>)> SetSearchDirs;  // before the first Load only
  std::function<void(std::string_view)> SetLogFilter;            // the value of core::LogFilterVar
  std::function<internal::Result<>()> Load;
  std::function<internal::Result<>(bool)> SetDebug;
  std::function<internal::Result<>(std::string_view)> SetAppDirectory;
  std::function<internal::Result<>(core::Handler)> OnLoginExpired;
  std::function<internal::Result<>(core::Handler)> OnAppData;
  std::function<core::DeviceInfo(std::string_view version, std::string_view packageName)> NewDeviceInfo;
  std::function<internal::Result<>(const core::DeviceInfo&)> SetDeviceInfo;
  std::function<core::DeviceInfo()> GetDeviceInfo;
  std::function<internal::Result<>()> Startup;
  std::function<internal::Result<>(std::string_view)> SetAccessToken;
  std::function<internal::Result<>()> ForceGetAppData;
  std::function<internal::Result<int64_t>(std::string_view)> ProbeLatency;
  RequestFunc Request;
  // The in-process mixed proxy, the rules and the library's own path (connection control).
  std::function<internal::Result<>(std::string_view node, std::string_view mode, int32_t port)> StartProxy;
  std::function<internal::Result<>()> StopProxy;
  std::function<internal::Result<>(std::string_view node, std::string_view mode)> SetProxyTagAndMode;
  std::function<internal::Result<>(bool)> SetProxyAllowIPv6;
  std::function<internal::Result<>(const core::Rules&)> SetRules;
  std::function<internal::Result<std::string>()> Path;
};
Engine engineBinding();

// The account client's transport over the engine: a result with a response becomes that response
// (its transport error in Response::Error), a result without one becomes its error.
internal::Result<account::Response> accountResponse(core::RequestResult result);
account::SendFunc sendVia(Engine::RequestFunc request);

class SupportWindow;

// Calls into the parts that come with the connection, system-proxy, self-update and window code.
// Each may stay empty; set them before startup runs.
struct Hooks {
  std::function<std::string()> resourcesDir;  // the framework's "resources" folder; "" when none
  std::function<void()> restoreSystemProxy;   // a system proxy left behind by an earlier run
  std::function<void()> startUpdateLoop;      // the update check now and every 6 hours
  std::function<bool()> startedAtLogin;       // asked with no lock held; empty: not at login
  std::function<void()> stopLocal;            // the in-process proxy and the system proxy, at quit
  // One exchange with the helper; tunnel::Call unless replaced.
  std::function<tunnel::CallResult(std::chrono::milliseconds, const tunnel::HelperRequest&)> callHelper;

  // ---- settings, rules and desktop pass-throughs (settings.cpp); the window code sets them ----
  std::function<void(std::string_view source)> setThemeSource;  // "dark", "light" or "system"; UI thread
  std::function<void(bool on)> setTray;                          // create or remove the tray; UI thread
  // The open-file dialog for a rule file: the chosen path, "" when cancelled. Any thread but the UI
  // thread: it waits there for the dialog.
  std::function<internal::Result<std::string>()> pickRulesFile;
  std::function<void(const std::string& address)> openURL;  // a checked http(s) address; UI thread
  std::function<void(const std::string& text)> copyText;    // plain text to the clipboard; UI thread

  // The helper's installation (connection control); the real ones unless replaced.
  std::function<std::string()> helperExe;  // tunnel::HelperExe: installed when it exists
  std::function<internal::Result<>(const std::string& exe, const std::string& lib)> installHelper;
  std::function<internal::Result<>()> startHelperService;
  std::function<internal::Result<>()> uninstallHelper;
  // The statistics row of a network interface, for the status poll; tunnel::ifRow unless replaced.
  std::function<tunnel::IfRow(const std::string&)> ifRow;

  // ---- self-update (update_app.cpp) ----
  // Quits and starts the program again once the single-instance lock is released; UI thread.
  std::function<void()> relaunch;
  // Quits so that a started installer can replace the program; UI thread.
  std::function<void()> quit;
  // Opens a downloaded installer (the shell's "open" in its own folder); the platform's unless replaced.
  std::function<internal::Result<>(const std::string& path)> openInstaller;
  // The installer's signer check; platformSignerCheck unless replaced.
  SignerCheck signerCheck;

  // ---- the support window (app.cpp) ----
  // Its saved place, and saving it as it closes (called on the window's reader thread).
  std::function<std::optional<std::pair<int, int>>()> supportPlace;
  std::function<void(int x, int y)> saveSupportPlace;
};

// What newApp takes from the world; every field has the real one as its default, tests replace them.
struct AppOptions {
  Env env;                             // empty: the process environment
  std::optional<Protector> protector;  // empty: the user's data protection
  std::optional<User> user;            // empty: the process's own user (for ownCoreDir)
  // Opens the crash log (path, label); empty: internal::crashlog::Open. Its result is ignored.
  std::function<void(const std::string& path, std::string_view label)> openCrashLog;
  std::optional<Engine> engine;  // empty: the engine binding
  std::shared_ptr<ProxySettings> proxySettings;  // empty: systemProxySettings()
  gui::GoFunc go;                // starts the host's background tasks; empty: gui::spawn
  // How long after a sign-out the engine keeps its token at least (other requests may still use it).
  std::chrono::milliseconds signOutDelay{3000};
  // Removes the temporary files of killed saves. Off for a look at the folder ("--where") that holds
  // no single-instance lock, while a running instance may be saving.
  bool removeTemporaries = true;
};

// The message of an expired sign-in.
inline constexpr const char* kExpiredText = "此设备已下线或登录已失效，请重新登录";

// The host object. Made by newApp and held in a shared_ptr for the life of the process (tasks and
// callbacks hold it); its folders and preferences are AppFiles'.
class App final : public AppFiles,
                  public backend::Backend,
                  public backend::LineLog,
                  public std::enable_shared_from_this<App> {
 public:
  App(std::string dataDir, Protector protector, Engine engine = engineBinding(), gui::GoFunc go = {},
      std::chrono::milliseconds signOutDelay = std::chrono::milliseconds(3000),
      std::shared_ptr<ProxySettings> proxySettings = nullptr);

  Hooks hooks;

  // The account client, bound to the engine's Request; the same one for the whole process.
  const std::shared_ptr<account::Client> shop;

  // The screens' model, which post reaches. Set it on the UI thread once its Post is set; nullptr
  // detaches it again.
  void setModel(std::shared_ptr<gui::Model> model);
  // Runs f with the model on the UI thread (through the model's Post); dropped while there is no model.
  // Any thread.
  void post(std::function<void(gui::Model&)> f);

  // The engine start-up sequence; once, on a background task, after the window exists. It opens the
  // saved token (openSavedToken) where it resumes the session.
  void startup();
  // At quit: the in-process proxy stops and the helper is asked to disconnect (10 s); results ignored.
  // Once per process: later calls do nothing.
  void shutdown();

  // ---- rules, connect.cpp ----
  // The merged rule set to the running connection (in-process proxy or helper); nothing runs: no error.
  internal::Result<> applyRules();

  // ---- Backend ----
  Result<std::optional<backend::Update>> CheckUpdate() override;
  Result<> ChooseService(const backend::Service& service) override;
  Result<> Connect(const std::string& node, const backend::Settings& settings) override;
  void CopyText(const std::string& text) override;
  Result<> Disconnect() override;
  Result<> ForgotPassword(const std::string& email) override;
  bool HelperInstalled() override;
  Result<bool> InstallUpdate(const backend::Update& update, std::function<void(double)> progress) override;
  Result<backend::LoginResult> Login(const std::string& email, const std::string& password) override;
  void Logout() override;
  std::vector<std::string> Logs() override;
  void OpenSupport(const std::string& name, const std::string& email) override;
  void OpenURL(const std::string& address) override;
  Result<std::string> PickRulesFile() override;
  Result<int64_t> Probe(const std::string& node) override;
  Result<> Refresh() override;
  Result<> Register(const std::string& email, const std::string& password) override;
  void Relaunch() override;
  void RememberLogin(const std::string& email, const std::string& password, bool remember) override;
  Result<> RemoveLegacy() override;
  Result<> ResetPassword(const std::string& email, const std::string& code, const std::string& password) override;
  Result<> SaveImported(const backend::Rules& rules, const std::string& source) override;
  Result<> SaveRules(const backend::Rules& rules) override;
  void SaveSettings(const backend::Settings& settings) override;
  backend::SavedLoginInfo SavedLogin() override;
  Result<> Select(const std::string& node, const std::string& mode) override;
  Result<> SetOpenAtLogin(bool on) override;
  std::shared_ptr<account::Shop> Shop() override;
  Result<> UninstallHelper() override;
  Result<std::string> UnlockIcon(const std::string& path) override;
  Result<std::string> FetchPicture(const std::string& address) override;  // host/pictures.h
  bool UpdateIsInstaller() override;
  std::string Version() override;

  // ---- Connection control (connect.cpp) ----
  // The user's rules with the imported ones merged in; what every connection receives.
  host::Rules rules();

  // The user's system proxy while ours is set ("sysproxy.json" in the data folder).
  SystemProxy systemProxy;

  // Stops the in-process proxy (when it runs) and gives the system proxy back.
  void stopLocal();
  // With the in-process proxy running: the engine gets the rules, and its result; else nothing.
  std::optional<internal::Result<>> platformRules(const host::Rules& merged);
  // The in-process proxy's status; nullopt when it does not run.
  std::optional<tunnel::Status> platformStatus();
  // One "status" exchange with the helper (2 s).
  internal::Result<tunnel::Status> helperStatus();
  // Installs, reinstalls or starts the helper as needed; once, in the background, after the window
  // exists. Nothing is reported.
  void helperAtStart();
  // The status poll: one pass a second (a pass still running drops the next tick), until stopPoll.
  void pollTunnel();
  // One pass of the poll: the status, the system-proxy repair, the traffic, and the model's update.
  void pollOnce();
  void stopPoll();

  // ---- Self-update (update_app.cpp) ----
  // The updater's feed, key, installation folder and running version: the build's values and the
  // program's own folder unless replaced (tests point them at a feed of their own).
  UpdaterConfig updaterConfig = defaultUpdaterConfig();
  // The system and processor in the manifest's name ("update-linux-amd64.json" on Linux).
#ifdef _WIN32
  std::string updateSystem = "windows", updateProcessor = "amd64";
#else
  std::string updateSystem = "linux", updateProcessor = "amd64";
#endif
  // The whole install's limit and the response headers' limit of the update client.
  std::chrono::milliseconds updateLimit{30 * 60 * 1000};
  std::chrono::milliseconds updateHeaderTimeout{30000};

  // ---- LineLog: diagnostic lines are not recorded ----
  void Log(const std::string& text) override;

 private:
  // The engine's callbacks (engine threads).
  void loginExpired();
  void appData(const std::string& document);
  // Asks the engine for fresh app data in the background; it arrives through appData.
  void refreshAppData();

  // ---- Connection control (connect.cpp) ----
  // The kinds "proxy" and "port" run here; nullopt for the others (after the local proxy is stopped).
  std::optional<internal::Result<>> platformConnect(const std::string& node, const std::string& kind, int port,
                                                    const backend::Settings& settings);
  // After the helper's connect: the system proxy for "both", back to the user's for the others.
  internal::Result<> afterConnect(const std::string& kind);
  bool helperReady(std::chrono::milliseconds limit);
  bool helperOutdated();
  internal::Result<std::pair<std::string, std::string>> helperPaths();
  internal::Result<> ensureHelper();
  tunnel::CallResult callHelper(std::chrono::milliseconds limit, const tunnel::HelperRequest& req);
  bool localRunning();
  // The engine's load error once start-up could not load it; then nothing here reaches the engine.
  std::optional<internal::Error> engineUnavailable();

  // The in-process proxy, under localMu_ (never held while another lock is taken or the engine or the
  // helper is called).
  struct LocalProxy {
    bool running = false;
    std::string kind, tag, mode;
    int port = 0;
    std::chrono::system_clock::time_point since{};
  };
  std::mutex localMu_;
  LocalProxy local_;
  std::mutex helperMu_;  // one ensureHelper or helperAtStart at a time, across its helper requests
  Traffic traffic_;      // under mu
  std::optional<internal::Error> loadErr_;  // under mu: the engine failed to load at start-up
  // A tunnel connect under way, and one count per finished one: the poll's system-proxy repair keeps
  // a proxy that a connect set after the poll read its status.
  std::atomic<int> connecting_{0};
  std::atomic<uint64_t> connects_{0};
  std::mutex pollMu_;
  std::condition_variable pollCv_;
  bool pollStop_ = false;  // under pollMu_

  Engine engine_;
  std::mutex supportMu_;  // guards support_
  std::shared_ptr<SupportWindow> support_;
  gui::GoFunc go_;
  std::chrono::milliseconds signOutDelay_;
  // The window's model, read from any thread. A plain lock: libstdc++'s atomic shared_ptr hides its
  // lock from ThreadSanitizer.
  std::shared_ptr<gui::Model> currentModel() const;
  mutable std::mutex modelMu_;
  std::shared_ptr<gui::Model> model_;  // under modelMu_
  bool autoConnected_ = false;  // under mu: start-up has reconnected because of auto-connect
  bool engineLoaded_ = false;   // under mu: start-up loaded the engine
  std::mutex installerMu_;
  std::string installer_;  // under installerMu_: a downloaded, verified installer
  std::atomic<bool> shutDown_{false};  // shutdown has run
};

// Builds the host object: the data folder (made 0700 on Linux), "CoreData" with its parents (0755),
// the crash log "crash.log" labelled "app " + appVersion, ownCoreDir, the preferences (the token left
// sealed for startup to open), and the account client over the engine.
internal::Result<std::shared_ptr<App>> newApp(AppOptions options = {});

// ---- Process entry, step by step (main.cpp runs them in order) ----

// args is the whole command line, the program path first. When the first argument is "helper": the
// helper service runs (its version set to appVersion); its exit code (1 with "helper: " and the error
// on standard error). Otherwise nothing.
std::optional<int> runHelperCommand(const std::vector<std::string>& args);
// args are the arguments after the program path. "install-helper" or "uninstall-helper" first: the
// elevated installer child runs with all of them; its exit code. Otherwise nothing.
std::optional<int> runPlatformCommand(const std::vector<std::string>& args);
// Whether arg is one of args, in any position.
bool hasArg(const std::vector<std::string>& args, std::string_view arg);
// A fatal start-up error as written to standard error: the local "2006/01/02 15:04:05", a blank, the
// error's text.
std::string fatalLine(const internal::Error& err, std::time_t when);

}  // namespace host
