/*
 * Lets model tests run without a network, a service or a real UI loop. A fake call typically adds
 * a line of text to a Calls list, then returns what a replaceable std::function member yields, so
 * a test scripts the answer first and checks the recorded line afterwards. Harness wires a Model
 * to these fakes: its tasks run inline, while their results wait in a PostQueue until the test
 * drains it. The recorders and the queue lock themselves, but the scripts and plain fields do not,
 * so they should be set before other threads use the fake.
 */
#pragma once
// Recording fakes of Backend and Shop for the model tests, and a Post that queues, so that a test
// decides when results land on the "UI thread" (the test's own thread).
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "account/shop.h"
#include "gui/records.h"
#include "gui/model/model.h"

namespace gui::testing {

using internal::Error;
using internal::Fail;
// The default argument makes Result<> an outcome without a value, for which returning {} means
// success.
template <typename T = void>
using Result = internal::Result<T>;

// Posted functions wait here until the test runs them.
class PostQueue {
 public:
  // The returned function keeps a bare pointer to this queue, so the queue must outlive whatever
  // holds that function.
  PostFunc func() {
    return [this](Task t) {
      std::lock_guard lock(mu_);
      q_.push_back(std::move(t));
      cv_.notify_all();
    };
  }
  // Runs what is queued now, and what those functions queue, until the queue is empty.
  size_t drain() {
    // Example: one queued function that posts a second gives 2. A function that posts itself again
    // each time would keep this loop from ending.
    size_t n = 0;
    // take() has released the mutex by the time the function runs; otherwise a function that posts
    // another would deadlock on mu_.
    while (auto t = take()) {
      (*t)();
      n++;
    }
    return n;
  }
  // Runs only the first queued function; false when there is none.
  bool runOne() {
    // What the function posts stays queued, so a test can look at the model between two results.
    auto t = take();
    if (t) (*t)();
    return bool(t);
  }
  size_t size() {
    std::lock_guard lock(mu_);
    return q_.size();
  }
  // Waits (bounded) until at least n functions are queued.
  bool waitFor(size_t n, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    // Counts what is queued now, not what was ever posted: functions already drained do not help
    // to reach n. The result is false if the limit passes first. It is meant for tasks on other
    // threads, since nothing is run here.
    std::unique_lock lock(mu_);
    return cv_.wait_for(lock, limit, [&] { return q_.size() >= n; });
  }

 private:
  // Removes the oldest function under the lock and hands it over to be run outside it, which keeps
  // results in the order they were posted.
  std::optional<Task> take() {
    std::lock_guard lock(mu_);
    if (q_.empty()) return std::nullopt;
    Task t = std::move(q_.front());
    q_.pop_front();
    return t;
  }
  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<Task> q_;
};

// A latch the fakes can block on until a test opens it.
class Gate {
 public:
  // The gate stays open: there is no way to close it, so later calls to wait() return at once.
  void open() {
    std::lock_guard lock(mu_);
    open_ = true;
    cv_.notify_all();
  }
  void wait() {
    std::unique_lock lock(mu_);
    // Bounded, so a test that forgets to open the gate goes on after 10 s instead of hanging; the
    // caller is not told which of the two happened.
    cv_.wait_for(lock, std::chrono::seconds(10), [&] { return open_; });
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  bool open_ = false;
};

// Every call is recorded by name (with its main argument); results come from the scripted members.
class Calls {
 public:
  void add(std::string c) {
    std::lock_guard lock(mu_);
    calls_.push_back(std::move(c));
  }
  // Returns a copy made under the lock, so a test can walk through it while other threads go on
  // recording.
  std::vector<std::string> all() {
    std::lock_guard lock(mu_);
    return calls_;
  }
  // Matches at the start of a line only: "Connect" does not count "Disconnect", but "Order" counts
  // "Orders 1 20" as well as "Order 7". Add the space, as in "Order ", to keep such names apart.
  // An empty prefix counts every line.
  int count(const std::string& prefix) {
    std::lock_guard lock(mu_);
    int n = 0;
    for (const auto& c : calls_) n += c.rfind(prefix, 0) == 0;
    return n;
  }
  // Lets a test forget the calls of its setup, so that later counts cover just the step under
  // test.
  void clear() {
    std::lock_guard lock(mu_);
    calls_.clear();
  }

 private:
  std::mutex mu_;
  std::vector<std::string> calls_;
};

// The std::unexpected converts to a Result of whatever value type the caller returns, so one
// helper serves the fakes' different calls.
inline std::unexpected<Error> notScripted(const std::string& op) { return Fail("fake: " + op + " not scripted"); }

// The lower-case members are the scripts, and the capitalised overrides record the call before
// asking them. The recorder's lock is free again when a script runs, so a script may read calls or
// block on a Gate.
class FakeShop : public account::Shop {
 public:
  Calls calls;
  // The plain lists default to success with nothing in them, so a model that loads them needs no
  // scripting.
  std::function<Result<std::vector<account::Announcement>>()> announcements = [] {
    return std::vector<account::Announcement>{};
  };
  std::function<Result<account::ServiceList>()> services = [] { return account::ServiceList{}; };
  std::function<Result<std::vector<account::MyService>>()> myServices = [] {
    return std::vector<account::MyService>{};
  };
  std::function<Result<std::vector<account::Device>>()> devices = [] { return std::vector<account::Device>{}; };
  std::function<Result<std::vector<account::Plan>>()> plans = [] { return std::vector<account::Plan>{}; };
  std::function<Result<std::vector<account::Category>>()> categories = [] {
    return std::vector<account::Category>{};
  };
  std::function<Result<std::vector<account::PaymentMethod>>()> paymentMethods = [] {
    return std::vector<account::PaymentMethod>{};
  };
  std::function<Result<account::Balance>()> balance = [] { return account::Balance{}; };
  // The script sees only the page; the page size can be checked in the recorded line, such as
  // "Orders 2 20".
  std::function<Result<account::OrderPage>(int64_t page)> orders = [](int64_t) { return account::OrderPage{}; };
  // The return type is spelled out because a lambda's type cannot be deduced from return {}.
  std::function<Result<>(uint64_t)> revokeDevice = [](uint64_t) -> Result<> { return {}; };
  std::function<Result<>()> revokeOthers = []() -> Result<> { return {}; };

  // From here on the defaults fail, so a test that reaches one of these calls unprepared gets an
  // error naming it, such as "fake: Affiliate not scripted", rather than an empty value that looks
  // real.
  std::function<Result<account::Affiliate>()> affiliate = [] { return notScripted("Affiliate"); };
  std::function<Result<std::string>()> inviteBase = [] { return notScripted("InviteBase"); };
  std::function<Result<std::vector<account::Withdrawal>>()> withdrawals = [] { return notScripted("Withdrawals"); };
  std::function<Result<account::Withdrawal>(const account::WithdrawalRequest&)> withdraw =
      [](const account::WithdrawalRequest&) { return notScripted("Withdraw"); };
  std::function<Result<account::Order>(std::string_view, std::string_view)> recharge =
      [](std::string_view, std::string_view) { return notScripted("Recharge"); };

  Result<account::Affiliate> Affiliate() override {
    calls.add("Affiliate");
    return affiliate();
  }
  // The id goes into the error text too: an unscripted call for 7 reads "fake: Announcement 7 not
  // scripted".
  std::function<Result<account::Announcement>(int64_t id)> announcement = [](int64_t id) -> Result<account::Announcement> {
    return notScripted("Announcement " + std::to_string(id));
  };
  Result<account::Announcement> Announcement(int64_t id) override {
    calls.add("Announcement " + std::to_string(id));
    return announcement(id);
  }
  Result<std::vector<account::Announcement>> Announcements() override {
    calls.add("Announcements");
    return announcements();
  }
  Result<account::Balance> Balance() override {
    calls.add("Balance");
    return balance();
  }
  Result<std::vector<account::Category>> Categories() override {
    calls.add("Categories");
    return categories();
  }
  std::function<Result<>(std::string_view, std::string_view)> changePassword =
      [](std::string_view, std::string_view) -> Result<> { return notScripted("ChangePassword"); };
  Result<> ChangePassword(std::string_view current, std::string_view next) override {
    // Both views are copied into strings to build the line, and the order is current before next,
    // which lets a test catch swapped arguments.
    calls.add("ChangePassword " + std::string(current) + " " + std::string(next));
    return changePassword(current, next);
  }
  // Has no script: rec() notes the name and fails, and the request is dropped. A test that needs
  // an order back has to override this method in a subclass.
  Result<account::Order> CreateOrder(const account::OrderRequest&) override { return rec<account::Order>("CreateOrder"); }
  // The value-added operations: recorded with their arguments, answered by the scripts below.
  std::function<Result<account::Order>(uint64_t, uint64_t, const account::VasItemOrderRequest&)> vasItemOrder =
      [](uint64_t, uint64_t, const account::VasItemOrderRequest&) -> Result<account::Order> {
    return notScripted("CreateVasItemOrder");
  };
  std::function<Result<account::Order>(uint64_t, const account::VasOrderRequest&)> vasOrder =
      [](uint64_t, const account::VasOrderRequest&) -> Result<account::Order> { return notScripted("CreateVasOrder"); };
  std::function<Result<std::vector<account::ValueService>>()> valueServices = [] {
    return Result<std::vector<account::ValueService>>(notScripted("ValueServices"));
  };
  std::function<Result<account::VasOffers>(uint64_t, uint64_t, std::string_view)> vasOffers =
      [](uint64_t, uint64_t, std::string_view) -> Result<account::VasOffers> { return notScripted("VasItemOffers"); };
  std::function<Result<account::VasShop>(uint64_t)> vasProducts = [](uint64_t) -> Result<account::VasShop> {
    return notScripted("VasProducts");
  };
  Result<account::Order> CreateVasItemOrder(uint64_t sid, uint64_t item, const account::VasItemOrderRequest& r) override {
    // The line holds the two ids, the action and the choice in that order. An empty Choice still
    // leaves the space before it, which an exact comparison must include.
    calls.add("CreateVasItemOrder " + std::to_string(sid) + " " + std::to_string(item) + " " + r.Action + " " + r.Choice);
    return vasItemOrder(sid, item, r);
  }
  Result<account::Order> CreateVasOrder(uint64_t sid, const account::VasOrderRequest& r) override {
    // Only the service id is recorded; to check the request's fields, a test has to look at them
    // in its vasOrder script.
    calls.add("CreateVasOrder " + std::to_string(sid));
    return vasOrder(sid, r);
  }
  // The arguments are neither recorded nor passed on, so a test can only see that the call was
  // made.
  Result<account::Order> DeviceOrder(std::string_view, const account::ServiceOrderRequest&) override {
    return rec<account::Order>("DeviceOrder");
  }
  Result<std::vector<account::Device>> Devices() override {
    calls.add("Devices");
    return devices();
  }
  Result<account::Order> EarlyResetOrder(std::string_view, const account::ServiceOrderRequest&) override {
    return rec<account::Order>("EarlyResetOrder");
  }
  Result<std::string> InviteBase() override {
    calls.add("InviteBase");
    return inviteBase();
  }
  Result<std::vector<account::MyService>> MyServices() override {
    calls.add("MyServices");
    return myServices();
  }
  std::function<Result<account::NodeStats>()> nodeStats = [] { return notScripted("NodeStats"); };
  Result<account::NodeStats> NodeStats() override {
    calls.add("NodeStats");
    return nodeStats();
  }
  std::function<Result<account::Order>(std::string_view no)> order = [](std::string_view) {
    return Result<account::Order>(notScripted("Order"));
  };
  // The line starts with "Order " and the number, so count("Order 7") also matches a call for
  // "Order 71".
  Result<account::Order> Order(std::string_view no) override {
    calls.add("Order " + std::string(no));
    return order(no);
  }
  Result<account::OrderPage> Orders(int64_t page, int64_t pageSize) override {
    calls.add("Orders " + std::to_string(page) + " " + std::to_string(pageSize));
    return orders(page);
  }
  Result<std::vector<account::PaymentMethod>> PaymentMethods() override {
    calls.add("PaymentMethods");
    return paymentMethods();
  }
  Result<std::vector<account::Plan>> Plans() override {
    calls.add("Plans");
    return plans();
  }
  Result<account::Quote> QuoteCoupon(std::string_view, std::string_view, std::string_view, std::string_view) override {
    return rec<account::Quote>("QuoteCoupon");
  }
  Result<account::Order> Recharge(std::string_view amount, std::string_view uuid) override {
    calls.add("Recharge " + std::string(amount) + " " + std::string(uuid));
    return recharge(amount, uuid);
  }
  Result<> RevokeDevice(uint64_t id) override {
    calls.add("RevokeDevice " + std::to_string(id));
    return revokeDevice(id);
  }
  Result<> RevokeOtherDevices() override {
    calls.add("RevokeOtherDevices");
    return revokeOthers();
  }
  // Fails by default, unlike the revoke calls, and the id is left out of the recorded line.
  Result<> SelectService(int64_t) override { return rec<void>("SelectService"); }
  Result<account::ServiceList> Services() override {
    calls.add("Services");
    return services();
  }
  std::function<Result<account::UnlockData>()> unlockData = [] { return notScripted("UnlockData"); };
  Result<account::UnlockData> UnlockData() override {
    calls.add("UnlockData");
    return unlockData();
  }
  Result<account::Order> UpgradeOrder(std::string_view, const account::ServiceOrderRequest&) override {
    return rec<account::Order>("UpgradeOrder");
  }
  Result<std::vector<account::ValueService>> ValueServices() override {
    calls.add("ValueServices");
    return valueServices();
  }
  Result<account::VasOffers> VasItemOffers(uint64_t sid, uint64_t item, std::string_view action) override {
    // std::string(action) is needed because a string_view cannot be added to a std::string
    // directly here.
    calls.add("VasItemOffers " + std::to_string(sid) + " " + std::to_string(item) + " " + std::string(action));
    return vasOffers(sid, item, action);
  }
  Result<account::VasShop> VasProducts(uint64_t sid) override {
    calls.add("VasProducts " + std::to_string(sid));
    return vasProducts(sid);
  }
  Result<account::Withdrawal> Withdraw(const account::WithdrawalRequest& req) override {
    // The fields are joined by single spaces without quoting, so a space inside an account name
    // looks like a separator in the line.
    calls.add("Withdraw " + req.Amount + " " + req.Method + " " + req.AccountName + " " + req.Account);
    return withdraw(req);
  }
  Result<std::vector<account::Withdrawal>> Withdrawals() override {
    calls.add("Withdrawals");
    return withdrawals();
  }

 private:
  template <typename T>
  Result<T> rec(const std::string& op) {
    calls.add(op);
    return notScripted(op);
  }
};

// The defaults mostly let a plain sign-in and connect succeed, so a test scripts just the step it
// wants to fail or delay. Calls made through the shop land in the shop's own list, so the two
// lists do not show how backend and shop calls were interleaved.
class FakeBackend : public Backend {
 public:
  Calls calls;
  // Shop() hands out this same object, so scripts changed after the model has taken it still take
  // effect.
  std::shared_ptr<FakeShop> shop = std::make_shared<FakeShop>();

  // Success holding an empty optional: the check worked and there is no update, which is different
  // from an error.
  std::function<Result<std::optional<Update>>()> checkUpdate = [] { return std::optional<Update>{}; };
  std::function<Result<>(const Service&)> chooseService = [](const Service&) -> Result<> { return {}; };
  std::function<Result<>(const std::string&, const Settings&)> connect = [](const std::string&,
                                                                            const Settings&) -> Result<> { return {}; };
  std::function<Result<>()> disconnect = []() -> Result<> { return {}; };
  // Reports true without ever calling the progress function; a test of the progress display needs
  // a script that calls it.
  std::function<Result<bool>(const Update&, const std::function<void(double)>&)> installUpdate =
      [](const Update&, const std::function<void(double)>&) -> Result<bool> { return true; };
  std::function<Result<LoginResult>(const std::string&, const std::string&)> login =
      [](const std::string&, const std::string&) -> Result<LoginResult> { return LoginResult{}; };
  std::function<Result<int64_t>(const std::string&)> probe = [](const std::string&) -> Result<int64_t> {
    return 42;
  };
  std::function<Result<>()> refresh = []() -> Result<> { return {}; };
  std::function<Result<>(const std::string&, const std::string&)> select =
      [](const std::string&, const std::string&) -> Result<> { return {}; };
  // SavedLogin() returns this as it stands. RememberLogin() only records its arguments and does
  // not change it, so a test sets it by hand.
  SavedLoginInfo saved;
  // The sign-in forms' account calls.
  std::function<Result<>(const std::string&, const std::string&)> registerAccount =
      [](const std::string&, const std::string&) -> Result<> { return {}; };
  std::function<Result<>(const std::string&)> forgotPassword = [](const std::string&) -> Result<> { return {}; };
  std::function<Result<>(const std::string&, const std::string&, const std::string&)> resetPassword =
      [](const std::string&, const std::string&, const std::string&) -> Result<> { return {}; };
  std::vector<Settings> savedSettings;  // every SaveSettings, UI thread only

  Result<std::optional<Update>> CheckUpdate() override {
    calls.add("CheckUpdate");
    return checkUpdate();
  }
  Result<> ChooseService(const Service& s) override {
    calls.add("ChooseService " + std::to_string(s.ID));
    return chooseService(s);
  }
  Result<> Connect(const std::string& node, const Settings& s) override {
    // Only the node, Kind and Mode are in the line; a test of other settings checks them in the
    // connect script.
    calls.add("Connect " + node + " " + s.Kind + " " + s.Mode);
    return connect(node, s);
  }
  void CopyText(const std::string& text) override { calls.add("CopyText " + text); }
  Result<> Disconnect() override {
    calls.add("Disconnect");
    return disconnect();
  }
  Result<> ForgotPassword(const std::string& email) override {
    calls.add("ForgotPassword " + email);
    return forgotPassword(email);
  }
  bool helperInstalled = false;
  bool HelperInstalled() override {
    calls.add("HelperInstalled");
    return helperInstalled;
  }
  Result<bool> InstallUpdate(const Update& u, std::function<void(double)> progress) override {
    calls.add("InstallUpdate " + u.Latest);
    // The script borrows progress by reference, and the parameter ends with this call, so a script
    // that reports later must copy it.
    return installUpdate(u, progress);
  }
  Result<LoginResult> Login(const std::string& email, const std::string& password) override {
    calls.add("Login " + email + " " + password);
    return login(email, password);
  }
  void Logout() override { calls.add("Logout"); }
  // Not recorded, so reading the logs leaves no line in calls.
  std::vector<std::string> Logs() override { return {}; }
  void OpenSupport(const std::string& name, const std::string& email) override {
    calls.add("OpenSupport " + name + " " + email);
  }
  void OpenURL(const std::string& address) override { calls.add("OpenURL " + address); }
  std::function<Result<std::string>()> pickRulesFile = [] { return notScripted("PickRulesFile"); };
  Result<std::string> PickRulesFile() override {
    calls.add("PickRulesFile");
    return pickRulesFile();
  }
  Result<int64_t> Probe(const std::string& node) override {
    calls.add("Probe " + node);
    return probe(node);
  }
  Result<> Refresh() override {
    calls.add("Refresh");
    return refresh();
  }
  Result<> Register(const std::string& email, const std::string& password) override {
    calls.add("Register " + email + " " + password);
    return registerAccount(email, password);
  }
  void Relaunch() override { calls.add("Relaunch"); }
  void RememberLogin(const std::string& email, const std::string& password, bool remember) override {
    // The last field is "1" or "0" for remember, after the password.
    calls.add("RememberLogin " + email + " " + password + " " + (remember ? "1" : "0"));
  }
  // Succeeds without a trace in calls and cannot be scripted.
  Result<> RemoveLegacy() override { return {}; }
  Result<> ResetPassword(const std::string& email, const std::string& code, const std::string& password) override {
    calls.add("ResetPassword " + email + " " + code + " " + password);
    return resetPassword(email, code, password);
  }
  std::function<Result<>(const Rules&, const std::string&)> saveImported = [](const Rules&, const std::string&) -> Result<> {
    return {};
  };
  Result<> SaveImported(const Rules& r, const std::string& source) override {
    // Holds the number from Count(), not the rules themselves: a count of 3 from "a.txt" gives
    // "SaveImported 3 a.txt". The rules can be compared inside the script.
    calls.add("SaveImported " + std::to_string(r.Count()) + " " + source);
    return saveImported(r, source);
  }
  std::function<Result<>(const Rules&)> saveRules = [](const Rules&) -> Result<> { return {}; };
  Result<> SaveRules(const Rules& r) override {
    calls.add("SaveRules " + std::to_string(r.Count()));
    return saveRules(r);
  }
  void SaveSettings(const Settings& s) override {
    calls.add("SaveSettings");
    // Unlike calls, this vector has no lock, so saving from a second thread would race with a test
    // that reads it.
    savedSettings.push_back(s);
  }
  SavedLoginInfo SavedLogin() override {
    calls.add("SavedLogin");
    return saved;
  }
  Result<> Select(const std::string& node, const std::string& mode) override {
    calls.add("Select " + node + " " + mode);
    return select(node, mode);
  }
  std::function<Result<>(bool)> setOpenAtLogin = [](bool) -> Result<> { return {}; };
  Result<> SetOpenAtLogin(bool on) override {
    // The std::string wrapper is needed since two character pointers cannot be added, and the
    // brackets because + binds tighter than ?:.
    calls.add(std::string("SetOpenAtLogin ") + (on ? "1" : "0"));
    return setOpenAtLogin(on);
  }
  std::shared_ptr<account::Shop> Shop() override { return shop; }
  std::function<Result<>()> uninstallHelper = []() -> Result<> { return {}; };
  Result<> UninstallHelper() override {
    calls.add("UninstallHelper");
    return uninstallHelper();
  }
  std::function<Result<std::string>(const std::string&)> unlockIcon = [](const std::string&) -> Result<std::string> {
    // The path is in the recorded line, but the error text names only the operation.
    return notScripted("UnlockIcon");
  };
  Result<std::string> UnlockIcon(const std::string& path) override {
    calls.add("UnlockIcon " + path);
    return unlockIcon(path);
  }
  std::function<Result<std::string>(const std::string&)> fetchPicture = [](const std::string&) -> Result<std::string> {
    return notScripted("FetchPicture");
  };
  Result<std::string> FetchPicture(const std::string& address) override {
    calls.add("FetchPicture " + address);
    return fetchPicture(address);
  }
  bool updateIsInstaller = false;
  // Answers from the flag without recording, so a test sets the flag before the model asks.
  bool UpdateIsInstaller() override { return updateIsInstaller; }
  std::string Version() override { return "1.0.0"; }
};

// A backend that also takes diagnostic lines.
class LoggingBackend : public FakeBackend, public LineLog {
 public:
  // Kept apart from calls, so diagnostic lines do not disturb checks on the list of backend calls.
  Calls lines;
  void Log(const std::string& text) override { lines.add(text); }
};

// A model on a fake backend whose tasks run at once on the caller's thread and whose posted results
// wait in a queue; the clock is the test's.
struct Harness {
  std::shared_ptr<FakeBackend> backend;
  PostQueue posts;
  // Declared after backend and posts, so it is destroyed before them, while the queue its Post
  // points to still exists.
  std::unique_ptr<Model> m;
  // 24 × 20000 hours is 20000 days after the epoch, a fixed start. Time stands still until a test
  // assigns a new value.
  Time clock = Time(std::chrono::hours(24 * 20000));

  // A LoggingBackend can be passed as well, but the test must keep its own pointer to read lines,
  // since the member is typed as FakeBackend.
  explicit Harness(std::shared_ptr<FakeBackend> b = std::make_shared<FakeBackend>()) : backend(std::move(b)) {
    m = NewModel(backend);
    m->Post = posts.func();
    // Runs on the caller's thread before Go returns, so a script that waits on a Gate would block
    // the test itself. Such a test must replace Go with one that starts a thread.
    m->Go = [](Task t) { t(); };
    // Reads the member at each call, so a change to clock is seen at once. Like the queue's
    // function it points into this object, which therefore has to stay in place.
    m->now = [this] { return clock; };
  }
  FakeShop& shop() { return *backend->shop; }
};

// Sets just the fields that tests of the server list vary; the rest keep their defaults. The id
// stays 0 unless given, so nodes that must differ by ID need one each.
inline Server node(std::string name, int64_t sortOrder = 0, int64_t id = 0, bool dedi = false) {
  Server s;
  s.Name = std::move(name);
  s.SortOrder = sortOrder;
  s.ID = id;
  s.Dedi = dedi;
  return s;
}

}  // namespace gui::testing
