// The devices page in a real harness window: groups with their badges and counts, the states before
// and after a load, and the sign-out confirmations calling the model.
#include "gui/account/devices.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "gui/model/page_test.h"

namespace gui {
namespace {

using ui::testing::Found;

account::Device dev(uint64_t id, std::string name, int64_t service, bool current = false) {
  account::Device d;
  d.ID = id;
  d.DeviceName = std::move(name);
  d.Platform = "windows";
  d.OSArch = "amd64";
  d.ServiceID = service;
  d.Current = current;
  return d;
}

class DevicesPageTest : public testing::PageTest {
 protected:
  DevicesPageTest() {
    Model& m = *t.m;
    m.page = Page::Devices;
    m.acct.loaded = true;
    m.acct.services = {Service{.ID = 5, .Name = "标准版"}, Service{.ID = 6, .Name = "专线 Pro"}};
    m.acct.selected = 6;
    account::MyService a, b;
    a.ID = 5;
    a.DeviceLimit = 3;
    b.ID = 6;
    b.DeviceLimit = 3;
    m.acct.my = {a, b};
    m.acct.myOK = true;
    m.acct.devices = {dev(1, "办公室电脑", 6, true), dev(2, "phone", 6), dev(3, "a", 5), dev(4, "b", 5), dev(5, "c", 5)};
  }

  void Show() { ShowAt(1200, 800); }
};

TEST_F(DevicesPageTest, TwoGroupsOneFull) {
  Show();
  ASSERT_TRUE(h->Find("page-登录设备"));
  // The service in use first, marked; the other one full.
  ASSERT_TRUE(h->Find("dg-0"));
  ASSERT_TRUE(h->Find("dg-1"));
  EXPECT_TRUE(h->Find("dg-0-cur"));
  EXPECT_FALSE(h->Find("dg-1-cur"));
  EXPECT_FALSE(h->Find("dg-0-full"));
  EXPECT_TRUE(h->Find("dg-1-full"));
  EXPECT_LT(h->Find("dg-0").rect.y, h->Find("dg-1").rect.y);
  EXPECT_TRUE(h->FindByText("专线 Pro"));
  EXPECT_TRUE(h->FindByLabel("已登录 2 / 最多 3 台"));
  EXPECT_TRUE(h->FindByLabel("已登录 3 / 最多 3 台"));
  Found warn = h->FindByText("名额已满，新设备无法用这个套餐登录，请先下线不用的设备。");
  ASSERT_TRUE(warn);
  EXPECT_EQ(warn.textColor, dangerColor);
  EXPECT_GT(warn.rect.y, h->Find("dg-1").rect.y);

  // This computer carries a badge instead of a button; the others are named for assistive tools.
  EXPECT_TRUE(h->FindByText("本机"));
  EXPECT_TRUE(h->FindByLabel("下线 phone"));
  EXPECT_FALSE(h->FindByLabel("下线 办公室电脑"));
  EXPECT_TRUE(h->Find("dbtn-全部下线"));

  // Only this computer signed in: nothing to sign out at once; a group without devices says so.
  m().acct.devices = {dev(1, "办公室电脑", 6, true)};
  h->Frame();
  EXPECT_FALSE(h->Find("dbtn-全部下线"));
  EXPECT_TRUE(h->Find("dg-1-empty"));
  EXPECT_TRUE(h->FindByText("这个套餐下还没有设备登录"));
}

TEST_F(DevicesPageTest, TheRevokeDialogCallsRevokeDevice) {
  Show();
  h->Click("btn-下线", 0);
  ASSERT_TRUE(m().acct.confirm);
  EXPECT_EQ(m().acct.confirm->ID, 2u);
  h->Frame();
  ASSERT_TRUE(h->Find("alert-confirm-让这台设备下线？-dialog"));
  EXPECT_TRUE(h->FindByText("「phone」会退出登录，需要重新登录才能使用。"));

  h->Click("dlg-取消");
  EXPECT_FALSE(m().acct.confirm);
  h->Frame();
  EXPECT_FALSE(h->Find("alert-confirm-让这台设备下线？-dialog"));

  h->Click("btn-下线", 0);
  h->Frame();
  h->Click("dlg-下线");
  EXPECT_FALSE(m().acct.confirm);
  EXPECT_EQ(t.shop().calls.count("RevokeDevice 2"), 1);
  t.posts.drain();
  EXPECT_EQ(m().acct.devMsg, "phone 已下线");
  h->Frame();
  ASSERT_TRUE(h->Find("dev-msg"));
  EXPECT_EQ(h->Find("dev-msg").textColor, successColor);
  EXPECT_FALSE(h->Find("alert-confirm-让这台设备下线？-dialog"));
}

TEST_F(DevicesPageTest, SignOutOthersAsksFirst) {
  Show();
  h->Click("dbtn-全部下线");
  EXPECT_TRUE(m().acct.confirmOthers);
  h->Frame();
  ASSERT_TRUE(h->Find("alert-confirm-让其他设备全部下线？-dialog"));
  h->Click("dlg-全部下线");
  EXPECT_FALSE(m().acct.confirmOthers);
  EXPECT_EQ(t.shop().calls.count("RevokeOtherDevices"), 1);
}

TEST_F(DevicesPageTest, LoadingOnlyBeforeTheFirstLoadThenTheErrorInPlaceOfTheList) {
  m().acct.loaded = false;
  m().acct.loading = true;
  Show();
  EXPECT_TRUE(h->FindByRole(ui::Role::Status, "加载中"));
  EXPECT_FALSE(h->Find("devices"));

  m().acct.loaded = true;
  h->Frame();
  EXPECT_TRUE(h->Find("devices"));  // a reload keeps the old list on screen

  m().acct.loading = false;
  m().acct.err = "网络错误";
  h->Frame();
  EXPECT_FALSE(h->Find("devices"));
  EXPECT_TRUE(h->Find("btn-重试"));
  EXPECT_FALSE(h->Find("btn-重新登录"));
  h->Click("btn-重试");
  EXPECT_EQ(t.shop().calls.count("Services"), 1);
}

}  // namespace
}  // namespace gui
