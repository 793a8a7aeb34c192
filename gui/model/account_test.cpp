// The account state: the devices page's texts and groups as tables, and the loads, the service switch
// and the sign-outs against the recording fakes, with results landing when the test says.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include "account/client.h"
#include "gui/model/fake_test.h"
#include "gui/model/model.h"

namespace gui {
namespace {

using testing::Harness;
using namespace std::chrono_literals;

// 2026-01-01 00:00:00 UTC.
const Time kNow = Time(std::chrono::seconds(1767225600));

// t as "2025-12-31T23:59:01Z".
std::string rfc(Time t) {
  std::time_t secs = std::chrono::system_clock::to_time_t(t);
  std::tm tm{};
  gmtime_r(&secs, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", &tm);
  return buf;
}

account::Device dev(uint64_t id, std::string name, int64_t service, std::string platform = "windows",
                    std::string arch = "amd64") {
  account::Device d;
  d.ID = id;
  d.DeviceName = std::move(name);
  d.ServiceID = service;
  d.Platform = std::move(platform);
  d.OSArch = std::move(arch);
  return d;
}

account::MyService plan(int64_t id, int64_t limit) {
  account::MyService s;
  s.ID = id;
  s.DeviceLimit = limit;
  return s;
}

TEST(DevicesTextTest, DeviceCountByNamePlatformAndArchitecture) {
  struct Case {
    const char* name;
    std::vector<account::Device> devices;
    int64_t want;
  } cases[] = {
      {"case and blanks", {dev(1, "iPhone 15 Pro", 5, "ios", "arm64"), dev(2, "  iphone 15 PRO ", 5, "ios", "arm64")}, 1},
      {"another architecture", {dev(1, "pc", 5, "windows", "amd64"), dev(2, "PC", 5, "windows", "arm64")}, 2},
      {"platform as received", {dev(1, "pc", 5, "windows"), dev(2, "pc", 5, "Windows")}, 2},
      {"nameless each on its own", {dev(1, "", 5), dev(2, "", 5), dev(3, "   ", 5)}, 3},
      {"other services left out", {dev(1, "a", 5), dev(2, "b", 6), dev(3, "c", 0)}, 1},
      {"none", {}, 0},
  };
  for (const auto& c : cases) EXPECT_EQ(deviceCount(c.devices, 5), c.want) << c.name;
}

TEST(DevicesTextTest, CountTextAndFull) {
  struct Case {
    int64_t limit, used;
    const char* text;
    bool full;
  } cases[] = {
      {3, 3, "已登录 3 / 最多 3 台", true},       {3, 2, "已登录 2 / 最多 3 台", false},
      {1, 4, "已登录 4 / 最多 1 台", true},       {0, 2, "已登录 2 台 · 不限设备数", false},
      {-1, 2, "已登录 2 台", false},              {3, 0, "已登录 0 / 最多 3 台", false},
  };
  for (const auto& c : cases) {
    devGroup g;
    g.limit = c.limit;
    g.used = c.used;
    EXPECT_EQ(countText(g), c.text) << c.limit << " " << c.used;
    EXPECT_EQ(g.countText(), c.text);
    EXPECT_EQ(g.full(), c.full) << c.limit << " " << c.used;
  }
}

// Sets a zone eight hours east of UTC for one test and puts the old one back.
class EastZone {
 public:
  EastZone() {
    if (const char* v = std::getenv("TZ")) old_ = v;
    setenv("TZ", "CST-8", 1);
    tzset();
  }
  ~EastZone() {
    if (old_) setenv("TZ", old_->c_str(), 1);
    else unsetenv("TZ");
    tzset();
  }

 private:
  std::optional<std::string> old_;
};

TEST(DevicesTextTest, AgoBoundaries) {
  EastZone zone;
  struct Case {
    std::string text;
    const char* want;
  } cases[] = {
      {rfc(kNow - 59s), "刚刚"},
      {rfc(kNow + 5min), "刚刚"},  // a clock ahead of ours
      {rfc(kNow - 60s), "1 分钟前"},
      {rfc(kNow - 59min - 59s), "59 分钟前"},
      {rfc(kNow - 61min), "1 小时前"},
      {rfc(kNow - 23h - 59min), "23 小时前"},
      {rfc(kNow - 24h), "1 天前"},
      {rfc(kNow - 29 * 24h), "29 天前"},
      {rfc(kNow - 30 * 24h), "2025-12-02"},
      // The local date, not the UTC one: 20:00 UTC is the next morning eight hours east.
      {"2025-11-30T20:00:00Z", "2025-12-01"},
      {"2025-12-31T23:30:00.123456+08:00", "8 小时前"},  // a fraction and an offset
      {"2025-13-01T10:00:00Z", "2025-13-01 10:00"},      // no such month: through shortTime
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(ago(kNow, c.text), c.want) << c.text;
}

TEST(DevicesTextTest, OSLabel) {
  struct Case {
    const char* platform;
    const char* version;
    const char* arch;
    const char* want;
  } cases[] = {
      {"darwin", "14.5", "arm64", "macOS 14.5（Apple 芯片）"},
      {"macos", "", "aarch64", "macOS（Apple 芯片）"},
      {"macos", "13", "x86_64", "macOS 13（Intel）"},
      {"windows", "", "amd64", "Windows（Intel）"},
      {"windows", "11", "x64", "Windows 11（Intel）"},
      {"linux", "6.8", "aarch64", "Linux 6.8（ARM）"},
      {"android", "14", "arm64", "Android 14（ARM）"},
      {"ios", "17.5", "", "iOS 17.5"},
      {"Windows", "", "riscv64", "Windows（riscv64）"},  // letter case counts: passed through
      {"haiku", "r1", "", "haiku r1"},
      {"", "", "", ""},
  };
  for (const auto& c : cases) {
    account::Device d;
    d.Platform = c.platform;
    d.OSVersion = c.version;
    d.OSArch = c.arch;
    EXPECT_EQ(osLabel(d), c.want) << c.platform << " " << c.version << " " << c.arch;
  }
  EXPECT_EQ(deviceTitle(dev(1, "", 0)), "未知设备");
  EXPECT_EQ(deviceTitle(dev(1, "Lin 的电脑", 0)), "Lin 的电脑");
}

struct groupView {
  int64_t id;
  std::string name;
  bool current;
  int64_t limit, used;
  std::vector<uint64_t> devices;
  friend bool operator==(const groupView&, const groupView&) = default;
};

std::ostream& operator<<(std::ostream& o, const groupView& g) {
  o << "{" << g.id << " " << g.name << " cur=" << g.current << " " << g.used << "/" << g.limit << " [";
  for (auto d : g.devices) o << d << " ";
  return o << "]}";
}

std::vector<groupView> view(const std::vector<devGroup>& groups) {
  std::vector<groupView> out;
  for (const auto& g : groups) {
    groupView v{g.id, g.name, g.current, g.limit, g.used, {}};
    for (const auto& d : g.devices) v.devices.push_back(d.ID);
    out.push_back(v);
  }
  return out;
}

TEST(DeviceGroupsTest, SelectedFirstThenTheListThenUnlistedAndNone) {
  Harness h;
  Model& m = *h.m;
  m.acct.services = {Service{.ID = 1, .Name = "标准版"}, Service{.ID = 2}, Service{.ID = 3, .Name = "旗舰版"}};
  m.acct.selected = 3;
  m.acct.devices = {dev(10, "iPad", 0, "ios"), dev(11, "pc", 2), dev(12, "PC ", 2), dev(13, "box", 9, "linux"),
                    dev(14, "", 3), dev(15, "", 0, "android")};
  m.acct.my = {plan(2, 5), plan(1, 0), plan(3, -1), plan(2, 1)};

  // Without plan details every limit is unknown; the account's choice comes first.
  std::vector<groupView> want = {
      {3, "旗舰版", true, -1, 1, {14}}, {1, "标准版", false, -1, 0, {}},  {2, "服务 #2", false, -1, 1, {11, 12}},
      {9, "服务 9", false, -1, 1, {13}}, {0, "未选择套餐", false, -1, 2, {10, 15}},
  };
  EXPECT_EQ(view(m.deviceGroups()), want);

  // The chosen Service outranks the account's report; the last detail of an id counts and a limit of
  // 0 or less means none (-1 only without a detail).
  m.acct.myOK = true;
  m.Service = Service{.ID = 2};
  want = {
      {2, "服务 #2", true, 1, 1, {11, 12}}, {1, "标准版", false, 0, 0, {}}, {3, "旗舰版", false, 0, 1, {14}},
      {9, "服务 9", false, -1, 1, {13}},     {0, "未选择套餐", false, -1, 2, {10, 15}},
  };
  EXPECT_EQ(view(m.deviceGroups()), want);
  EXPECT_TRUE(m.deviceGroups()[0].full());

  // The selected id twice in the list: a group for each, the devices in the one made last.
  m.acct.services.push_back(Service{.ID = 2, .Name = "重复"});
  m.acct.devices = {dev(11, "pc", 2)};
  want = {{2, "服务 #2", true, 1, 0, {}}, {2, "重复", true, 1, 1, {11}}, {1, "标准版", false, 0, 0, {}},
          {3, "旗舰版", false, 0, 0, {}}};
  EXPECT_EQ(view(m.deviceGroups()), want);

  EXPECT_EQ(m.serviceTitle(0), "");
  EXPECT_EQ(m.serviceTitle(1), "标准版");
  EXPECT_EQ(m.serviceTitle(2), "服务 #2");
  EXPECT_EQ(m.serviceTitle(9), "服务 9");
}

// ---- Loads ----

account::ServiceList serviceList(int64_t selected) {
  account::ServiceList l;
  l.Services = {{5, "Active", "标准版", "2026-09-02"}, {6, "Active", "", ""}};
  l.ServiceID = selected;
  return l;
}

// Tasks wait here until the test runs them, so results can land in any order.
struct HeldTasks {
  std::vector<Task> tasks;
  GoFunc func() {
    return [this](Task t) { tasks.push_back(std::move(t)); };
  }
  void run(size_t i) { tasks.at(i)(); }
};

TEST(LoadAccountTest, FullLoadAndWhatEachFailureLeaves) {
  Harness h;
  Model& m = *h.m;
  h.shop().services = [] { return serviceList(5); };
  h.shop().devices = [] { return std::vector<account::Device>{dev(1, "pc", 5)}; };
  h.shop().myServices = [] { return std::vector<account::MyService>{plan(5, 3)}; };
  m.loadAccount();
  EXPECT_TRUE(m.acct.loading);
  h.posts.drain();
  EXPECT_FALSE(m.acct.loading);
  EXPECT_TRUE(m.acct.loaded);
  EXPECT_TRUE(m.acct.myOK);
  EXPECT_EQ(m.acct.selected, 5);
  ASSERT_EQ(m.acct.services.size(), 2u);
  EXPECT_EQ(m.acct.services[0], (Service{.ID = 5, .Status = "Active", .Name = "标准版", .NextDueDate = "2026-09-02"}));
  EXPECT_EQ(m.acct.devices.size(), 1u);
  EXPECT_EQ(m.deviceGroups()[0].countText(), "已登录 1 / 最多 3 台");

  // Failed plan details: the load succeeds and the limits stay as last known.
  h.shop().devices = [] { return std::vector<account::Device>{dev(1, "pc", 5), dev(2, "phone", 5)}; };
  h.shop().myServices = [] { return internal::Fail("服务器错误"); };
  m.loadAccount();
  h.posts.drain();
  EXPECT_TRUE(m.acct.err.empty());
  EXPECT_EQ(m.acct.devices.size(), 2u);
  EXPECT_EQ(m.deviceGroups()[0].countText(), "已登录 2 / 最多 3 台");

  // Failed devices: the error in the user's words, everything else as it was, no plan details asked.
  h.shop().calls.clear();
  h.shop().devices = [] { return internal::Fail(account::ErrLoginExpired); };
  m.loadAccount();
  h.posts.drain();
  EXPECT_EQ(m.acct.err, "账户会话已过期，请退出后重新登录");
  EXPECT_TRUE(m.acct.loaded);
  EXPECT_EQ(m.acct.devices.size(), 2u);
  EXPECT_EQ(h.shop().calls.all(), (std::vector<std::string>{"Services", "Devices"}));

  // Failed services: nothing further is asked; a new load empties the error at once.
  h.shop().calls.clear();
  h.shop().services = [] { return internal::Fail("网络错误"); };
  m.loadAccount();
  h.posts.drain();
  EXPECT_EQ(m.acct.err, "网络错误");
  EXPECT_EQ(h.shop().calls.all(), (std::vector<std::string>{"Services"}));
  h.shop().services = [] { return serviceList(5); };
  h.shop().devices = [] { return std::vector<account::Device>{}; };
  m.loadAccount();
  EXPECT_TRUE(m.acct.err.empty());
  h.posts.drain();
  EXPECT_TRUE(m.acct.devices.empty());
}

TEST(LoadAccountTest, AnOlderLoadLandingLateIsDropped) {
  Harness h;
  Model& m = *h.m;
  HeldTasks held;
  m.Go = held.func();
  h.shop().services = [] { return serviceList(5); };
  h.shop().devices = [] { return std::vector<account::Device>{dev(1, "pc", 5), dev(2, "old phone", 5)}; };
  m.loadAccount();  // before the phone was signed out
  h.shop().devices = [] { return std::vector<account::Device>{dev(1, "pc", 5)}; };
  m.loadAccount();  // after
  ASSERT_EQ(held.tasks.size(), 2u);

  held.run(1);
  h.posts.drain();
  EXPECT_FALSE(m.acct.loading);
  held.run(0);
  h.posts.drain();
  ASSERT_EQ(m.acct.devices.size(), 1u);  // the signed-out phone does not come back
  EXPECT_EQ(m.acct.devices[0].ID, 1u);

  // An older load landing first leaves the newer one's loading flag set.
  m.loadAccount();
  m.loadAccount();
  held.run(2);
  h.posts.drain();
  EXPECT_TRUE(m.acct.loading);
  held.run(3);
  h.posts.drain();
  EXPECT_FALSE(m.acct.loading);
}

TEST(LoadAccountTest, LightLoadYieldsToAFinishedFullLoad) {
  Harness h;
  Model& m = *h.m;
  HeldTasks held;
  m.Go = held.func();
  h.shop().services = [] { return serviceList(5); };
  m.loadServices();
  h.shop().services = [] { return serviceList(6); };
  m.loadAccount();
  held.run(1);
  h.posts.drain();
  held.run(0);  // the light load's older list lands after the full one
  h.posts.drain();
  EXPECT_EQ(m.acct.selected, 6);
}

TEST(OpenDevicesTest, ShowsThePageClearsTheMessageAndLoadsUnlessLoading) {
  Harness h;
  Model& m = *h.m;
  m.acct.devMsg = "pc 已下线";
  m.openDevices();
  EXPECT_EQ(m.page, Page::Devices);
  EXPECT_TRUE(m.acct.devMsg.empty());
  EXPECT_EQ(h.shop().calls.count("Services"), 1);
  m.openDevices();  // the first load has not landed
  EXPECT_EQ(h.shop().calls.count("Services"), 1);
  h.posts.drain();
  m.openDevices();
  EXPECT_EQ(h.shop().calls.count("Services"), 2);
}

// ---- Switch and sign-outs ----

TEST(SwitchServiceTest, SuccessAndError) {
  Harness h;
  Model& m = *h.m;
  m.acct.selected = 5;
  m.Service = Service{.ID = 5, .Name = "标准版"};
  m.User = User{.Used = 1, .Total = 2};
  m.Servers = {testing::node("香港 01")};
  m.conn.latencies["香港 01"] = latency{.ms = 40};

  m.switchService(Service{.ID = 5});  // already in use
  EXPECT_EQ(h.backend->calls.count("ChooseService"), 0);

  h.backend->chooseService = [](const Service&) -> internal::Result<> { return internal::Fail("服务已过期"); };
  m.switchService(Service{.ID = 6});
  EXPECT_TRUE(m.acct.busy);
  h.posts.drain();
  EXPECT_FALSE(m.acct.busy);
  EXPECT_EQ(m.toast, "切换服务失败：服务已过期");
  EXPECT_EQ(m.acct.selected, 5);
  EXPECT_EQ(m.Servers.size(), 1u);

  h.backend->chooseService = [](const Service&) -> internal::Result<> { return {}; };
  m.switchService(Service{.ID = 6});
  h.posts.drain();
  EXPECT_EQ(m.acct.selected, 6);
  EXPECT_EQ(m.Service, (Service{.ID = 6}));
  EXPECT_FALSE(m.User);
  EXPECT_TRUE(m.Servers.empty());
  EXPECT_TRUE(m.conn.latencies.empty());
  EXPECT_EQ(m.toast, "已切换到 服务 #6");
  EXPECT_EQ(h.backend->calls.count("ChooseService 6"), 2);
}

TEST(SwitchServiceTest, ARevokeNeitherWaitsForNorEndsARunningSwitch) {
  Harness h;
  Model& m = *h.m;
  HeldTasks held;
  m.Go = held.func();
  m.acct.selected = 5;
  m.switchService(Service{.ID = 6});
  m.revokeDevice(dev(2, "phone", 5));  // not refused by the running switch
  ASSERT_EQ(held.tasks.size(), 2u);
  EXPECT_TRUE(m.acct.busy);
  EXPECT_TRUE(m.acct.revoking);

  held.run(1);  // the revoke finishes first
  h.posts.drain();
  EXPECT_FALSE(m.acct.revoking);
  EXPECT_TRUE(m.acct.busy);
  m.switchService(Service{.ID = 7});  // still refused: the first switch runs
  EXPECT_EQ(held.tasks.size(), 3u);   // only the revoke's reload was added

  held.run(0);
  h.posts.drain();
  EXPECT_FALSE(m.acct.busy);
  EXPECT_EQ(m.acct.selected, 6);
}

TEST(RevokeTest, SuccessSetsTheLineAndReloads) {
  Harness h;
  Model& m = *h.m;
  h.shop().services = [] { return serviceList(5); };
  h.shop().devices = [] { return std::vector<account::Device>{dev(1, "pc", 5)}; };
  m.acct.confirm = dev(7, "", 5);
  m.revokeDevice(*m.acct.confirm);  // the dialog hands in the slot it clears
  EXPECT_FALSE(m.acct.confirm);
  h.posts.drain();
  EXPECT_EQ(m.acct.devMsg, "未知设备 已下线");
  EXPECT_EQ(h.shop().calls.all(), (std::vector<std::string>{"RevokeDevice 7", "Services", "Devices", "MyServices"}));
  EXPECT_EQ(m.acct.devices.size(), 1u);

  h.shop().calls.clear();
  m.acct.confirmOthers = true;
  m.revokeOthers();
  EXPECT_FALSE(m.acct.confirmOthers);
  h.posts.drain();
  EXPECT_EQ(m.acct.devMsg, "其他设备已全部下线");
  EXPECT_EQ(h.shop().calls.count("RevokeOtherDevices"), 1);
  EXPECT_EQ(h.shop().calls.count("Services"), 1);
}

TEST(RevokeTest, FailureToastsAndDoesNotReload) {
  Harness h;
  Model& m = *h.m;
  h.shop().revokeDevice = [](uint64_t) -> internal::Result<> { return internal::Fail(account::ErrLoginExpired); };
  h.shop().revokeOthers = []() -> internal::Result<> { return internal::Fail("设备不存在"); };
  struct Case {
    const char* name;
    std::function<void()> run;
    const char* toast;
  } cases[] = {
      {"one", [&] { m.revokeDevice(dev(7, "pc", 5)); }, "下线失败：账户会话已过期，请退出后重新登录"},
      {"others", [&] { m.revokeOthers(); }, "下线失败：设备不存在"},
  };
  for (const auto& c : cases) {
    h.shop().calls.clear();
    c.run();
    h.posts.drain();
    EXPECT_EQ(m.toast, c.toast) << c.name;
    EXPECT_FALSE(m.acct.revoking) << c.name;
    EXPECT_TRUE(m.acct.devMsg.empty()) << c.name;
    EXPECT_EQ(h.shop().calls.count("Services"), 0) << c.name;
  }
}

}  // namespace
}  // namespace gui
