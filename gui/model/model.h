#pragma once
// The Model: the whole state of the main window. The root view rebuilds the window from it on every
// redraw, every screen reads and changes it, and the host drives it through the entry points below.
//
// Everything here lives on the UI thread and has no locks. Slow work follows one rule: on the UI
// thread check and set the busy flag (or raise the sequence counter), copy what the task needs (values,
// the Shop, the counter, never this), start one task with Go; the task calls Backend or Shop only and
// hands a function of the model to resultPost, which runs it on the UI thread while the model lives:
// it clears the flag, drops a result whose counter has moved on, and applies it.
#include <chrono>
#include <cstdint>
#include <ctime>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "gui/records.h"
#include "gui/model/account.h"
#include "gui/model/connect.h"
#include "gui/model/dedi.h"
#include "gui/model/extra.h"
#include "gui/model/globe.h"
#include "gui/model/invite.h"
#include "gui/model/nodes.h"
#include "gui/model/notices.h"
#include "gui/model/orders.h"
#include "gui/model/pages.h"
#include "gui/model/rules.h"
#include "gui/model/settings.h"
#include "gui/model/signin.h"
#include "gui/model/store.h"
#include "gui/model/update.h"
#include "gui/model/vas.h"
#include "gui/model/wallet.h"
#include "gui/model/latency.h"
#include "gui/task.h"
#include "internal/error.h"

namespace ui {
class Context;
class Element;
}

namespace gui {


// The sub-states of the features are in their own headers (gui/model/), each with its operations.

class Model;

// A function a task hands back that changes the model: it gets the model on the UI thread.
using ModelFunc = std::function<void(Model&)>;

// A task's way back to the UI thread (Model::resultPost): a function runs there only while the model
// lives. The handle holds the model weakly, so a task that outlives the model touches nothing.
class ResultPost {
 public:
  void operator()(Task f) const;
  void operator()(ModelFunc f) const;

 private:
  friend class Model;
  PostFunc post_;
  std::weak_ptr<Model> model_;
};

// The fields Service, User and Rules keep the names of their records; inside the Model those names
// are the fields, so the Model names the types by their namespace (backend::Service).
class Model {
 public:
  Model() = default;
  Model(const Model&) = delete;
  Model& operator=(const Model&) = delete;

  std::shared_ptr<Backend> B;  // set by NewModel, never changed
  PostFunc Post;               // runs a function on the UI thread and redraws
  Phase phase = Phase::Starting;
  Page page = Page::Connect;
  signinState auth;  // the sign-in forms and the service chooser
  std::optional<backend::Service> Service;
  std::string Email;
  std::optional<backend::User> User;
  std::vector<Server> Servers;
  std::string Selected;
  std::string appErr;  // why the app data could not be loaded; shown while there is none
  std::string Kind;
  std::string Mode;
  bool AllowIPv6 = false;
  int64_t PortSetting = 0;
  std::string portText;
  bool portEdited = false;
  // The text the port field was last given by the page; the field writes typed text between frames,
  // so a difference from it is the user's edit.
  std::string portGiven;
  std::string Look;
  bool Pinned = false;
  std::string nodeTab;
  std::string nodeFilter;
  std::map<std::string, bool> nodeTags;
  std::map<std::string, bool> Favorites;
  bool favOpen = false;
  std::map<std::string, std::string> DediNames;
  dediState dedi;
  std::map<std::string, bool> tipOpen;
  std::string PortWarnOff;
  std::string NoticeOff;
  portWarnState portWarn;
  devLimitState devLimit;
  vasState vas;
  nodesState nodes;
  std::string settingsTab;
  globeView globe;
  float Zoom = 0;
  std::function<void(ConnState)> OnStateChange;
  bool ShowTray = false;
  bool AutoConnect = false;
  std::function<void()> MinimizeWindow;
  std::function<void()> CloseWindow;
  backend::Rules Rules;
  backend::Rules Imported;
  std::string ImportedFrom;
  std::string ConnKind;
  int64_t ProxyPort = 0;
  ConnState State = ConnState::Disconnected;
  Time Since{};
  connRunState conn;  // the connection's own bookkeeping beside the fields above
  double RxRate = 0, TxRate = 0;
  uint64_t RxTotal = 0, TxTotal = 0;
  std::string toast;
  Time toastUntil{};
  buyState buy;
  inviteState invite;
  ordersState orders;
  walletState wallet;
  acctState acct;
  rulesState rules;
  updateState update;
  bool settingsBusy = false;
  bool v6Warn = false;
  Time termCopied{};
  helperCheck helper;  // the cached answer of HelperInstalled
  svcState svc;
  noticeState notices;
  int64_t NoticeSeen = 0;
  extraState extra;
  std::function<Time()> now;  // the clock
  GoFunc Go;                  // starts a background task; spawn unless replaced

  // Post for a task's result: the function runs on the UI thread only while this model lives, so a
  // result that arrives after the model is gone is dropped. Tasks hand their results to this, never to
  // Post directly, and hold no pointer to the model: a function that changes it takes it as its
  // argument.
  ResultPost resultPost() const;
  // Aborts with what when called off the thread that made the model (with the toolkit's thread checks
  // on: debug builds and tests).
  void checkThread(const char* what) const;

  // ---- Host entry points (UI thread) ----

  // To the sign-in screen with a message.
  void ShowLogin(const std::string& message);
  // To the main screen with a chosen service.
  void ShowMain(const backend::Service& service, const std::string& email);
  // New app data from the engine; an absent part keeps what the model has.
  void SetAppData(std::optional<backend::User> user, std::optional<std::vector<Server>> servers);
  // The app data could not be loaded; the node column shows why until data arrives or a retry starts.
  void AppDataFailed(const internal::Error& err);
  // The poll's view of the connection; ignored while connecting or disconnecting.
  void SetTunnel(const TunnelStatus& status);
  // Connects with the remembered node when idle.
  void Resume();
  // The tray's connect/disconnect action.
  void Toggle();
  // Shows the one toast for 4 s, replacing any other.
  void Toast(const std::string& message);
  // Runs a version check (manual from the settings, automatic from the host's loop).
  void CheckUpdate(bool manual);

  // ---- Operations of the screens (UI thread) ----

  Settings settings() const;
  void login();
  void chooseService(const backend::Service& service);
  void logout();
  // Closes every dialog that belongs to the signed-in account, so that none of them shows again after
  // the next sign-in (ShowLogin calls it). A screen with a dialog of the account adds its state here.
  void closeAccountDialogs();
  void log(const std::string& text) const;
  std::optional<Server> serverByName(std::string_view name) const;
  bool hasDedi() const;
  // "重试" of the node column: asks the engine for the app data again.
  void retryAppData();
  // The toast's time left; an expired toast is emptied and gives nothing.
  std::optional<std::chrono::milliseconds> toastLeft();
  // The text a screen shows for an account error.
  static std::string sessionErr(const internal::Error& err);

  // ---- Sign-in forms (signin.cpp) ----

  // To a form: a different mode clears the passwords and the code; the message always goes.
  void setAuth(const std::string& mode);
  // The message in red.
  void authFail(const std::string& text);
  // The trimmed e-mail; nothing (and the message) when it is empty or malformed.
  std::optional<std::string> authEmail();
  // The new password: at least 8 characters and equal to its confirmation, else the message.
  bool newPassword();
  // One account call of the forms at a time: call runs on a task with the backend; an error becomes
  // the message, success runs then with the model on the UI thread. Ignored while auth.busy.
  void authCall(std::function<internal::Result<>(Backend&)> call, ModelFunc then);
  // The busy label while auth.busy, else the label.
  std::string busyLabel(std::string_view label, std::string_view busyText) const;
  // Registration, then the sign-in with the same e-mail and password.
  void registerAccount();
  // Asks for a reset code (again, from the reset form, when resend).
  void sendCode(bool resend);
  // Sets the new password with the code.
  void resetPassword();

  // Connection control.
  void toggle();
  void connect();
  void setKind(const std::string& kind);
  void toggleKind(const std::string& kind);
  void setMode(const std::string& mode);
  void choose(const std::string& name);
  void setProxyPort();
  void probe(const std::string& name);
  void probeTab();
  void probeNames(const std::vector<std::string>& names);

  // Settings page and its dialogs (settings.cpp).
  // Whether the helper service is installed: asks the backend at most once a second.
  bool helperInstalled();
  // The next helperInstalled asks the backend (after an install or an uninstall).
  void forgetHelper();
  void uninstallHelper();
  void toggleAutoConnect();
  void toggleIPv6();
  void setIPv6(bool allowed);
  // "127.0.0.1:" and the saved port (7897 when none is set).
  std::string proxyAddr() const;
  // A fresh change-password form, open.
  void openPassword();
  // Closes the form unless a change runs; the typed passwords go, done stays.
  void closePassword();
  void changePassword();
  // The port warning's "仍然连接" (silenced for today when ticked) and "开启系统代理并连接".
  void portWarnConnect();
  void portWarnProxy();

  // The rules tab and its import dialog (rules.cpp).
  // A fresh editor state from Rules (unsaved edits, errors, message and import dialog go).
  void loadRules();
  void saveRules();
  // The import dialog: opened fresh, closed unless an import is being stored.
  void openImport();
  void closeImport();
  void pickRulesFile();
  void readRulesFile(const std::string& path);
  void importRules();
  void removeImported();
  // Stores an imported set on a task; done runs on the UI thread with whether the host applied it.
  void saveImported(const backend::Rules& rules, const std::string& source, std::function<void(Model&, bool)> done);

  // Self-update.
  void installUpdate(const backend::Update& update);
  // The download page in the browser: info's address unless it is a manifest, else the website.
  void downloadUpdate();

  // Loads that the sign-in starts, and the store's entry.
  void openBuy();
  void loadBuy();
  void selectCategory(int64_t index);
  void selectPlan(const account::Plan& plan);
  std::vector<account::Plan> plansIn(int64_t index) const;
  // After a catalogue load: selectCategory(index), but an open checkout keeps its plan, cycle and
  // device while the plan is still offered, and closes otherwise.
  void keepSelection(int64_t index);
  // The checkout of a plan; a non-empty code fills the coupon input and unfolds it.
  void openCheckout(const std::string& code, const account::Plan& plan);

  // The plan checkout (store_checkout.cpp).
  planChoice currentPlan() const;
  void closeCheckout();
  // Quotes the typed code for the selection; a later request supersedes an earlier one.
  void applyCoupon();
  void placeOrder();
  // The checkout's cycle and device tiles: another device asks again for a held quote.
  void chooseCycle(const std::string& uuid);
  void chooseDevice(const std::string& uuid);

  // Payment of an order (store_pay.cpp).
  std::optional<account::PaymentMethod> paymentMethod() const;
  int64_t balanceCents() const;
  // Begins paying a created order: the browser or the QR code, then the status poll. Ends any poll
  // still running first.
  void startPayment(const account::Order& order, const std::string& label);
  // Reads the order every 3 s until it is paid, closed, refunded, the session expires or pollLimit
  // passes; nothing when no order is open or a poll runs.
  void pollOrder();
  void orderPaid();
  void closeOrder();
  // The success dialog's button: to the wallet after a recharge, else the connect page.
  void leavePaid();
  void loadNotices();
  void markNoticesSeen();
  // Announcements (notices.cpp): the rail's dot, one announcement's fetch (a later opening or a close
  // drops an earlier reply), the reading dialog's close (the whole layer when opened from the strip),
  // the layer's close, the strip's due day and buttons, the memoised reading of a body, and a
  // picture's cache entry (its one download started on first ask).
  bool noticesUnread() const;
  void showNotice(const account::Announcement& a);
  void closeNoticeOpen();
  void closeNotices();
  bool noticeStripDue() const;
  void viewStripNotice();
  void closeNoticeStrip();
  const noticeText& noticeReading(const account::Announcement& a);  // read here when no task read it
  void keepReading(const account::Announcement& a, std::shared_ptr<const noticeText> text);
  std::shared_ptr<const noticeImage> noticeImageOf(const std::string& src);
  void loadServices();

  // The account's services, devices and plan details (account.cpp). A full load is not guarded by a
  // busy flag: each call runs, and only the newest call's result is applied.
  void loadAccount();
  // Makes another service the one in use; ignored for the selected one and while a switch runs.
  void switchService(const backend::Service& service);
  // Signs one device, or every other device, out; a success reloads the account.
  void revokeDevice(const account::Device& device);
  void revokeOthers();
  // The devices page's groups: the selected service first, the other services, then the services of
  // sign-ins that the list lacks ("未选择套餐" for none).
  std::vector<devGroup> deviceGroups() const;
  // The name of the account's service with that id ("服务 #id" when it has none), "服务 id" for a
  // service not on the list, empty for 0.
  std::string serviceTitle(int64_t id) const;

  // The rail's entries into the pages and lists; each page's own screen adds its loads.
  void openNodes();
  void openOrders();
  void openWallet();
  void openDevices();
  void openInvite();
  void openNotices();
  void openSettings(const std::string& tab);
  // From a signed-out window to the sign-in form ("login"), with the page to open once signed in.
  void askLogin(Page after);
  // The support chat for the signed-in user (two empty texts while signed out).
  void openSupport();

  // The network page (nodes.cpp): the node monitor's and the unlock board's poll loops.
  void pollNodes();
  // The error view's "重试": a new loop at once.
  void retryNodes();
  // A network tab chosen ("" or "unlock"): both boards' loops end, the chosen one's starts at once.
  void netTab(const std::string& tab);
  void pollUnlock();
  void retryUnlock();
  // A service's logo, its one download started on first ask; empty until it has arrived.
  ui::Bitmap unlockIcon(const std::string& id);
  // A screenshot from the cache at most size px on its longer side, its download started when missing.
  ui::Bitmap unlockPicture(const std::string& path, int size);
  // Called on a poll task: runs check on the UI thread and waits for its answer; false when the
  // answer is no or the check was dropped (the model is gone).
  static bool stillPolling(const ResultPost& post, std::function<bool(Model&)> check);

  // The signed-in service's details and its add-ons (store_addon.cpp).
  // Loads the chosen service's details unless they are loaded, or being loaded, for it.
  void loadServiceInfo();
  // The next loadServiceInfo loads again (a paid order changed the service).
  void reloadServiceInfo();
  // The details only when they belong to the chosen service.
  std::optional<account::MyService> serviceInfo() const;
  // Opens the add-on dialog of kind ("renew", "reset", "devices", "upgrade") after its guards; a
  // refusal is a toast.
  void openExtra(const std::string& kind);
  // Closes the add-on dialog unless its order is being placed.
  void closeExtra();
  // Orders the open add-on; label is the dialog's title.
  void placeExtraOrder(const std::string& label);

  // The order history (orders.cpp): one page of 20; page 1 replaces the list, later pages append.
  void fetchOrders(int64_t page);
  // Page 1 again (the error state's retry).
  void loadOrders();

  // Invitations and the wallet (invite.cpp, wallet.cpp): one load sequence for both pages; the last
  // reply wins. The withdrawal and the recharge are guarded by wdBusy and rcBusy.
  void loadInvite();
  void submitWithdraw();
  // Opens the recharge sheet at 100 yuan; the payment methods are fetched once per account.
  void openRecharge();
  void submitRecharge();
  // The method of methods whose UUID is rcPay.
  std::optional<account::PaymentMethod> rechargeMethod() const;

  // The dedicated lines' tab (dedi.cpp): the display title, the reveal and the remarks.
  std::string dediTitle(const Server& s) const;
  // The reveal time left of a line; an expired reveal is forgotten here.
  std::chrono::nanoseconds ipLeft(const std::string& name);
  void toggleIP(const Server& s);
  void showIP();
  void editDediName(const Server& s);
  void saveDediName();
  void cancelDediName();

  // The value-added dialogs (vas.cpp): one slot, vas.
  void openVas(vasState next);
  void closeVas();
  void openDediItem(const std::string& action, const Server& s);
  void openDediBuy();
  void loadDediShop();
  void placeDediItemOrder();
  // Asks for the app data 5, 20, 50 and 110 s after a paid value-added order.
  void refreshAfterVas();
  void startVasPayment(const account::Order& order, const std::string& label);
  // An order's answer for the slot it was placed from (unless a sign-out moved seq on): the error in
  // the dialog, else a fresh slot and the payment.
  void vasOrdered(int64_t seq, const internal::Result<account::Order>& r, const std::string& label);
  // The shop dialog (dedi_cart.cpp).
  void pickDediDays(int64_t days);
  void pickDediBandwidth(const std::string& value);
  void placeDediOrder();

  // Today's local date as "YYYY-MM-DD" (clock now).
  std::string today() const;

 private:
  // Lives exactly as long as the model (a token's count aliased to the model); posted results hold
  // it weakly.
  std::shared_ptr<Model> life_{std::make_shared<const bool>(true), this};
  std::thread::id owner_ = std::this_thread::get_id();

  void setLoginForm();
  void applyConnect(int64_t seq, const Settings& snap, const internal::Result<>& r);
  // Hands the routing mode to the running connection on a task; a refusal becomes a toast.
  void sendMode(const std::string& node, const std::string& mode);
};

// A new model on the backend with the starting values: Post runs at once, Go is spawn, now is the
// wall clock, kind "proxy", mode "rule", look "sys", pinned.
std::unique_ptr<Model> NewModel(std::shared_ptr<Backend> backend);

// Local date "YYYY-MM-DD" of a point in time.
std::string localDate(Time t);
// The local calendar fields of a point in time (the C library's localtime).
std::tm localTm(Time t);

}  // namespace gui
