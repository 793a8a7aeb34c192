// Gallery views of the root view: the real Model::View over a backend that answers nothing, with the
// model set up for each phase.
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "gui/gallery/gallery.h"
#include "gui/model/dedi.h"
#include "gui/model/model.h"
#include "gui/shell/view.h"

namespace gui::gallery {
namespace {

// A backend for pictures: the view only asks for the version; everything else does nothing.
class Still : public Backend {
 public:
  // Success holding an empty optional, so an update check run against this backend ends without an
  // update and without an error. The update dialogs get their data from RootView, which fills
  // m->update itself.
  Result<std::optional<Update>> CheckUpdate() override { return std::optional<Update>{}; }
  Result<> ChooseService(const Service&) override { return {}; }
  Result<> Connect(const std::string&, const Settings&) override { return {}; }
  void CopyText(const std::string&) override {}
  Result<> Disconnect() override { return {}; }
  Result<> ForgotPassword(const std::string&) override { return {}; }
  bool HelperInstalled() override { return false; }
  Result<bool> InstallUpdate(const Update&, std::function<void(double)>) override { return false; }
  Result<LoginResult> Login(const std::string&, const std::string&) override { return LoginResult{}; }
  void Logout() override {}
  std::vector<std::string> Logs() override { return {}; }
  void OpenSupport(const std::string&, const std::string&) override {}
  void OpenURL(const std::string&) override {}
  Result<std::string> PickRulesFile() override { return std::string(); }
  Result<int64_t> Probe(const std::string&) override { return int64_t(0); }
  Result<> Refresh() override { return {}; }
  Result<> Register(const std::string&, const std::string&) override { return {}; }
  void Relaunch() override {}
  void RememberLogin(const std::string&, const std::string&, bool) override {}
  Result<> RemoveLegacy() override { return {}; }
  Result<> ResetPassword(const std::string&, const std::string&, const std::string&) override { return {}; }
  Result<> SaveImported(const Rules&, const std::string&) override { return {}; }
  Result<> SaveRules(const Rules&) override { return {}; }
  void SaveSettings(const Settings&) override {}
  SavedLoginInfo SavedLogin() override { return {}; }
  Result<> Select(const std::string&, const std::string&) override { return {}; }
  Result<> SetOpenAtLogin(bool) override { return {}; }
  // There is no shop behind these pictures. The order, wallet, buy and device views work because
  // their model functions write sample data straight into the model's fields and mark it loaded.
  std::shared_ptr<account::Shop> Shop() override { return nullptr; }
  Result<> UninstallHelper() override { return {}; }
  Result<std::string> UnlockIcon(const std::string&) override { return std::string(); }
  bool UpdateIsInstaller() override { return false; }
  // The sample devices carry the same version string, and the update samples offer 2.5.0, which is
  // higher. Change the three together, or the update pictures stop making sense.
  std::string Version() override { return "2.4.1"; }
};

// Builds a service from the four fields the samples need; the rest keep their defaults. The name
// may be empty, as in the second service of the settings view.
Service service(int64_t id, std::string name, std::string status, std::string due) {
  Service s;
  s.ID = id;
  s.Name = std::move(name);
  s.Status = std::move(status);
  s.NextDueDate = std::move(due);
  return s;
}

// The signed-in service's details: 标准版 with 3 devices, 78 days left on the still clock.
account::MyService sampleDetails() {
  // The ID matches the service that model() signs in with, and PlanUUID "std" matches the 标准版 plan
  // from buyModel, which addonModel edits for its dialogs.
  account::MyService d;
  d.ID = 1024;
  d.UUID = "svc-1024";
  d.PlanName = "标准版";
  d.PlanUUID = "std";
  d.BandwidthMbps = 300;
  d.DeviceLimit = 3;
  d.ResetMonthly = 1;
  // Traffic is in bytes: a shift by 30 turns 12 into 12 GiB. The LL suffix is needed because 12 <<
  // 30 does not fit a 32-bit int.
  d.TrafficUsed = 12LL << 30;
  d.TrafficTotal = 200LL << 30;
  d.EarlyReset = 1;
  d.EarlyResetPrice = 8;
  // The same instant as the still clock in model(). The two must stay equal, since the expiry and
  // reset times below are offsets from it and the remaining days are counted from the model's
  // clock.
  Time start = Time(std::chrono::milliseconds(1767225600000));
  // 24 * 78 - 5 is 1867 hours, or 77 days and 19 hours, so 78 days counts the started day as a
  // whole one. The cast is explicit because going to microseconds from a finer clock can lose
  // precision.
  d.ExpiredAt = std::chrono::time_point_cast<std::chrono::microseconds>(start + std::chrono::hours(24 * 78 - 5));
  d.NextResetAt = std::chrono::time_point_cast<std::chrono::microseconds>(start + std::chrono::hours(24 * 18 + 8));
  return d;
}

// A model in the given phase; the clock stands still so a toast stays.
std::shared_ptr<Model> model(Phase phase) {
  // Shared start of the views past sign-in. Callers add their page's data to the returned model;
  // the sign-in forms use signIn instead, because they need a backend with a saved login.
  std::shared_ptr<Model> m = NewModel(std::make_shared<Still>());
  Time t = Time(std::chrono::milliseconds(1767225600000));
  // The lambda holds its own copy of t, so it stays valid after this function returns. Sample
  // times are built as offsets from m->now(), which keeps ages and countdowns the same on each
  // frame.
  m->now = [t] { return t; };
  m->Look = "sys";
  m->phase = phase;
  m->auth.mode = "login";
  // Empty callbacks stand in for the window's own, so pressing the minimize or close button in a
  // gallery view does nothing.
  m->MinimizeWindow = [] {};
  m->CloseWindow = [] {};
  // The account data belongs to the signed-in phase. The splash, signed-out and service-choice
  // views get a model without e-mail, service or details.
  if (phase == Phase::Main) {
    m->Email = "lin.chen@example.com";
    m->Service = service(1024, "旗舰版", "Active", "2027-03-18");
    account::Announcement a;
    a.ID = 7;
    m->notices.list.push_back(a);
    // The details go in together with the ID they were loaded for. m->Service must be set before
    // this point, because the next line reads the ID through it.
    m->svc.info = sampleDetails();
    m->svc.forID = m->Service->ID;  // loaded: the pictures start no load
    // Storing the still clock's own date marks the strip as dismissed for that day. noticesModel
    // clears this field again to bring the strip back.
    m->NoticeOff = localDate(t);  // the strip has views of its own
  }
  return m;
}

// ---- Node column views ----

struct nodeSample {
  const char* name;
  const char* iso;
  std::vector<std::string> tags;
  // A default latency stands for a node without a measurement: homeModel compares with latency{}
  // and leaves such a row out of the latency map.
  latency lat;
};

// The table is built on the first call and shared by reference afterwards. Its order matters:
// homeModel(4) takes the first four rows, and the selected node is the fourth, so moving rows
// changes what the smaller views show.
const std::vector<nodeSample>& nodeSamples() {
  static const std::vector<nodeSample> rows = {
      {"香港 01 · IEPL", "HK", {"IEPL", "流媒体"}, {.ms = 38}},
      {"香港 02", "HK", {"IEPL"}, {.ms = 45}},
      {"台湾 01 · 原生", "TW", {"原生 IP"}, {.ms = 72}},
      {"日本 东京 01", "JP", {"流媒体"}, {.ms = 86}},
      {"日本 大阪 02", "JP", {}, {.ms = 124, .probing = true}},
      {"新加坡 01", "SG", {"IEPL"}, {.ms = 132}},
      {"韩国 首尔 01", "KR", {}, {.failed = true}},
      {"美国 洛杉矶 01", "US", {"流媒体", "原生 IP"}, {.ms = 168}},
      {"美国 纽约 02", "US", {}, {.ms = 214}},
      {"英国 伦敦 01", "GB", {}, {.ms = 236}},
      {"德国 法兰克福 01", "DE", {}, {}},
      {"澳大利亚 悉尼 01", "AU", {}, {.probing = true}},
  };
  return rows;
}

// A signed-in home page with count nodes of several countries (the dozen samples, numbered after the
// first round), latencies of every kind and a few favourites.
std::shared_ptr<Model> homeModel(int count) {
  // With count 0 the loop does not run and the page has no nodes, which is what the
  // "home-nodes-error" view starts from.
  auto m = model(Phase::Main);
  m->User = User{.Used = 12LL << 30, .Total = 200LL << 30};
  const auto& rows = nodeSamples();
  for (int i = 0; i < count; i++) {
    // The index wraps around the twelve samples, so a count above 12 starts again at the first
    // row. The division is done in size_t to match rows.size().
    const nodeSample& r = rows[size_t(i) % rows.size()];
    Server s;
    s.ID = i + 1;
    s.SortOrder = i + 1;
    s.Name = r.name;
    // Repeated rows get the number of their round: i = 12 gives 12 / 12 + 1 = 2, so the first
    // sample returns with " #2", and i = 25 gives the second sample with " #3". This keeps names
    // unique.
    if (i >= int(rows.size())) s.Name += " #" + std::to_string(i / rows.size() + 1);
    s.ISO = r.iso;
    s.Tags = r.tags;
    m->Servers.push_back(s);
    // Latencies are keyed by the finished name, so this has to follow the numbering above;
    // otherwise the second round would write over the entries of the first.
    if (r.lat != latency{}) m->conn.latencies[s.Name] = r.lat;
  }
  // Nodes are chosen by their exact name. This one is the fourth sample, so it is in the list from
  // a count of 4 upwards.
  m->Selected = "日本 东京 01";
  // The keys must match sample names to the letter. The last entry is stored as false, so the map
  // holds a name that is present but switched off. With fewer than 12 nodes some of these names
  // have no node in the list.
  m->Favorites = {{"香港 01 · IEPL", true}, {"日本 东京 01", true}, {"美国 洛杉矶 01", true}, {"英国 伦敦 01", false}};
  return m;
}

// ---- End of node column views ----

// ---- Connection card views ----

// The home page in a connection state, on the node column's sample nodes. Connected: an hour and a
// half in, with traffic, most of the plan used and a second service to switch to.
std::shared_ptr<Model> cardModel(ConnState state) {
  // All twelve samples are used so that the card stands beside a full node list. Only the
  // connected state gets times, rates and totals; the other states keep the model's defaults for
  // them.
  auto m = homeModel(12);
  m->State = state;
  if (state == ConnState::Connecting) {
    m->Kind = "both";
  }
  if (state == ConnState::Connected) {
    // 5025 seconds are 1 hour, 23 minutes and 45 seconds. Since the clock stands still, the shown
    // duration does not advance.
    m->Since = m->now() - std::chrono::seconds(5025);
    // The kind of the running connection is set equal to the chosen kind, so the picture shows a
    // connection that matches the current setting.
    m->ConnKind = m->Kind;
    m->RxRate = 2.4e6;
    m->TxRate = 310e3;
    // Totals are in bytes: 1843 << 20 is 1843 MiB, about 1.8 GiB, and 212 << 20 is 212 MiB.
    m->RxTotal = 1843ULL << 20;
    m->TxTotal = 212ULL << 20;
    // Replaces the 12 GiB set by homeModel. 148 of 200 GiB is 74 % of the plan.
    m->User = User{.Used = 148LL << 30, .Total = 200LL << 30};
    // The first entry repeats ID 1024 of the signed-in service; the second is the one to switch
    // to.
    m->acct.services = {service(1024, "旗舰版", "Active", "2027-03-18"),
                        service(1025, "标准版", "Active", "2026-09-02")};
  }
  return m;
}

// ---- End of connection card views ----

// ---- Order history ----

// The first page of 45 orders: every status, plans and add-ons, coupons and balance deductions.
std::shared_ptr<Model> ordersModel() {
  auto m = model(Phase::Main);
  m->page = Page::Orders;
  struct sample {
    const char* plan;
    const char* cycle;
    int64_t days;
    const char* unit;
    const char* amount;
    const char* pay;
    const char* status;
  };
  // Amounts are decimal strings. Rows without a cycle name still differ in their length: the
  // one-time purchases have 0 days and no unit, while the device add-on runs for 30 days.
  const sample rows[] = {
      {"标准版", "年付", 12, "month", "238.00", "支付宝", "paid"},
      {"专线 Pro", "月付", 1, "month", "45.50", "微信支付", "pending"},
      {"流量重置", "", 0, "", "15.00", "余额", "paid"},
      {"标准版", "季付", 3, "month", "68.00", "USDT", "closed"},
      {"增加设备", "", 30, "day", "6.60", "支付宝", "refunded"},
      {"轻享版", "月付", 1, "month", "0.00", "余额", "failed"},
      {"余额充值", "", 0, "", "100.00", "支付宝", "paid"},
  };
  account::Time first = std::chrono::time_point_cast<std::chrono::microseconds>(m->now() - std::chrono::hours(3));
  for (int i = 0; i < 20; i++) {
    // The 7 is the number of rows in the table above and has to change with it. The 20 orders
    // repeat the rows, so orders 0, 7 and 14 are the same purchase with other numbers and times.
    const sample& r = rows[i % 7];
    account::OrderHistory o;
    // Order numbers fall as the orders get older: i = 0 uses 145 and 3000, i = 19 uses 126 and
    // 3133. Both parts keep their width over the 20 rows, so the numbers all have the same length.
    o.OutTradeNo = "VN2026010" + std::to_string(100 + 45 - i) + "0815" + std::to_string(3000 + i * 7);
    o.PlanName = r.plan;
    o.CycleName = r.cycle;
    o.CycleDays = r.days;
    o.CycleUnit = r.unit;
    o.Amount = r.amount;
    o.FeeAmount = i % 3 == 1 ? "0.60" : "0.00";
    o.PaymentName = r.pay;
    o.Status = r.status;
    // Steps of 29 hours move both the day and the time of day from row to row. The last order is
    // 19 * 29 = 551 hours, almost 23 days, older than the first.
    o.CreatedAt = first - std::chrono::hours(29 * i);
    // A payment time is set just where money was received, refunded orders included. Pending,
    // closed and failed orders leave the field unset.
    if (o.Status == "paid" || o.Status == "refunded") o.PaidAt = o.CreatedAt + std::chrono::minutes(2);
    // Coupons fall on every fourth order and balance deductions on every fifth. Within 20 rows the
    // two meet at i = 0 alone, so the first order has both, and that is the one "orders-detail"
    // opens.
    if (i % 4 == 0) {
      o.DiscountAmount = "20.00";
      o.CouponCode = "NEW2025";
    }
    if (i % 5 == 0) o.BalanceAmount = "12.40";
    m->orders.list.push_back(o);
  }
  m->orders.loaded = true;
  // The total is larger than the 20 loaded rows, which leaves 25 orders for further pages.
  m->orders.total = 45;
  m->orders.page = 1;
  return m;
}

// ---- End of order history ----

// ---- Invitations and wallet ----

// A loaded account with rewards, balance movements of each kind and withdrawals of each status.
std::shared_ptr<Model> walletModel(Page page) {
  // The invitation page and the wallet page share this data; the parameter decides just which of
  // them is shown. Dialogs and tabs are opened afterwards by RootView.
  auto m = model(Phase::Main);
  m->page = page;
  auto& st = m->invite;
  st.loaded = true;
  account::Affiliate a;
  a.InviteCode = "LINCHEN8";
  a.Clicks = 1286;
  a.Signups = 161;
  // In per cent, and consistent with the counts above: 161 sign-ups out of 1286 clicks are about
  // 12.5 %.
  a.ConversionRate = 12.5;
  const char* const users[] = {"wang***@qq.com", "li***@gmail.com", "zhao***@163.com"};
  const char* const plans[] = {"旗舰版 · 年付", "标准版 · 季付", "轻享版 · 月付"};
  const char* const orders[] = {"398.00", "88.00", "25.00"};
  // A tenth of the order amount in the same position, for example 39.80 on 398.00. The four arrays
  // are read with one index, so their rows must stay aligned.
  const char* const rewards[] = {"39.80", "8.80", "2.50"};
  for (int i = 0; i < 3; i++) {
    account::Reward r;
    r.UserEmail = users[i];
    r.PlanName = plans[i];
    r.OrderAmount = orders[i];
    r.RewardAmount = rewards[i];
    // The day is put together as "2" and one digit: 28, 25 and 22 for i = 0, 1 and 2. A fourth
    // reward would make that digit negative and break the timestamp. The hour runs from 02 to 04
    // in the same way.
    r.CreatedAt = "2025-12-2" + std::to_string(8 - i * 3) + "T0" + std::to_string(2 + i) + ":15:00Z";
    a.Rewards.push_back(r);
  }
  st.aff = a;
  st.link = "https://vorn.app/aff.php?aff=LINCHEN8";
  account::Balance b;
  b.Balance = "236.40";
  b.WithdrawMinAmount = "100.00";
  struct move {
    const char *amount, *after, *kind, *remark;
  };
  // Newest first, and the balances add up from the bottom: 139.40 - 6.60 = 132.80, then + 8.80 =
  // 141.60, and so on to 236.40, which is the account's balance above. A changed amount means
  // recomputing the balances of the rows above it.
  const move moves[] = {{"39.80", "236.40", "affiliate", ""}, {"-45.00", "196.60", "payment", ""},
                        {"100.00", "241.60", "recharge", ""},  {"-100.00", "141.60", "withdraw", ""},
                        {"100.00", "241.60", "withdraw_void", ""}, {"8.80", "141.60", "admin", "  活动补发奖励 "},
                        {"-6.60", "132.80", "payment", ""},    {"6.60", "139.40", "payment_void", ""}};
  for (size_t i = 0; i < std::size(moves); i++) {
    account::BalanceEntry e;
    e.Amount = moves[i].amount;
    e.Balance = moves[i].after;
    e.Kind = moves[i].kind;
    e.Remark = moves[i].remark;
    // Days go down from 28 to 14 in steps of two while the hour goes up from 10 to 17. The hour
    // takes a single digit from i, so the table can hold at most ten moves in this form.
    e.CreatedAt = "2025-12-" + std::to_string(28 - i * 2) + "T1" + std::to_string(i) + ":30:00Z";
    b.Entries.push_back(e);
  }
  st.balance = b;
  const char* const statuses[] = {"pending", "paying", "processed", "returned"};
  for (int i = 0; i < 4; i++) {
    account::Withdrawal w;
    // Odd and even rows alternate between two withdrawal methods. Amount, method and account
    // switch on the same test so that the account fits its method.
    w.Amount = i % 2 ? "150.00" : "100.00";
    w.Method = i % 2 ? "usdt_trc20" : "alipay";
    w.Account = i % 2 ? "TR7NHqjeKQxGTCi8q8ZY4pL8otSzgjLj6t" : "lin***@example.com";
    w.Status = statuses[i];
    w.CreatedAt = "2025-12-" + std::to_string(26 - i * 5) + "T09:0" + std::to_string(i) + ":00Z";
    st.withdrawals.push_back(w);
  }
  struct method {
    const char *uuid, *name, *type;
    double fee;
  };
  // One method for each form of fee: a percentage, a fixed amount, and none, which has an empty
  // type and the value 0.
  for (const method& x : {method{"pm-ali", "支付宝", "percent", 0.6}, method{"pm-wx", "微信支付", "fixed", 1},
                          method{"pm-usdt", "USDT (TRC20)", "", 0}}) {
    account::PaymentMethod pm;
    pm.UUID = x.uuid;
    pm.Name = x.name;
    pm.FeeType = x.type;
    pm.FeeValue = x.fee;
    m->wallet.methods.push_back(pm);
  }
  // Must be the UUID of one of the methods added above, since the choice is stored by UUID.
  m->wallet.rcPay = "pm-ali";
  return m;
}

// ---- End of invitations and wallet ----

// ---- Buy page ----

account::Plan samplePlan(std::string uuid, std::string name, std::string category, double traffic, int64_t devices,
                         std::vector<std::pair<int64_t, double>> cycles, std::string description) {
  // Each cycle is a pair of months and price. The cycle's UUID is made from the plan's, so "std"
  // with 3 months becomes "std-3", a name that payModel and addonModel use to choose the cycle.
  account::Plan p;
  p.UUID = std::move(uuid);
  p.Name = std::move(name);
  p.Category = std::move(category);
  p.TrafficGB = traffic;
  p.ResetMonthly = 1;
  p.DeviceLimit = devices;
  p.Description = std::move(description);
  // Indexed by the number of months from 0 to 12, with names at 1, 3, 6 and 12 and empty strings
  // elsewhere.
  const char* names[] = {"", "月付", "", "季付", "", "", "半年付", "", "", "", "", "", "年付"};
  for (const auto& [months, price] : cycles) {
    account::Cycle c;
    c.UUID = p.UUID + "-" + std::to_string(months);
    // The test keeps the index inside the 13 names: 24 months would get an empty name. The number
    // of months must not be negative.
    c.Name = months <= 12 ? names[months] : "";
    c.Months = months;
    c.Price = price;
    c.Visible = 1;
    p.Cycles.push_back(c);
  }
  // The plan gets a single device option equal to its own limit, with no price set. addonModel
  // replaces it where a plan is to sell more.
  account::DeviceOption d;
  d.UUID = p.UUID + "-d";
  d.Devices = devices;
  p.Devices = {d};
  return p;
}

// Three categories; the first has no introduction of its own, so its plans' features stand in.
std::shared_ptr<Model> buyModel() {
  // Also the catalogue behind the checkout, the add-on dialogs and the dedicated-line dialogs,
  // which start from this model or copy its buy state. A change here shows in those pictures too.
  auto m = model(Phase::Main);
  m->page = Page::Buy;
  const std::string guard = "<div><svg></svg><b>3 天无理由退款</b></div>";
  const std::string stats = "<div><b>200G</b><span>月流量</span></div><div><b>5</b><span>台设备</span></div>";
  // Builds one feature line of a plan's HTML description. A strong feature is wrapped in b, a
  // plain one in span, and the closing tag follows the same flag.
  auto feat = [](const char* text, bool strong) {
    return std::string("<p><span>✓</span>") + (strong ? "<b>" : "<span>") + text + (strong ? "</b>" : "</span>") +
           "</p>";
  };
  // Order and UUIDs are relied on elsewhere: payModel takes 标准版 by position as plans[1], which is
  // its place both in the full list and inside the first category, and addonModel looks up "std"
  // and "pro".
  m->buy.plans = {
      samplePlan("lite", "轻享版", "入门：轻量套餐", 100, 3, {{1, 15}, {3, 42}, {12, 150}},
                 guard + "<div><b>100G</b><span>月流量</span></div><div><b>3</b><span>台设备</span></div>" +
                     feat("全部地区节点", true) + feat("流媒体解锁", false) + feat("工单客服", false)),
      samplePlan("std", "标准版", "入门：轻量套餐", 200, 5, {{1, 25}, {3, 68}, {12, 238}},
                 guard + stats + feat("全部地区节点", true) + feat("IEPL 专线", true) + feat("流媒体解锁", false) +
                     "<div><p>限时优惠</p><p><span>新用户立减 20 元</span><strong>NEW2026</strong></p></div>"),
      samplePlan("plus", "进阶版", "入门：轻量套餐", 500, 8, {{3, 99.9}, {12, 358}},
                 guard + "<div><b>500G</b><span>月流量</span></div><div><b>8</b><span>台设备</span></div>" +
                     feat("IEPL 专线", true) + feat("游戏加速", false) + feat("优先客服", false)),
      samplePlan("pro", "专线 Pro", "旗舰", 1000, 10, {{1, 45.5}, {12, 468}}, guard + feat("独享带宽", true)),
      samplePlan("team", "团队版", "团队", 0, 30, {{1, 188}}, feat("统一账单", true)),
  };
  // A copy of the whole catalogue. addonModel later changes the plans in this copy and leaves
  // buy.plans as it is.
  m->buy.all = m->buy.plans;
  // These strings repeat the category of the plans above exactly. They are filled in before
  // selectCategory is called, which takes a position in this list.
  m->buy.categories = {"入门：轻量套餐", "旗舰", "团队"};
  m->buy.loaded = true;
  m->selectCategory(0);
  auto method = [](std::string uuid, std::string name, std::string type, double fee) {
    account::PaymentMethod p;
    p.UUID = std::move(uuid);
    p.Name = std::move(name);
    p.FeeType = std::move(type);
    p.FeeValue = fee;
    return p;
  };
  m->buy.methods = {method("alipay", "支付宝", "percent", 0.6), method("wechat", "微信支付", "percent", 1),
                    method("usdt", "USDT", "fixed", 1)};
  // The UUID of a method from the list above.
  m->buy.payment = "alipay";
  m->buy.balance = "12.40";
  return m;
}

// The checkout of 标准版 with its coupon applied, or the pay and paid dialogs after it.
std::shared_ptr<Model> payModel(const std::string& name) {
  // The checkout is set up first for all the payment views. "buy-checkout" stops there, while the
  // others close it and put an order in its place, so the label, coupon and balance agree between
  // the pictures.
  auto m = buyModel();
  m->openCheckout("NEW2026", m->buy.plans[1]);
  m->buy.cycle = "std-3";
  // Code, price, discount and result: 68.00 - 13.60 = 54.40, which is 20 % off the price of the
  // "std-3" cycle. The code is the one passed to openCheckout and stored again in quotedCode, so
  // the quote belongs to the entered coupon.
  m->buy.quote = account::Quote{"NEW2026", "68.00", "13.60", "54.40"};
  m->buy.quotedCode = "NEW2026";
  m->buy.useBalance = true;
  if (name == "buy-checkout") return m;
  m->buy.checkout = false;
  account::Order o;
  o.OutTradeNo = "VN202601010815300042";
  o.PlanName = "标准版";
  o.CycleName = "季付";
  // The quoted 54.40 less 12.40 from the balance is 42.00, and the fee of 0.26 makes 42.26. Keep
  // the five amounts in step when one of them changes.
  o.PayAmount = "42.26";
  o.BalanceAmount = "12.40";
  o.DiscountAmount = "13.60";
  o.FeeAmount = "0.26";
  o.PaymentName = "微信支付";
  o.Status = "pending";
  o.PayURL = "http://127.0.0.1:18080/pay/VN202601010815300042";
  // The QR code is what separates "pay-qr" from "pay-browser", which has the payment address
  // alone.
  if (name == "pay-qr") o.QRCode = o.PayURL;
  m->buy.order = o;
  m->buy.orderLabel = "标准版 · 季付";
  // After payment there is no open order: it is dropped and its label moves to buy.done.
  if (name == "pay-paid") {
    m->buy.order.reset();
    m->buy.done = "标准版 · 季付";
  }
  return m;
}

// An add-on dialog over the home page on the buy page's catalogue: 标准版 sells 5 and unlimited
// devices besides its 3 and upgrades to 专线 Pro (45.5 a month) and, with 3 months left, to 团队版.
std::shared_ptr<Model> addonModel(const std::string& kind) {
  auto m = buyModel();
  m->page = Page::Connect;
  // Takes the expiry from the same sample details that model() stored for the service, so the
  // plan's remaining time is the same in both places. The value is copied out before the temporary
  // details go away.
  m->User = User{.Used = 12LL << 30, .Total = 200LL << 30, .HasExpiry = true, .ExpiredAt = *sampleDetails().ExpiredAt};
  for (auto& p : m->buy.all) {
    if (p.UUID != "std") continue;
    // The plan came with one option, which is copied three times and then adjusted. The first copy
    // keeps its UUID and gets no price; its count goes from the catalogue's 5 to 3, the device
    // limit in the sample details.
    p.Devices = {p.Devices[0], p.Devices[0], p.Devices[0]};
    p.Devices[0].Devices = 3;
    p.Devices[1].UUID = "std-d5";
    p.Devices[1].Devices = 5;
    p.Devices[1].Price = 6;
    p.Devices[1].SortOrder = 1;
    p.Devices[2].UUID = "std-du";
    // 0 means without a limit here. Its sort order puts it after the option for 5 devices.
    p.Devices[2].Devices = 0;
    p.Devices[2].Price = 15;
    p.Devices[2].SortOrder = 2;
    // Pairs of a target plan's UUID and a number of months. Both UUIDs must exist in the catalogue
    // from buyModel.
    p.UpgradeTargets = {{"pro", 0}, {"team", 3}};
    p.BandwidthMbps = 300;
  }
  for (auto& p : m->buy.all) {
    // Brings the upgrade target down from 10 included devices to 3, the number the current plan
    // has.
    if (p.UUID == "pro") p.Devices[0].Devices = 3;
  }
  // Called once the catalogue is complete, so the dialog opens on the changed plans. The cycle of
  // a renewal is chosen after that, on the opened dialog.
  m->openExtra(kind);
  if (kind == "renew") m->extra.cycle = "std-3";
  return m;
}

// ---- End of buy page ----
// ---- Devices page views ----

account::Device device(uint64_t id, std::string name, std::string platform, std::string version, std::string arch,
                       std::string active, std::string created, int64_t service, bool current = false) {
  // The version and the two times are plain strings and may be empty. current defaults to false
  // because one device in a list is the one in use.
  account::Device d;
  d.ID = id;
  d.DeviceName = std::move(name);
  d.Platform = std::move(platform);
  d.OSVersion = std::move(version);
  d.OSArch = std::move(arch);
  d.AppVersion = "2.4.1";
  d.LastActiveAt = std::move(active);
  d.CreatedAt = std::move(created);
  d.ServiceID = service;
  d.Current = current;
  return d;
}

// The devices page with two groups: the service in use full at its limit of 3, the other without a
// limit; the message of a sign-out that just went through.
std::shared_ptr<Model> devicesModel() {
  // The devices carry the ID of their service, and the limits are kept apart in acct.my. Three
  // devices belong to 1024 and two to 1025, so the first group is exactly full.
  auto m = model(Phase::Main);
  m->page = Page::Devices;
  m->acct.loaded = true;
  m->acct.services = {service(1024, "旗舰版", "Active", "2027-03-18"), service(1025, "标准版", "Active", "2026-09-02")};
  m->acct.selected = 1024;
  // Pairs of service ID and device limit, where 0 means no limit. The IDs must match those in
  // acct.services and in the devices below.
  for (auto [id, limit] : {std::pair<int64_t, int64_t>{1024, 3}, {1025, 0}}) {
    account::MyService s;
    s.ID = id;
    s.DeviceLimit = limit;
    m->acct.my.push_back(s);
  }
  m->acct.myOK = true;
  // RootView takes the third entry for its revoke dialog, and that one is not the current device.
  // The last two rows lack a version or a name, which covers how missing values are shown.
  m->acct.devices = {
      device(11, "LIN-DESKTOP", "windows", "11", "amd64", "2025-12-31T23:59:40Z", "2025-10-02T09:15:00Z", 1024, true),
      device(12, "iPhone 15 Pro", "ios", "17.5", "arm64", "2025-12-31T23:52:00Z", "2025-08-19T20:03:00Z", 1024),
      device(13, "Lin 的 MacBook Air", "darwin", "14.5", "arm64", "2025-12-31T21:10:00Z", "2025-06-01T12:00:00Z", 1024),
      device(14, "家里的笔记本", "linux", "", "x86_64", "2025-12-28T08:00:00Z", "2025-03-11T18:40:00Z", 1025),
      device(15, "", "android", "14", "arm64", "2025-11-02T10:00:00Z", "2025-02-01T07:30:00Z", 1025),
  };
  m->acct.devMsg = "iPad Air 已下线";
  return m;
}

// ---- End of devices page views ----

// ---- Dedicated lines views ----

// The home page on the "dedi" tab: three lines, one with a remark, one revealed, one chosen.
std::shared_ptr<Model> dediModel() {
  // The four ordinary nodes take positions 0 to 3, so the first dedicated line is Servers[4].
  // vasItemModel reads it by that position; changing the 4 here means changing it there.
  auto m = homeModel(4);
  m->nodeTab = "dedi";
  // The three lines share one item and one service ID. The service ID 3 is also the sid in the
  // shop and in the renewal dialog.
  auto lineOf = [](std::string name, std::string iso, std::string city, std::string product, int64_t mbps,
                   Time expires) {
    Server s;
    s.Name = std::move(name);
    s.ISO = std::move(iso);
    s.City = std::move(city);
    s.Product = std::move(product);
    s.Dedi = true;
    s.Bandwidth = mbps;
    s.ItemID = 501;
    s.ServiceID = 3;
    s.ExpiresAt = expires;
    return s;
  };
  Time now = m->now();
  m->Servers.push_back(lineOf("203.0.113.24", "JP", "东京", "日本 东京 原生 IP", 100, now + std::chrono::hours(24 * 26)));
  m->Servers.push_back(lineOf("198.51.100.77", "US", "洛杉矶", "", 1000, now + std::chrono::hours(24 * 3)));
  // The sparse case: no city, no product, no bandwidth and a default time in place of an expiry.
  m->Servers.push_back(lineOf("192.0.2.45", "HK", "", "", 0, Time{}));
  m->DediNames["203.0.113.24"] = "家里的流媒体";
  // The value is the time until which the address stays revealed, 87 seconds ahead. With the clock
  // standing still the countdown remains at 87. Remarks, reveals and latencies are all keyed by
  // the line's name.
  m->dedi.shown["198.51.100.77"] = now + std::chrono::seconds(87);
  m->conn.latencies["203.0.113.24"] = latency{.ms = 48};
  m->conn.latencies["198.51.100.77"] = latency{.ms = 162};
  m->Selected = "203.0.113.24";
  return m;
}

// The shop with a cart of two cities over the dedicated tab.
std::shared_ptr<Model> dediShopModel() {
  // The plan list, payment methods and balance come from a second model made by buyModel. Just its
  // buy state is copied, so the page and the dedicated lines of this model are kept.
  auto m = dediModel();
  auto pay = buyModel();
  m->buy = pay->buy;
  m->page = Page::Connect;
  auto product = [](std::string sku, std::string city, std::string cc, std::string attr, std::string tags, int64_t days,
                    int64_t price, bool available, std::optional<int64_t> stock) {
    account::VasProduct p;
    p.SKU = std::move(sku);
    p.Attrs = {{"city", std::move(city)}, {"ip_attr", std::move(attr)}, {"tags", std::move(tags)}};
    p.CountryCode = std::move(cc);
    p.DurationDays = days;
    p.PriceCents = price;
    p.Available = available;
    p.MaxQuantity = 5;
    p.Stock = stock;
    return p;
  };
  account::VasShop shop;
  // The products are listed once for each duration. Prices are in cents and grow with k: the first
  // costs 4500, or 45.00, for 30 days and 13500 for 90. Stock is absent for products that give no
  // count, while 0 goes with an unavailable one.
  for (int64_t days : {30, 90}) {
    int64_t k = days == 30 ? 1 : 3;
    shop.Products.push_back(product("tyo", "东京", "JP", "原生 IP", "Netflix,ChatGPT，TikTok", days, 4500 * k, true, 12));
    shop.Products.push_back(product("osa", "大阪", "JP", "原生 IP", "ChatGPT", days, 4200 * k, true, 4));
    shop.Products.push_back(product("fuk", "福冈", "JP", "原生 IP", "", days, 3900 * k, false, 0));
    shop.Products.push_back(product("kyo", "京都", "JP", "广播 IP", "TikTok", days, 3600 * k, true, std::nullopt));
    shop.Products.push_back(product("hkg", "香港", "HK", "原生 IP", "Netflix,Disney+", days, 6800 * k, true, 7));
    shop.Products.push_back(product("lax", "洛杉矶", "US", "广播 IP", "ChatGPT", days, 3200 * k, true, std::nullopt));
  }
  shop.Options["bandwidth"] = {{"50", "50 Mbps", "", 0}, {"100", "100 Mbps", "", 1000}, {"200", "200 Mbps", "", 2500}};
  vasState v;
  v.kind = "buy";
  v.sid = 3;
  v.shop = shop;
  // The state moves into the model before the cart starts, because the calls below work on m->vas.
  // Later changes to the local v would not be seen.
  m->vas = v;
  startDediCart(m->vas);
  m->pickDediBandwidth("100");
  // Cart lines are addressed by the city's name as written in the products. The quantities 2 and 1
  // stay below the maximum of 5 and the stocks of 12 and 4.
  setDediQty(m->vas, "东京", 2);
  setDediQty(m->vas, "大阪", 1);
  m->buy.useBalance = true;
  return m;
}

// The renewal or upgrade dialog of the Tokyo line with its offers loaded.
std::shared_ptr<Model> vasItemModel(const std::string& kind) {
  // The kind is "renew" or the upgrade; whatever is not "renew" takes the upgrade branch.
  auto m = dediModel();
  auto pay = buyModel();
  m->buy = pay->buy;
  m->page = Page::Connect;
  vasState v;
  v.kind = kind;
  v.sid = 3;
  // The first dedicated line, behind the four ordinary nodes of dediModel.
  v.item = m->Servers[4];
  account::VasOffers o;
  if (kind == "renew") {
    o.Hint = "续费从当前到期时间顺延。";
    // Prices follow from 45.00 for 30 days: three times that is 135.00, less 5 % makes 128.25, and
    // six times is 270.00, less 10 % makes 243.00. The chosen key below must be one of these.
    o.Choices = {{"30d", "30 天", "", "45.00", false}, {"90d", "90 天", "", "128.25", false},
                 {"180d", "180 天", "", "243.00", false}};
    v.choice = "90d";
  } else {
    o.Hint = "升级后立即生效，到期时间不变。";
    // The first choice is flagged as the line's present 100 Mbps and costs nothing. The others
    // charge the monthly difference for the 26 days left: 15 * 26 / 30 = 13.00 and 50 * 26 / 30 =
    // 43.33.
    o.Choices = {{"100", "100 Mbps", "", "0.00", true}, {"200", "200 Mbps", "每月 +¥15", "13.00", false},
                 {"500", "500 Mbps", "每月 +¥50", "43.33", false}};
    v.choice = "200";
  }
  v.offers = o;
  m->vas = v;
  return m;
}

// ---- End of dedicated lines views ----

ui::View viewOf(std::shared_ptr<Model> m) {
  // The view shares ownership of the model through the captured pointer. The model therefore lives
  // as long as the view, and what a user changes in one frame is still there in the next.
  return [m](ui::Context& ctx) { rootView(*m, ctx); };
}

// ---- Sign-in forms ----

// A backend that remembers a sign-in, for the prefilled form.
class SavedBackend : public Still {
 public:
  // The saved login is the one difference from the still backend. The other calls are inherited
  // and keep answering at once.
  SavedLoginInfo SavedLogin() override { return {"lin.chen@example.com", "secret-pass", true}; }
};

// The signed-out window on the form, its prefill done through ShowLogin.
std::shared_ptr<Model> signIn(const std::string& mode) {
  // Starts from a plain model rather than model(), which would bring the backend without a saved
  // login. The clock is not replaced here.
  std::shared_ptr<Model> m = NewModel(std::make_shared<SavedBackend>());
  // Tasks run on the spot, so a request started by a form has finished when the call returns.
  // signInView depends on this, and it has to be set before ShowLogin or another call can start a
  // task.
  m->Go = [](Task t) { t(); };
  m->Look = "sys";
  m->MinimizeWindow = [] {};
  m->CloseWindow = [] {};
  m->ShowLogin("");
  // The switch to another form comes after the prefill, so the saved e-mail is put in first. For
  // "login" the form is already the right one.
  if (mode != "login") m->setAuth(mode);
  return m;
}

// Returns an empty function for a name it does not know, as RootView does.
ui::View signInView(const std::string& name) {
  if (name == "signin-login") return viewOf(signIn("login"));
  if (name == "signin-register") {
    auto m = signIn("register");
    m->auth.password = "hunter22";
    return viewOf(m);
  }
  if (name == "signin-forgot") return viewOf(signIn("forgot1"));
  if (name == "signin-reset") {
    auto m = signIn("forgot1");
    m->sendCode(false);  // the backend answers at once: the reset form with its green message
    m->auth.code = "2468";
    return viewOf(m);
  }
  if (name == "signin-invalid") {
    auto m = signIn("register");
    m->auth.email = "lin.chen@example";
    m->auth.password = "short";
    // The picture shows what the model's own submit does with an incomplete address and a
    // five-letter password; no message is written here.
    m->registerAccount();
    return viewOf(m);
  }
  if (name == "signin-busy") {
    auto m = signIn("login");
    // Set by hand, because with tasks running on the spot a real request would be over before the
    // first frame.
    m->auth.busy = true;
    return viewOf(m);
  }
  return {};
}

// The settings page on each tab, connected in both kinds with the helper service installed.
ui::View settingsView(const std::string& name) {
  // The tab comes from the part of the name after "settings-". The connected state set up first is
  // then taken back for the two views that need a disconnected model.
  auto m = model(Phase::Main);
  m->page = Page::Settings;
  m->Selected = "香港 01 · IEPL";
  m->State = ConnState::Connected;
  m->ConnKind = m->Kind = "both";
  m->ProxyPort = 7897;
  m->ShowTray = true;
  m->update.ready = "2.5.0";
  m->helper = {.known = true, .installed = true, .at = m->now()};
  // "port-warn" also comes through here. It is nine characters long, just like the prefix, so the
  // result is an empty string; a name shorter than nine characters would make substr throw.
  std::string tab = name.substr(std::string_view("settings-").size());
  // The password and IPv6 dialogs belong to the "adv" tab. Other names are used as the tab
  // unchanged, and the account variants are corrected in the blocks below.
  m->settingsTab = tab == "password" || tab == "ipv6" ? "adv" : tab;
  if (tab == "account" || tab == "picker") {
    m->settingsTab = "account";
    m->acct.services = {service(1024, "旗舰版", "Active", "2027-03-18"), service(1025, "", "Active", "2026-09-02")};
    m->acct.selected = 1024;
    // Replaces the service from model() with the first of the list, so the signed-in service and
    // the selected ID 1024 are the same.
    m->Service = m->acct.services[0];
    account::MyService plan;
    plan.ID = 1024;
    plan.ExpiredAt = account::ParseTime("2027-03-18T08:00:00+08:00");
    // 1.5 GiB used of 100 GiB, in bytes.
    plan.TrafficUsed = int64_t(1610612736);
    plan.TrafficTotal = int64_t(107374182400);
    m->acct.my = {plan};
    m->acct.pwd.done = tab == "account";
    m->acct.picking = tab == "picker";
  }
  // Takes back what the signed-in start and the connection had set, so that no e-mail or service
  // is left on the signed-out tab.
  if (tab == "account-out") {
    m->phase = Phase::SignedOut;
    m->State = ConnState::Disconnected;
    m->Email.clear();
    m->Service.reset();
    m->settingsTab = "account";
  }
  if (tab == "password") {
    // Opens the dialog, fills it with two equal new passwords and submits it through the model, so
    // the picture shows whatever changePassword leaves behind.
    m->openPassword();
    m->acct.pwd.current = "old-secret";
    m->acct.pwd.next = "新密码七个字";
    m->acct.pwd.again = "新密码七个字";
    m->changePassword();
  }
  if (tab == "ipv6") m->v6Warn = true;
  // Goes back to the home page, sets a disconnected model to the "port" kind and presses the
  // switch. toggle() has to come last because the values above are the ones it acts on.
  if (name == "port-warn") {
    m->page = Page::Connect;
    m->State = ConnState::Disconnected;
    m->Kind = "port";
    m->PortSetting = 1080;
    m->toggle();
  }
  return viewOf(m);
}

// The rules tab: typed rules with errors in global mode, after a save, and the import dialog's zone
// in each state.
ui::View rulesView(const std::string& name) {
  auto m = model(Phase::Main);
  m->page = Page::Settings;
  m->settingsTab = "rules";
  m->Selected = "香港 01 · IEPL";
  m->Imported.DirectDomains = {"a.example", "b.example", "c.example"};
  m->ImportedFrom = "clash.yaml";
  // Fills the text fields from the model's rules. It comes before the typed text below, which
  // replaces the field contents. r is a reference, so a later loadRules shows through it as well.
  m->loadRules();
  rulesState& r = m->rules;
  if (name == "rules-errors") {
    m->Mode = "global";
    // A mix on purpose: a plain domain, an address in the domain field, a malformed name and a
    // full URL. The other fields go on with a prefix of 33, which IPv4 does not have, a port and a
    // range. saveRules judges them.
    r.directDomains = "example.com\n192.168.1.1\nbad_domain-.com\nhttps://Shop.Example.org/cart";
    r.directIPs = "10.0.0.0/8\n10.1.2.3/33";
    r.proxyDomains = "*.video.example\nfoo..bar\nä.example\n-x.example\ny-.example\nok.example";
    r.proxyIPs = "2001:DB8::1\n1.2.3.4:80\n1.2.3.0-1.2.3.9";
    m->saveRules();
  } else if (name == "rules-saved") {
    m->Rules.DirectDomains = {"example.com", "shop.example.org"};
    m->Rules.DirectIPs = {"10.0.0.0/8", "192.168.0.0/16"};
    m->Rules.ProxyDomains = {"video.example"};
    // The rules changed after the first load, so they are loaded again. The message is set
    // afterwards by hand, as nothing was really saved.
    m->loadRules();
    r.msg = "规则已保存，已立即生效";
  } else {
    m->openImport();
    importState& imp = r.imp;
    if (name == "rules-import-picking") imp.picking = true;
    // A file name and size belong to the states after a file was picked, so the empty and picking
    // states go without.
    if (name != "rules-import-empty" && name != "rules-import-picking") {
      imp.name = "rules-from-a-friend.yaml";
      imp.size = 48213;
    }
    if (name == "rules-import-ready") {
      // The real parser runs on six rules: two for domains, two for address ranges, and two kinds,
      // GEOIP and MATCH, that the error text below does not list as supported.
      imp.ci = parseClash(
          "rules:\n  - DOMAIN-SUFFIX,a.example,DIRECT\n  - DOMAIN,b.example,Proxy\n  - IP-CIDR,10.0.0.0/8,DIRECT\n"
          "  - IP-CIDR6,2001:db8::/32,Proxy\n  - GEOIP,CN,DIRECT\n  - MATCH,Proxy\n");
    } else if (name == "rules-import-big") {
      // 3 * 1048576 + 52429 bytes is 3.05 MiB.
      imp.size = 3 * 1048576 + 52429;
      imp.big = true;
    } else if (name == "rules-import-error") {
      imp.size = 212;
      imp.err = "没有找到可导入的规则：只支持 DOMAIN、DOMAIN-SUFFIX、IP-CIDR、IP-CIDR6";
    }
  }
  return viewOf(m);
}

// ---- Network page ----

// The node monitor with two locations and an offline node; the poll is marked running so that the
// picture starts none.
std::shared_ptr<Model> nodesModel(bool failed, int count = 7) {
  // A failed monitor returns early with the message and no statistics at all, so count has no
  // effect in that case.
  auto m = model(Phase::Main);
  m->page = Page::Nodes;
  m->nodes.polling = true;
  if (failed) {
    m->nodes.err = "节点状态暂时无法获取";
    return m;
  }
  // Two rows share both name and location, so a name does not identify a node in this list.
  struct sample {
    const char* name;
    const char* location;
    double cpu, rateMbps, memGiB, diskGiB;
    bool online;
  } samples[] = {
      {"香港 IPLC 01", "香港", 31, 420, 8, 80, true}, {"香港 01", "香港", 86, 260, 4, 40, true},
      {"香港 02", "香港", 24, 180, 4, 40, true},     {"香港 02", "香港", 12, 90, 2, 30, true},
      {"东京 01", "日本", 29, 240, 4, 40, true},     {"大阪 01", "日本", 17, 120, 2, 30, true},
      {"东京 02", "日本", 0, 0, 1, 20, false},
  };
  auto stats = std::make_shared<account::NodeStats>();
  for (int i = 0; i < count; i++) {
    const sample& c = samples[size_t(i) % std::size(samples)];
    account::NodeStat n;
    n.Name = c.name;
    // Here the suffix is the running index, not the round: i = 7 gives the first sample with "
    // #7".
    if (i >= int(std::size(samples))) n.Name += " #" + std::to_string(i);
    n.Location = c.location;
    n.Online4 = c.online;
    n.CPU = c.cpu;
    // An offline node keeps the defaults for traffic and uptime. Memory and disk are filled in for
    // it too.
    if (c.online) {
      n.NetworkTx = c.rateMbps * 1e6 * 0.4;
      n.NetworkRx = c.rateMbps * 1e6;
      // Traffic in bytes, based on 1 TiB: the first node has sent 1.2 / 4 = 0.3 TiB and received
      // 3.5 / 3, about 1.17 TiB. Adding i gives the nodes different totals.
      n.NetworkOut = (1.2 + i) * 1099511627776.0 / 4;
      n.NetworkIn = (3.5 + i) * 1099511627776.0 / 3;
      n.Uptime = std::to_string(12 + i * 7) + " 天";
    }
    // Memory is in KiB and the disk in MiB: 8 GiB becomes 8388608 and 80 GiB becomes 81920. Used
    // memory rises from 30 % for the first node to 78 % for the seventh.
    n.MemoryTotal = c.memGiB * 1048576;
    n.MemoryUsed = n.MemoryTotal * (0.3 + 0.08 * i);
    n.HDDTotal = c.diskGiB * 1024;
    n.HDDUsed = n.HDDTotal * 0.35;
    stats->Servers.push_back(n);
  }
  m->nodes.stats = stats;
  m->nodes.at = m->now();
  return m;
}


// ---- Unlock board ----

// A picture for the board's samples: a soft diagonal in the colour, lighter at the top.
ui::Bitmap samplePicture(int w, int h, uint8_t r, uint8_t g, uint8_t b) {
  // Four bytes a pixel, row after row. The sizes are widened to size_t before multiplying so that
  // the product is not formed in int.
  std::vector<uint8_t> px(size_t(w) * size_t(h) * 4);
  for (int y = 0; y < h; y++) {
    for (int x = 0; x < w; x++) {
      uint8_t* q = &px[(size_t(y) * size_t(w) + size_t(x)) * 4];
      // Runs from 0 in the top left corner to just under 1 in the bottom right.
      double t = double(x + y) / double(w + h);
      // A white bar near the top. At 340 × 400 it covers rows 41 to 67 and columns 29 to 225.
      bool bar = y > h / 10 && y < h / 10 + h / 14 && x > w / 12 && x < w * 2 / 3;
      // Mixes the colour with white, 60 % white at t = 0 and almost none at the far corner. A red
      // of 16 starts at 159. The result stays between r and 255, so it fits the byte.
      q[0] = bar ? 255 : uint8_t(r + (255 - r) * (1 - t) * 0.6);
      q[1] = bar ? 255 : uint8_t(g + (255 - g) * (1 - t) * 0.6);
      q[2] = bar ? 255 : uint8_t(b + (255 - b) * (1 - t) * 0.6);
      q[3] = 255;
    }
  }
  return ui::Bitmap::FromRgba(w, h, px.data());
}

// A snapshot of four regions and eight services in every state, with hours and screenshots; cells
// beyond the samples repeat them under numbered names. Logos and screenshots are put into the caches,
// so the pictures show at once.
std::shared_ptr<Model> unlockModel(const std::string& view, int cells = 32) {
  // The cells are shared out over four regions and their states, hours and screenshots follow from
  // the indexes, so the same count gives the same picture each time. polling is set as in
  // nodesModel, so that no request starts.
  auto m = model(Phase::Main);
  m->page = Page::Nodes;
  m->nodes.tab = "unlock";
  auto& u = m->nodes.unlock;
  u.polling = true;
  u.view = view;
  auto d = std::make_shared<account::UnlockData>();
  double now = double(std::chrono::duration_cast<std::chrono::seconds>(m->now().time_since_epoch()).count());
  // In seconds, like now. The snapshot is 95 seconds old on the still clock.
  d->TS = now - 95;
  d->Display.RefreshSecs = 60;
  d->Display.Icon = "icons/{id}.png";
  for (const char* code : {"g", "r", "u", "-"}) d->Display.Hours[code] = {};  // the default words and colours
  struct region {
    const char *key, *code, *name;
  } regions[] = {{"hk", "HK", "香港"}, {"jp", "JP", "日本"}, {"us", "US", "美国"}, {"sg", "SG", "新加坡"}};
  struct service {
    const char *id, *name, *cat;
    uint8_t r, g, b;
  } services[] = {
      {"chatgpt", "ChatGPT", "ai", 16, 163, 127},    {"claude", "Claude", "ai", 204, 120, 92},
      {"gemini", "Gemini", "ai", 66, 133, 244},      {"netflix", "Netflix", "streaming", 229, 9, 20},
      {"disney", "Disney+", "streaming", 17, 60, 207}, {"youtube", "YouTube Premium", "streaming", 255, 0, 0},
      {"tiktok", "TikTok", "", 20, 20, 20},          {"spotify", "Spotify", "music", 30, 215, 96},
  };
  const char* states[] = {"ok", "ok", "ok", "no", "partial", "ok", "diff", "ok", "ok", "unsure", "ok", "none"};
  // One character for each of 24 hours, using the four codes entered in Display.Hours above. A new
  // code here needs an entry there.
  const std::string hours[] = {"gggggggggggggggggggggggg", "ggggrrgggggggggg-ggggggg", "rrrrrrrrrrrrgggggggggggg",
                               "----------gggggggggggggg", "ggggggggguuuuggggggggrrg"};
  int n = 0;
  for (size_t ri = 0; ri < std::size(regions); ri++) {
    const auto& r = regions[ri];
    account::UnlockRegion reg;
    reg.Key = r.key;
    reg.Code = r.code;
    reg.Country = r.code;
    reg.Name = r.name;
    // The remainder goes to the first regions, one cell each: 32 cells give 8 everywhere, 34 give
    // 9, 9, 8 and 8.
    int per = cells / int(std::size(regions)) + (int(ri) < cells % int(std::size(regions)) ? 1 : 0);
    // i starts again in each region and picks the service, while n runs on over the whole board.
    // With 8 services and 12 states, the second region starts at the ninth state, so neighbouring
    // regions do not look alike.
    for (int i = 0; i < per; i++, n++) {
      const auto& s = services[size_t(i) % std::size(services)];
      account::UnlockCell c;
      c.ID = s.id;
      c.Name = s.name;
      // From the ninth cell on, the service list repeats: i = 8 gets the first service's ID with
      // "-8" and its name with " 2". The ID depends on i alone, so a service has the same ID in
      // each region.
      if (i >= int(std::size(services))) {
        c.ID += "-" + std::to_string(i);
        c.Name += " " + std::to_string(i / int(std::size(services)) + 1);
      }
      c.Category = s.cat;
      c.State = states[size_t(n) % std::size(states)];
      if (ri == 0 && i == 3) c.Region = "SG";  // a service routed through another country
      account::UnlockAvail a;
      a.Hours = hours[size_t(n) % std::size(hours)];
      // Consistent with the counts below: 109 failures in 288 probes leave about 62 %.
      a.Rate = c.State == "ok" ? 99.5 : 62;
      a.Probes = 288;
      a.Fail = c.State == "ok" ? 1 : 109;
      c.Avail = a;
      if (i < 4) {
        account::UnlockShots shots;
        // Five, three, one and one screenshots for the first four cells; the later cells have
        // none. The zoom view needs at least two in the very first cell.
        int count = i == 0 ? 5 : i == 1 ? 3 : 1;
        for (int k = 0; k < count; k++) {
          account::UnlockShot shot;
          shot.ID = c.ID + std::to_string(k);
          // Newest first and ten minutes apart. The 37 seconds for each cell keep neighbouring
          // cells from showing the same times.
          shot.At = d->TS - 600.0 * (k + 1) - 37 * i;
          shot.Status = (k + i) % 3 == 2 ? "fail" : "ok";
          shot.Text = (k + i) % 3 == 2 ? "没有回复" : "正常回复";
          shot.Image = std::string("shots/") + r.key + "/" + c.ID + "-" + std::to_string(k) + ".png";
          std::string path = account::ShotPath(shot.Image);
          // Both sizes go into the cache under the path with the picture's height after "@". The
          // key must be exactly what the board looks up, or it would not find the picture. The two
          // sizes have the same proportions.
          u.pics[path + "@400"] = unlockPic{samplePicture(340, 400, s.r, s.g, s.b), 0};
          u.pics[path + "@1200"] = unlockPic{samplePicture(1020, 1200, s.r, s.g, s.b), 0};
          shots.Latest.push_back(shot);
        }
        c.Shots = shots;
      }
      // A service comes up once for each region, so its logo is made at the first meeting only. At
      // i = 4, 9 and so on no logo is stored, and since the ID follows i, that holds in all the
      // regions.
      if (!u.loading.contains(c.ID) && i % 5 != 4) {  // one in five without a logo: its initial shows
        u.icons[c.ID] = samplePicture(64, 64, s.r, s.g, s.b);
      }
      // Marked for cells without a logo as well, so that no load is started for them. It must
      // precede the next line, which moves the cell and its ID away.
      u.loading[c.ID] = true;
      reg.Cells.push_back(std::move(c));
    }
    d->Regions.push_back(std::move(reg));
  }
  u.data = d;
  u.at = m->now();
  return m;
}
// ---- Announcements ----

const char* const kNoticePicture = "https://example.com/pic/banner.png";

// Three announcements, the newest unseen; the first with a heading, a list, bold, a link and a picture.
std::shared_ptr<Model> noticesModel() {
  // Undoes two settings of model(): the strip is no longer dismissed, and the blank announcement
  // is removed before the three real ones go in.
  auto m = homeModel(8);
  m->NoticeOff.clear();
  m->notices.list.clear();
  m->notices.loaded = true;
  const char* body =
      "<h2>春节期间服务安排</h2>"
      "<p>尊敬的用户：春节期间客服时间调整为 <b>每日 10:00–22:00</b>，节点与线路照常运行。"
      "详情请见<a href=\"https://example.com/notice/spring\">帮助中心</a>。</p>"
      "<ul><li>香港、日本、新加坡节点扩容一倍</li><li>新增 <b>美国西部</b> 专线</li></ul>"
      "<img src=\"https://example.com/pic/banner.png\">";
  m->notices.list.push_back({.ID = 12, .Title = "春节期间服务安排", .Content = body, .CreatedAt = "2026-01-01T09:00:00+08:00"});
  m->notices.list.push_back({.ID = 11, .Title = "新增美国西部专线，欢迎体验", .Content = "<p>美国西部专线上线。</p>",
                             .CreatedAt = "2025-12-20T10:30:00+08:00"});
  m->notices.list.push_back({.ID = 9, .Title = "关于账户安全的提醒：请勿向任何人透露验证码与密码", .Content = "<p>提醒</p>",
                             .CreatedAt = "2025-11-02T08:00:00+08:00"});
  // IDs grow with time, so 12 lies above this mark and counts as new, while 11 and 9 count as
  // seen.
  m->NoticeSeen = 11;
  // The picture as if its download had ended: a blue band with a lighter stripe, 936 × 312.
  const int w = 936, h = 312;
  std::vector<uint8_t> px(size_t(w) * h * 4);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      uint8_t* p = &px[(size_t(y) * w + x) * 4];
      // Diagonal stripes, as x + y is constant along them: 60 light pixels in every 160.
      bool stripe = (x + y) % 160 < 60;
      p[0] = uint8_t(stripe ? 96 : 61);
      p[1] = uint8_t(stripe ? 130 : 99);
      p[2] = uint8_t(stripe ? 255 : 242);
      p[3] = 255;
    }
  }
  auto img = std::make_shared<noticeImage>();
  auto [dw, dh] = noticePictureSize(w, h);
  // Shrunk to the size noticePictureSize gives for 936 × 312, so the cached picture has its
  // display size already.
  img->src = ui::Bitmap::FromRgba(w, h, px.data()).Shrunk(dw, dh);
  // The key is the address in the body's img tag. The two strings must be the same for the
  // announcement to find its picture.
  m->notices.images[kNoticePicture] = img;
  return m;
}

}  // namespace

std::shared_ptr<backend::Backend> StillBackend() { return std::make_shared<Still>(); }

// Kept by hand beside RootView: a name added here needs a branch there, or its view is an empty
// function.
std::vector<std::string> RootNames() {
  return {"root-splash", "root-signedout", "root-services", "root-shell", "root-dialog", "root-toast",
          // Node column.
          "home-nodes", "home-favorites", "home-nodes-error",
          // Connection card.
          "home-idle", "home-connecting", "home-connected", "home-turning",
          // Order history.
          "orders", "orders-detail",
          // Buy page, the checkout and the payment.
          "buy", "buy-checkout", "pay-qr", "pay-browser", "pay-paid",
          // Add-ons on the signed-in service.
          "addon-renew", "addon-reset", "addon-devices", "addon-upgrade",
          // Network page.
          "nodes", "nodes-error",
          // Unlock board: its views, an expanded row, the screenshots dialog and the zoom overlay.
          "unlock-all", "unlock-ai", "unlock-region", "unlock-browser", "unlock-open", "unlock-day", "unlock-zoom",
          "unlock-stale", "unlock-error",
          // Devices page and the device-limit dialog over the home page.
          "devices", "devices-revoke", "devices-others", "devices-limit",
          // Sign-in forms.
          "signin-login", "signin-register", "signin-forgot", "signin-reset", "signin-invalid", "signin-busy",
          // Settings page and its dialogs.
          "settings-general", "settings-conn", "settings-adv", "settings-about", "settings-password",
          "settings-ipv6", "port-warn",
          // Account tab, signed in and out, and the service picker.
          "settings-account", "settings-account-out", "settings-picker",
          // Rules tab and its import dialog.
          "rules-errors", "rules-saved", "rules-import-empty", "rules-import-picking", "rules-import-ready",
          "rules-import-big", "rules-import-error",
          // Self-update dialogs.
          "update-forced", "update-ready",
          // Invitations and wallet.
          "invite", "wallet", "wallet-wd", "wallet-withdraw", "wallet-recharge",
          // Announcements: the strip over the node list, the list, one announcement.
          "notices-strip", "notices-list", "notices-open",
          // Dedicated lines: the tab, the shop and the value-added dialogs.
          "home-dedi", "dedi-shop", "vas-renew", "vas-upgrade"};
}

ui::View HomeNodesView(int count) { return viewOf(homeModel(count)); }

ui::View NodesView(int count) { return viewOf(nodesModel(false, count)); }

// The empty view name selects the board's full view, the same one unlockModel gets for
// "unlock-all".
ui::View UnlockView(int cells) { return viewOf(unlockModel("", cells)); }

ui::View HomeFavoritesView(int count) {
  auto m = homeModel(count);
  m->nodeTab = "fav";
  m->favOpen = true;
  return viewOf(m);
}

// Builds a new model on each call, so views share no state. Names are matched by prefix first and
// then one by one. An unknown name gives an empty function, but some prefixes, such as
// "settings-", "pay-" and "unlock-", yield a view for whatever follows them.
ui::View RootView(const std::string& name) {
  if (name.starts_with("signin-")) return signInView(name);
  if (name.starts_with("settings-") || name == "port-warn") return settingsView(name);
  if (name.starts_with("rules-")) return rulesView(name);
  if (name == "update-forced" || name == "update-ready") {
    // Over the home page: a forced update at 42 %, or a ready one while connected.
    auto m = homeModel(8);
    bool forced = name == "update-forced";
    m->update.info = backend::Update{.Latest = "2.5.0", .URL = "https://vorn.app/d/setup.exe", .Available = true,
                                     .Force = forced};
    // A forced update is shown in the middle of its installation. The other one is downloaded and
    // waiting, with the connection still up.
    if (forced) {
      m->update.installing = "2.5.0";
      m->update.progress = 0.42;
    } else {
      m->State = ConnState::Connected;
      m->update.ready = "2.5.0";
    }
    return viewOf(m);
  }
  if (name == "root-splash") return viewOf(model(Phase::Starting));
  if (name == "root-signedout") return viewOf(model(Phase::SignedOut));
  if (name == "root-services") {
    auto m = model(Phase::PickService);
    m->auth.services = {service(1024, "旗舰版", "Active", "2027-03-18"), service(1025, "标准版", "Active", "2026-09-02"),
                   service(1026, "体验版", "Expired", "2025-12-01")};
    return viewOf(m);
  }
  if (name == "root-shell") {
    auto m = model(Phase::Main);
    m->page = Page::Wallet;
    return viewOf(m);
  }
  if (name == "root-dialog") {
    auto m = model(Phase::Main);
    // The dialog is opened by its flag; 5 devices in use against a limit of 3 put the account over
    // it.
    m->devLimit.open = true;
    m->devLimit.limit = 3;
    m->devLimit.used = 5;
    return viewOf(m);
  }
  if (name == "root-toast") {
    auto m = model(Phase::Main);
    m->page = Page::Devices;
    m->Toast("已复制到剪贴板");
    return viewOf(m);
  }
  // Node column.
  if (name == "home-nodes") return viewOf(homeModel(12));
  if (name == "home-favorites") return HomeFavoritesView(12);
  if (name == "home-nodes-error") {
    // No nodes and no user data, then the model's own failure handler gets the error, as if the
    // first load had gone wrong.
    auto m = homeModel(0);
    m->User.reset();
    m->AppDataFailed(internal::Error("网络错误：dial tcp 127.0.0.1:18080: connection refused"));
    return viewOf(m);
  }
  if (name == "home-dedi") return viewOf(dediModel());
  if (name == "dedi-shop") return viewOf(dediShopModel());
  // Cutting the four characters of "vas-" leaves "renew" or "upgrade" as the kind. The add-on
  // views below cut their six characters in the same way.
  if (name == "vas-renew" || name == "vas-upgrade") return viewOf(vasItemModel(name.substr(4)));
  if (name == "buy") return viewOf(buyModel());
  if (name == "buy-checkout" || name.starts_with("pay-")) return viewOf(payModel(name));
  if (name.starts_with("addon-")) return viewOf(addonModel(name.substr(6)));
  // Devices page.
  if (name == "devices") return viewOf(devicesModel());
  if (name == "devices-revoke") {
    auto m = devicesModel();
    m->acct.confirm = m->acct.devices[2];
    return viewOf(m);
  }
  if (name == "devices-others") {
    auto m = devicesModel();
    m->acct.confirmOthers = true;
    return viewOf(m);
  }
  if (name == "devices-limit") {
    auto m = homeModel(12);
    m->devLimit.open = true;
    m->devLimit.limit = 3;
    m->devLimit.used = 4;
    return viewOf(m);
  }
  // Connection card.
  if (name == "home-idle") return viewOf(cardModel(ConnState::Disconnected));
  if (name == "home-connecting") return viewOf(cardModel(ConnState::Connecting));
  if (name == "home-connected") return viewOf(cardModel(ConnState::Connected));
  if (name == "home-turning") {
    // From Hong Kong towards Japan, 0.45 s into the turn.
    auto m = cardModel(ConnState::Disconnected);
    // Start, target, starting time and country code. The start lies 450 ms before the still clock,
    // so each frame finds the turn at the same point.
    m->globe = {globeTarget(114.17, 22.32), globeTarget(139.69, 35.69), m->now() - std::chrono::milliseconds(450), "JP"};
    return viewOf(m);
  }
  // Order history.
  if (name == "nodes") return viewOf(nodesModel(false));
  if (name == "nodes-error") return viewOf(nodesModel(true));
  if (name.starts_with("unlock-")) {
    // The names not listed here, among them the stale, error and dialog views, use the full board.
    std::string view = name == "unlock-ai" ? "ai" : name == "unlock-region" ? "region" : name == "unlock-browser" ? "browser" : "";
    auto m = unlockModel(view);
    auto& u = m->nodes.unlock;
    if (name == "unlock-region") u.region = "jp";
    // Rows are keyed by region key and service ID with a bar between them, in the lower-case
    // spelling used in unlockModel.
    if (name == "unlock-open") u.open = "hk|netflix";
    if (name == "unlock-day" || name == "unlock-zoom") {
      u.open = "hk|chatgpt";
      u.day = "hk|chatgpt";
    }
    if (name == "unlock-zoom") {
      // The first cell of the first region is the one named by the key below. It has five
      // screenshots, so the second one exists.
      u.zoom = u.data->Regions[0].Cells[0].Shots->Latest[1];
      u.zoomKey = "hk|chatgpt";
    }
    if (name == "unlock-stale") {
      u.stale = true;
      // Moves the clock three minutes past the last successful load. The lambda captures the time
      // and not the model, which would otherwise hold a pointer to itself and not be freed.
      m->now = [at = u.at + std::chrono::minutes(3)] { return at; };
    }
    if (name == "unlock-error") {
      // An error without any earlier data: the snapshot is dropped, and the poll is no longer
      // marked as running.
      u.data.reset();
      u.polling = false;
      u.err = "登录已失效，请重新登录";
    }
    return viewOf(m);
  }
  if (name == "notices-strip") return viewOf(noticesModel());
  if (name == "notices-list" || name == "notices-open") {
    auto m = noticesModel();
    m->notices.listOpen = true;
    if (name == "notices-open") m->notices.open = m->notices.list[0];
    return viewOf(m);
  }
  if (name == "orders") return viewOf(ordersModel());
  if (name == "invite") return viewOf(walletModel(Page::Invite));
  if (name == "wallet") return viewOf(walletModel(Page::Wallet));
  if (name == "wallet-wd") {
    auto m = walletModel(Page::Wallet);
    m->wallet.tab = "wd";
    m->wallet.msg = "提现申请已提交，审核通过后到账";
    return viewOf(m);
  }
  if (name == "wallet-withdraw") {
    auto m = walletModel(Page::Wallet);
    auto& st = m->invite;
    st.showWithdraw = true;
    st.wdMethod = 1;
    st.wdAmount = "150";
    // Equal to the address in walletModel except for the last character. The error text below is
    // set by hand and not by a check.
    st.wdAcc = "TR7NHqjeKQxGTCi8q8ZY4pL8otSzgjLj6u";
    st.wdErr = "TRC20 地址格式不正确";
    return viewOf(m);
  }
  if (name == "wallet-recharge") {
    auto m = walletModel(Page::Wallet);
    m->wallet.recharge = true;
    m->wallet.rcAmt = "100";
    return viewOf(m);
  }
  if (name == "orders-detail") {
    auto m = ordersModel();
    // The first order, which has a coupon as well as a balance deduction, so the detail dialog has
    // both to show.
    m->orders.view = m->orders.list[0];
    return viewOf(m);
  }
  return {};
}

}  // namespace gui::gallery
