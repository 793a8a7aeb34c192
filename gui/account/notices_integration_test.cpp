// Announcements against the development account server: the real account client and the real picture
// client over HTTP on free ports, the model's loads and the layer in a harness window.
#include <gtest/gtest.h>

#include <httplib.h>

#include <memory>
#include <string>

#include "account/client.h"
#include "devkit/server/child_testing.h"
#include "devkit/server/pictureserver.h"
#include "gui/kit/palette.h"
#include "gui/kit/resources.h"
#include "gui/model/server_test.h"
#include "gui/shell/view.h"
#include "host/pictures.h"
#include "toolkit/testing/harness.h"

namespace gui {
namespace {

class NoticesAgainstServer : public testing::ServerTest<> {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(startSignedIn());
    // The host's picture client, let through to this server's loopback port only.
    backend->fetchPicture = [port = server.Port()](const std::string& address) {
      host::PictureOptions o;
      o.testLoopbackPort = port;
      return host::fetchPicture(address, o);
    };
    openWindow(1180, 900);
  }
  void land() {
    t->posts.drain();
    h->Frame();
  }
};

TEST_F(NoticesAgainstServer, ListDotReadingAndPictures) {
  m().loadNotices();
  land();
  ASSERT_FALSE(m().notices.list.empty());
  EXPECT_TRUE(h->Find("rw-notices-dot"));
  int64_t newest = 0;
  for (const auto& a : m().notices.list) newest = std::max(newest, a.ID);

  h->Click("rw-notices");
  land();
  EXPECT_FALSE(h->Find("rw-notices-dot"));
  EXPECT_EQ(m().NoticeSeen, newest);
  std::string first = "notice-" + std::to_string(m().notices.list.front().ID);
  ASSERT_TRUE(h->Find(first));

  // The reading dialog: the fetched body, then its pictures from the server's own route.
  h->Click(first);
  land();
  ASSERT_TRUE(h->Find("notice-dialog"));
  EXPECT_FALSE(m().notices.openLoading);
  EXPECT_TRUE(m().notices.openErr.empty()) << m().notices.openErr;
  land();  // the pictures the first drawing asked for
  ASSERT_FALSE(m().notices.images.empty());
  for (const auto& [src, img] : m().notices.images) {
    EXPECT_FALSE(img->failed) << src;
    EXPECT_FALSE(img->src.Empty()) << src;
    EXPECT_LE(img->src.Width(), noticePictureWidth) << src;
  }
  EXPECT_FALSE(h->FindByText("图片无法加载"));
}

TEST_F(NoticesAgainstServer, StaleFetchDroppedAndStripClosedForTheDay) {
  m().loadNotices();
  land();
  ASSERT_GE(m().notices.list.size(), 2u);
  const auto a = m().notices.list[0], b = m().notices.list[1];

  // The strip shows the first listed; "查看" opens it alone.
  ASSERT_TRUE(h->Find("notice-strip"));
  EXPECT_EQ(h->Find("notice-strip").label, "公告：" + a.Title);
  m().openNotices();
  m().showNotice(a);
  m().showNotice(b);  // before the first reply is applied
  land();
  ASSERT_TRUE(m().notices.open);
  EXPECT_EQ(m().notices.open->ID, b.ID);
  m().closeNotices();
  h->Frame();

  h->Click("notice-close");
  h->Frame();
  EXPECT_FALSE(h->Find("notice-strip"));
  EXPECT_EQ(m().NoticeOff, m().today());
  ASSERT_FALSE(backend->savedSettings.empty());
  EXPECT_EQ(backend->savedSettings.back().NoticeOff, m().today());
}

// Every picture the client must refuse, in one announcement drawn in a window: each ends as
// "图片无法加载", the good one is drawn, and nothing reaches the forbidden server.
TEST(NoticePicturesAgainstPictureServer, RefusedPicturesShowTheirText) {
  ASSERT_TRUE(loadResources());
  devkit::PictureServer forbidden;
  devkit::PictureServer pictures(forbidden.Port());
  const char* refused[] = {"/missing.png", "/over.bin",   "/huge.bin",    "/auth.png",     "/hop/6",   "/to-file",
                           "/to-loopback", "/to-private", "/to-metadata", "/to-localhost", "/bomb.png",
                           "/deep.png"};
  std::string content = "<p>good</p><img src=\"" + pictures.URL("/p.png") + "\">";
  for (const char* path : refused) content += "<img src=\"" + pictures.URL(path) + "\">";
  account::Announcement a{.ID = 1, .Title = "图片", .Content = content, .CreatedAt = ""};

  testing::Harness t;
  t.m->phase = Phase::Main;
  t.m->Look = "light";
  t.m->notices.list = {a};
  t.shop().announcement = [a](int64_t) -> internal::Result<account::Announcement> { return a; };
  t.backend->fetchPicture = [port = pictures.Port()](const std::string& address) {
    host::PictureOptions o;
    o.testLoopbackPort = port;
    return host::fetchPicture(address, o);
  };
  ui::testing::Options o;
  o.width = 1180;
  o.height = 4000;
  ui::testing::Harness h([&t](ui::Context& ctx) { rootView(*t.m, ctx); }, o);
  t.m->now = [&h] { return h.Now(); };
  t.m->openNotices();
  t.m->showNotice(a);
  for (int i = 0; i < 3; ++i) {
    t.posts.drain();
    h.Frame();
  }
  int failed = 0;
  for (const auto& [src, img] : t.m->notices.images) failed += img->failed;
  EXPECT_EQ(failed, int(std::size(refused)));
  EXPECT_FALSE(t.m->notices.images.at(pictures.URL("/p.png"))->failed);
  EXPECT_TRUE(h.FindByText("图片无法加载"));
  EXPECT_EQ(forbidden.TotalHits(), 0);
  for (const char* path : refused) EXPECT_LE(pictures.Hits(path), 1) << path;  // one request per address
}

}  // namespace
}  // namespace gui
