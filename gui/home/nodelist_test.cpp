// The node column and the favourites dialog in a real harness window over the root view: tabs,
// continent and tag chips, empty states, node rows with selection and probes, the favourites tab and
// the dialog's saved edits.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "account/client.h"
#include "gui/kit/cardwidgets.h"
#include "gui/model/page_test.h"
#include "gui/home/home.h"
#include "internal/format.h"

namespace gui {
namespace {

using testing::node;

Server at(std::string name, std::string iso, std::vector<std::string> tags = {}, bool dedi = false) {
  Server s = node(std::move(name), 0, 0, dedi);
  s.ISO = std::move(iso);
  s.Tags = std::move(tags);
  return s;
}

class NodeListTest : public testing::PageTest {
 protected:
  NodeListTest() { m().User = User{}; }

  void Show() { ShowAt(1100, 1000); }
  void Servers(std::vector<Server> list) {
    m().Servers = std::move(list);
    if (h) h->Frame();
  }

  // Names of the node rows drawn, top to bottom.
  std::vector<std::string> rows() {
    std::vector<std::pair<float, std::string>> found;
    for (const auto& s : m().Servers) {
      if (auto f = h->Find(s.Name + "/node")) found.push_back({f.rect.y, s.Name});
    }
    std::sort(found.begin(), found.end());
    std::vector<std::string> names;
    for (auto& [y, n] : found) names.push_back(n);
    return names;
  }
  // Keys of the chips drawn, left to right then top to bottom.
  std::vector<std::string> chips() {
    std::vector<std::string> keys;
    for (const auto& c : continentChoices()) {
      if (h->Find("chip-" + c.value)) keys.push_back(c.value);
    }
    for (const auto& s : m().Servers) {
      for (const auto& tag : s.Tags) {
        std::string k = "tag-" + tag;
        if (h->Find("chip-" + k) && std::find(keys.begin(), keys.end(), k) == keys.end()) keys.push_back(k);
      }
    }
    std::sort(keys.begin(), keys.end(), [&](const std::string& a, const std::string& b) {
      auto ra = h->Find("chip-" + a).rect, rb = h->Find("chip-" + b).rect;
      return ra.y != rb.y ? ra.y < rb.y : ra.x < rb.x;
    });
    return keys;
  }
  bool checked(const std::string& key) { return h->Find(key).checked.value_or(false); }
  // Elements in the tree under the given key, itself included.
  int elementsUnder(const std::string& key) {
    const ui::Element* e = h->Find(key).element;
    if (!e) return 0;
    int n = 0;
    auto walk = [&](auto&& self, const ui::Element* x) -> void {
      n++;
      for (const ui::Element* c = x->FirstChild(); c; c = c->Next()) self(self, c);
    };
    walk(walk, e);
    return n;
  }
  // The name of the node whose row holds the point, or empty.
  std::string rowAt(ui::Point p) {
    for (const auto& s : m().Servers) {
      ui::testing::Found f = h->Find(s.Name + "/node");
      if (f && f.rect.Contains(p)) return s.Name;
    }
    return {};
  }
};

TEST_F(NodeListTest, EmptyStates) {
  struct Case {
    bool user;
    const char* tab;
    const char* text;  // nullptr: neither placeholder
    bool spinner;
  } cases[] = {
      {false, "", "正在获取节点…", true},  {false, "fav", "正在获取节点…", true},
      {true, "all", "暂无可用节点", false}, {true, "fav", "暂无可用节点", false},
      {false, "dedi", nullptr, false},
  };
  Show();
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.tab) + (c.user ? " user" : " no user"));
    if (c.user) {
      m().User = User{};
    } else {
      m().User.reset();
    }
    m().nodeTab = c.tab;
    h->Frame();
    for (const char* text : {"正在获取节点…", "暂无可用节点"}) {
      EXPECT_EQ(bool(h->FindByText(text)), c.text && std::string(c.text) == text) << text;
    }
    if (c.text) {
      EXPECT_EQ(h->FindByText(c.text).textColor, mutedColor);
    }
    EXPECT_EQ(bool(h->FindByRole(ui::Role::Status, "加载中")), c.spinner);
    // Only the placeholder: no chips, no favourites header.
    EXPECT_FALSE(h->Find("chips"));
    EXPECT_FALSE(h->Find("fav-head"));
  }
}

// A load that failed replaces the endless spinner with its reason and "重试", which asks the engine
// again through Refresh; a failed retry shows its own reason, data that arrives ends the error.
TEST_F(NodeListTest, AFailedLoadShowsItsErrorWithRetry) {
  m().User.reset();
  Show();
  EXPECT_TRUE(h->FindByText("正在获取节点…"));

  m().AppDataFailed(internal::Error("no user or servers in {}"));
  for (const char* tab : {"", "fav"}) {
    SCOPED_TRACE(tab);
    m().nodeTab = tab;
    h->Frame();
    ui::testing::Found text = h->FindByText("获取节点失败：no user or servers in {}");
    ASSERT_TRUE(text);
    EXPECT_EQ(text.textColor, dangerColor);
    EXPECT_TRUE(h->Find("btn-重试"));
    EXPECT_FALSE(h->Find("btn-重新登录"));
    EXPECT_FALSE(h->FindByText("正在获取节点…"));
    EXPECT_FALSE(h->FindByRole(ui::Role::Status, "加载中"));
  }
  m().nodeTab.clear();

  struct Case {
    internal::Error err;
    const char* text;
    bool relogin;
  } cases[] = {
      {internal::Error("网络错误：connection refused"), "获取节点失败：网络错误：connection refused", false},
      {account::ErrLoginExpired, "获取节点失败：账户会话已过期，请退出后重新登录", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    t.backend->refresh = [&c]() -> internal::Result<> { return internal::Fail(c.err); };
    t.backend->calls.clear();
    h->Click("btn-重试");
    EXPECT_EQ(t.backend->calls.count("Refresh"), 1);
    // While the request runs the spinner is back and there is nothing to click twice.
    EXPECT_TRUE(h->FindByText("正在获取节点…"));
    EXPECT_FALSE(h->Find("btn-重试"));
    t.posts.drain();
    h->Frame();
    EXPECT_TRUE(h->FindByText(c.text));
    EXPECT_EQ(bool(h->Find("btn-重新登录")), c.relogin);
  }

  // A retry the engine accepts waits for the data, which ends the error.
  t.backend->refresh = []() -> internal::Result<> { return {}; };
  h->Click("btn-重试");
  EXPECT_EQ(t.posts.drain(), 0u);
  EXPECT_TRUE(m().appErr.empty());
  m().SetAppData(User{}, std::vector<Server>{at("a", "HK")});
  h->Frame();
  EXPECT_EQ(rows(), (std::vector<std::string>{"a"}));

  // A failure while nodes are listed leaves them on screen, and a sign-out forgets it.
  m().AppDataFailed(internal::Error("not JSON: x"));
  h->Frame();
  EXPECT_EQ(rows(), (std::vector<std::string>{"a"}));
  EXPECT_FALSE(h->Find("btn-重试"));
  m().logout();
  EXPECT_TRUE(m().appErr.empty());
}

TEST_F(NodeListTest, OnlyDedicatedLinesLeaveTheAllTabEmpty) {
  Servers({at("1.2.3.4", "JP", {"x"}, true), at("5.6.7.8", "US", {}, true)});
  Show();
  EXPECT_EQ(chips(), (std::vector<std::string>{"all"}));
  EXPECT_TRUE(rows().empty());
  ui::testing::Found f = h->FindByText("这个地区暂时没有节点");
  ASSERT_TRUE(f);
  EXPECT_EQ(f.fontSize, 13);
  EXPECT_EQ(f.textColor, mutedColor);
}

TEST_F(NodeListTest, ContinentChips) {
  Servers({at("hk", "HK"), at("zz", "ZZ"), at("us", "US"), at("jp", " jp "), at("de", "de"), at("none", ""),
           at("fr-line", "FR", {}, true)});
  Show();
  // Present continents in the table's order; the unknown codes and the dedicated line add none.
  EXPECT_EQ(chips(), (std::vector<std::string>{"all", "asia", "eu", "na"}));
  EXPECT_EQ(h->Find("chip-asia").label, "亚洲");
  EXPECT_EQ(h->Find("chip-asia").role, ui::Role::RadioButton);
  EXPECT_TRUE(checked("chip-all"));
  EXPECT_EQ(rows(), (std::vector<std::string>{"hk", "zz", "us", "jp", "de", "none"}));

  h->Click("chip-asia");
  EXPECT_EQ(m().nodeFilter, "asia");
  EXPECT_TRUE(checked("chip-asia"));
  EXPECT_FALSE(checked("chip-all"));
  EXPECT_EQ(h->Find("chip-asia").background, accentSoftBg);
  EXPECT_EQ(h->FindByText("亚洲").textColor, accentColor);
  EXPECT_EQ(h->FindByText("欧洲").textColor, mutedColor);
  EXPECT_EQ(rows(), (std::vector<std::string>{"hk", "jp"}));

  // The last European node goes: the chip goes with it, the filter stays and nothing is listed.
  h->Click("chip-eu");
  Servers({at("hk", "HK"), at("us", "US")});
  EXPECT_EQ(m().nodeFilter, "eu");
  EXPECT_EQ(chips(), (std::vector<std::string>{"all", "asia", "na"}));
  EXPECT_TRUE(rows().empty());
  EXPECT_TRUE(h->FindByText("这个地区暂时没有节点"));
  EXPECT_FALSE(checked("chip-all"));

  h->Click("chip-all");
  EXPECT_EQ(m().nodeFilter, "all");
  EXPECT_EQ(rows(), (std::vector<std::string>{"hk", "us"}));
}

TEST_F(NodeListTest, TagChips) {
  Servers({at("a", "HK", {"IEPL", "流媒体"}), at("b", "JP", {"流媒体"}), at("c", "US", {"IEPL", "原生"}),
           at("d", "US"), at("line", "SG", {"独享"}, true)});
  Show();
  // Tags right after "全部", in the order they first appear; dedicated lines' tags are not offered.
  EXPECT_EQ(chips(), (std::vector<std::string>{"all", "tag-IEPL", "tag-流媒体", "tag-原生", "asia", "na"}));
  EXPECT_EQ(h->Find("chip-tag-IEPL").role, ui::Role::CheckBox);

  h->Click("chip-tag-IEPL");
  EXPECT_EQ(m().nodeTags, (std::map<std::string, bool>{{"IEPL", true}}));
  EXPECT_TRUE(checked("chip-tag-IEPL"));
  EXPECT_FALSE(checked("chip-all"));  // a tag is selected
  EXPECT_EQ(rows(), (std::vector<std::string>{"a", "c"}));

  // A second tag narrows (both must be carried); a continent chip keeps the tags.
  h->Click("chip-tag-流媒体");
  EXPECT_EQ(rows(), (std::vector<std::string>{"a"}));
  h->Click("chip-na");
  EXPECT_EQ(m().nodeTags.size(), 2u);
  EXPECT_TRUE(rows().empty());
  EXPECT_TRUE(h->FindByText("没有同时属于所选分组的节点"));
  EXPECT_FALSE(h->FindByText("这个地区暂时没有节点"));

  // Clicking a selected tag clears it.
  h->Click("chip-tag-流媒体");
  EXPECT_EQ(m().nodeTags.count("流媒体"), 0u);
  EXPECT_EQ(rows(), (std::vector<std::string>{"c"}));

  // "全部" clears the tags and the continent at once.
  h->Click("chip-tag-原生");
  h->Click("chip-all");
  EXPECT_TRUE(m().nodeTags.empty());
  EXPECT_EQ(m().nodeFilter, "all");
  EXPECT_TRUE(checked("chip-all"));
  EXPECT_EQ(rows(), (std::vector<std::string>{"a", "b", "c", "d"}));
}

TEST_F(NodeListTest, ATagNoNodeCarriesDoesNotFilter) {
  Servers({at("a", "HK", {"IEPL"}), at("b", "JP")});
  m().nodeTags = {{"gone", true}, {"IEPL", false}};
  Show();
  EXPECT_TRUE(checked("chip-all"));
  EXPECT_FALSE(h->Find("chip-tag-gone"));
  EXPECT_FALSE(checked("chip-tag-IEPL"));
  EXPECT_EQ(rows(), (std::vector<std::string>{"a", "b"}));
}

TEST_F(NodeListTest, TabsSwitchAndKeepTheFilters) {
  Servers({at("a", "HK", {"IEPL"}), at("b", "US")});
  Show();
  EXPECT_TRUE(checked("tab-all"));  // empty counts as "all"
  EXPECT_EQ(h->Find("tab-all").role, ui::Role::Tab);
  EXPECT_EQ(h->FindByText("全部节点").textColor, textColor);
  EXPECT_EQ(h->FindByText("全部节点").weight, 700);
  EXPECT_EQ(h->FindByText("独享 IP").textColor, mutedColor);
  EXPECT_EQ(h->FindByText("独享 IP").weight, 600);
  h->Click("chip-na");
  h->Click("chip-tag-IEPL");

  h->Click("tab-dedi");
  EXPECT_EQ(m().nodeTab, "dedi");
  EXPECT_TRUE(checked("tab-dedi"));
  EXPECT_FALSE(checked("tab-all"));
  EXPECT_FALSE(h->Find("chips"));
  EXPECT_TRUE(rows().empty());

  h->Click("tab-all");
  EXPECT_EQ(m().nodeFilter, "na");
  EXPECT_EQ(m().nodeTags, (std::map<std::string, bool>{{"IEPL", true}}));
  EXPECT_TRUE(checked("chip-na"));

  // The underline of the active tab covers the strip's bottom border.
  ui::testing::Found tab = h->Find("tab-all");
  EXPECT_EQ(tab.rect.h, 44);
}

TEST_F(NodeListTest, RowsSelectAndProbe) {
  Servers({at("a", "HK"), at("b", "JP")});
  m().Selected = "a";
  m().conn.latencies["b"] = {.ms = 120};
  t.backend->probe = [](const std::string&) -> internal::Result<int64_t> { return 35; };
  Show();
  EXPECT_EQ(h->Find("a/node").background, surfaceBg);
  EXPECT_EQ(h->Find("b/node").background, clearColor);
  EXPECT_EQ(h->FindByText("a").weight, 600);
  EXPECT_EQ(h->FindByText("b").weight, 500);
  EXPECT_EQ(h->FindByText("120 ms").textColor, warnColor);
  EXPECT_EQ(h->Find("b/pick").label, "选择节点 b");
  EXPECT_EQ(h->Find("b/test").label, "测速 b");
  EXPECT_EQ(h->Find("b/test").tooltip, "单独测速");

  // Only the pick area selects.
  h->Click("b/test");
  EXPECT_EQ(m().Selected, "a");
  h->Click("b/pick");
  EXPECT_EQ(m().Selected, "b");
  EXPECT_EQ(h->Find("b/node").background, surfaceBg);

  // The probe runs once however often the button is pressed, and shows its state until it lands.
  EXPECT_EQ(t.backend->calls.count("Probe b"), 1);
  h->Click("b/test");
  EXPECT_EQ(t.backend->calls.count("Probe b"), 1);
  ui::testing::Found busy = h->FindByText("测速中…");
  ASSERT_TRUE(busy);
  EXPECT_EQ(busy.textColor, faintColor);
  t.posts.drain();
  h->Frame();
  EXPECT_FALSE(h->FindByText("测速中…"));
  EXPECT_EQ(h->FindByText("35 ms").textColor, successColor);

  // While connecting a pick changes nothing.
  m().State = ConnState::Connecting;
  h->Click("a/pick");
  EXPECT_EQ(m().Selected, "b");
}

TEST_F(NodeListTest, TheProbeIconPulsesOnlyWhileProbing) {
  Servers({at("a", "HK"), at("b", "JP")});
  m().conn.latencies["a"].probing = true;
  Show();
  // The icon is the button's only child; the probing one starts the loop at 0.5 and rises.
  auto iconOpacity = [&](const char* key) {
    const ui::Element* button = h->Find(key).element;
    return button && button->FirstChild() ? button->FirstChild()->GetStyle().opacity : -1.0f;
  };
  EXPECT_FLOAT_EQ(iconOpacity("a/test"), 0.5f);
  EXPECT_FLOAT_EQ(iconOpacity("b/test"), 1.0f);
  h->Advance(std::chrono::milliseconds(500));
  EXPECT_GT(iconOpacity("a/test"), 0.6f);
  EXPECT_LT(iconOpacity("a/test"), 0.9f);
  EXPECT_FLOAT_EQ(iconOpacity("b/test"), 1.0f);
  // The probe lands: the pulse stops.
  m().conn.latencies["a"] = {.ms = 50};
  h->Frame();
  EXPECT_FLOAT_EQ(iconOpacity("a/test"), 1.0f);
}

TEST_F(NodeListTest, LatencyButtonProbesTheTabIgnoringChips) {
  Servers({at("a", "HK", {"IEPL"}), at("b", "US"), at("line", "JP", {}, true)});
  m().Favorites = {{"line", true}, {"b", true}, {"gone", true}};
  Show();
  ui::testing::Found btn = h->Find("test-all");
  EXPECT_EQ(btn.label, "测试延迟");
  EXPECT_EQ(btn.rect.h, 32);
  h->Click("chip-tag-IEPL");
  h->Click("test-all");
  EXPECT_EQ(t.backend->calls.all(), (std::vector<std::string>{"Probe a", "Probe b"}));
  t.posts.drain();

  t.backend->calls.clear();
  h->Click("tab-fav");
  h->Click("test-all");
  EXPECT_EQ(t.backend->calls.all(), (std::vector<std::string>{"Probe b", "Probe line"}));
}

TEST_F(NodeListTest, FavouritesTab) {
  Servers({at("a", "HK", {"IEPL"}), at("b", "US"), at("line", "JP", {}, true), at("c", "DE")});
  // Marked in another order than the list's; one name no node has; one unmarked entry.
  m().Favorites = {{"c", true}, {"zz-gone", true}, {"line", true}, {"a", false}};
  m().nodeFilter = "asia";
  m().nodeTags = {{"IEPL", true}};
  m().nodeTab = "fav";
  Show();
  EXPECT_TRUE(h->FindByText("收藏节点"));
  EXPECT_TRUE(h->FindByText("常用的节点放在这里，一点就连"));
  // List order, the dedicated line included, chips ignored, the unknown name left out.
  EXPECT_EQ(rows(), (std::vector<std::string>{"line", "c"}));
  EXPECT_FALSE(h->Find("chips"));
  EXPECT_FALSE(h->Find("fav-empty"));
  h->Click("soft-编辑");
  EXPECT_TRUE(m().favOpen);
  EXPECT_TRUE(h->Find("fav-dialog"));

  // With no favourite among the current nodes: the empty card and its "添加".
  m().favOpen = false;
  m().Favorites = {{"zz-gone", true}, {"a", false}};
  h->Frame();
  EXPECT_TRUE(rows().empty());
  EXPECT_FALSE(h->Find("soft-编辑"));
  ASSERT_TRUE(h->Find("fav-empty"));
  EXPECT_TRUE(h->FindByText("还没有收藏节点"));
  EXPECT_TRUE(h->FindByText("把常用的几个节点加进来，下次不用再翻列表"));
  EXPECT_EQ(h->Find("soft-添加").rect.h, 36);
  h->Click("soft-添加");
  EXPECT_TRUE(m().favOpen);
}

TEST_F(NodeListTest, FavouritesDialogSavesEveryToggle) {
  Servers({at("a", "HK"), at("b", "US"), at("line", "JP", {}, true)});
  m().Favorites = {{"zz-gone", true}};
  m().conn.latencies["b"] = {.ms = 88};
  m().nodeTab = "fav";  // no rows beneath the dialog
  m().favOpen = true;
  Show();
  ui::testing::Found panel = h->Find("fav-dialog");
  ASSERT_TRUE(panel);
  EXPECT_EQ(panel.rect.w, 460);
  EXPECT_EQ(panel.rect.h, 600);
  // The name no node has is not counted.
  EXPECT_TRUE(h->FindByText("添加收藏节点"));
  EXPECT_TRUE(h->FindByText("已选 0 个"));
  // Every node, dedicated lines included, in list order.
  for (const char* n : {"a", "b", "line"}) {
    ui::testing::Found row = h->Find(std::string("fav-") + n);
    ASSERT_TRUE(row) << n;
    EXPECT_EQ(row.role, ui::Role::CheckBox);
    EXPECT_FALSE(row.checked.value_or(true));
    EXPECT_EQ(row.label, n);
  }
  EXPECT_LT(h->Find("fav-a").rect.y, h->Find("fav-b").rect.y);
  EXPECT_LT(h->Find("fav-b").rect.y, h->Find("fav-line").rect.y);
  EXPECT_EQ(h->FindByText("88 ms").textColor, mutedColor);

  h->Click("fav-line");
  h->Click("fav-a");
  EXPECT_TRUE(checked("fav-a"));
  EXPECT_EQ(h->Find("fav-a").background, accentSoftBg);
  EXPECT_TRUE(h->FindByText("编辑收藏节点"));
  EXPECT_TRUE(h->FindByText("已选 2 个"));
  ASSERT_EQ(t.backend->savedSettings.size(), 2u);
  // Current nodes in list order, then the unknown names sorted.
  EXPECT_EQ(t.backend->savedSettings[1].Favorites, (std::vector<std::string>{"a", "line", "zz-gone"}));

  // Unchecking keeps a false entry, which the saved list leaves out.
  h->Click("fav-a");
  EXPECT_EQ(m().Favorites.at("a"), false);
  ASSERT_EQ(t.backend->savedSettings.size(), 3u);
  EXPECT_EQ(t.backend->savedSettings[2].Favorites, (std::vector<std::string>{"line", "zz-gone"}));
}

TEST_F(NodeListTest, FavouritesDialogClosesThreeWaysKeepingChanges) {
  Servers({at("a", "HK"), at("b", "US")});
  Show();
  for (const char* how : {"close", "fav-done", "scrim"}) {
    SCOPED_TRACE(how);
    m().favOpen = true;
    h->Frame();
    h->Click("fav-b");
    bool want = m().Favorites.at("b");
    if (std::string(how) == "scrim") {
      ui::testing::Found s = h->Find("fav-scrim");
      h->ClickAt({s.rect.x + 10, s.rect.y + 10});
    } else {
      h->Click(how);
    }
    EXPECT_FALSE(m().favOpen);
    EXPECT_FALSE(h->Find("fav-dialog"));
    EXPECT_EQ(m().Favorites.at("b"), want);
  }
  EXPECT_EQ(t.backend->savedSettings.size(), 3u);
  // Done is the filled button.
  m().favOpen = true;
  h->Frame();
  EXPECT_EQ(h->Find("fav-done").background, primaryBg);
  EXPECT_EQ(h->Find("fav-done").label, "完成");
}

TEST_F(NodeListTest, HoverColours) {
  Servers({at("a", "HK"), at("b", "JP", {"IEPL"})});
  m().Selected = "a";
  Show();
  struct Case {
    const char* hover;
    const char* key;  // element whose background is read
    Color before, after;
  } cases[] = {
      {"b/node", "b/node", clearColor, withAlpha(surfaceBg, 153)},
      {"a/node", "a/node", surfaceBg, surfaceBg},  // selected stays
      {"b/test", "b/test", clearColor, hoverBg},
      {"chip-asia", "chip-asia", clearColor, surfaceBg},
      {"chip-tag-IEPL", "chip-tag-IEPL", clearColor, surfaceBg},
      {"test-all", "test-all", clearColor, accentSoftBg},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.hover);
    h->Leave();
    EXPECT_EQ(h->Find(c.key).background, c.before);
    h->Hover(c.hover);
    EXPECT_EQ(h->Find(c.key).background, c.after);
  }
  h->Leave();
  EXPECT_EQ(h->FindByText("独享 IP").textColor, mutedColor);
  h->Hover("tab-dedi");
  EXPECT_EQ(h->FindByText("独享 IP").textColor, textColor);

  m().favOpen = true;
  h->Frame();
  h->Hover("fav-b");
  EXPECT_EQ(h->Find("fav-b").background, surfaceBg);
  h->Hover("fav-done");
  EXPECT_EQ(h->Find("fav-done").background, primaryHoverBg);
}

std::vector<Server> manyNodes(int n) {
  std::vector<Server> list;
  for (int i = 0; i < n; i++) list.push_back(at(internal::Sprintf("n%05d", i), i % 2 ? "JP" : "US"));
  return list;
}

TEST_F(NodeListTest, TenThousandNodesBuildOnlyTheRowsInView) {
  Servers(manyNodes(10000));
  Show();
  ui::testing::Found list = h->Find("node-list");
  ASSERT_TRUE(list);
  // About a screenful of rows (the window is 1000 high, a row 56), not ten thousand.
  int built = h->Count("node");
  EXPECT_GE(built, int(list.rect.h / 56));
  EXPECT_LE(built, int(1000 / 56) + 4);
  EXPECT_LT(elementsUnder("node-list"), 20 * built);
  EXPECT_TRUE(h->Find("n00000/node").visible);
  EXPECT_FALSE(h->Find("n09999/node"));

  // The extent is every row and the bottom padding: the end shows the last node right above it.
  h->Scroll("node-list", 10000 * 56);
  list = h->Find("node-list");
  ui::testing::Found last = h->Find("n09999/node");
  ASSERT_TRUE(last);
  EXPECT_TRUE(last.visible);
  EXPECT_EQ(last.rect.y + last.rect.h, list.rect.y + list.rect.h - 16);
  EXPECT_EQ(last.rect.h, 56);
  EXPECT_FALSE(h->Find("n00000/node"));
  EXPECT_LE(h->Count("node"), int(1000 / 56) + 4);
  h->Click("n09999/pick");
  EXPECT_EQ(m().Selected, "n09999");
  EXPECT_EQ(h->Find("n09999/node").background, surfaceBg);
  EXPECT_EQ(h->FindByText("n09999").weight, 600);
  // The probe button of a row far down probes that node.
  h->Click("n09998/test");
  EXPECT_EQ(t.backend->calls.count("Probe n09998"), 1);
}

TEST_F(NodeListTest, FavouritesDialogBuildsOnlyTheRowsInView) {
  constexpr int n = 5000;
  constexpr float pitch = 50;  // a row of 48 and the gap below it
  Servers(manyNodes(n));
  m().nodeTab = "fav";  // no node rows beneath the dialog
  m().favOpen = true;
  Show();
  auto built = [&] {
    int rows = 0;
    for (const auto& s : m().Servers) rows += bool(h->Find("fav-" + s.Name));
    return rows;
  };
  ui::testing::Found list = h->Find("fav-list");
  ASSERT_TRUE(list);
  // About a panel of rows (the window is 1000 high), not five thousand.
  int first = built();
  EXPECT_GE(first, int(list.rect.h / pitch));
  EXPECT_LE(first, int(1000 / pitch) + 4);
  EXPECT_LT(elementsUnder("fav-list"), 20 * first);
  EXPECT_TRUE(h->Find("fav-n00000").visible);
  EXPECT_EQ(h->Find("fav-n00001").rect.y - h->Find("fav-n00000").rect.y, pitch);
  EXPECT_FALSE(h->Find("fav-n04999"));

  // The extent is every row: the end shows the last node, its gap below it.
  h->Scroll("fav-list", n * pitch);
  list = h->Find("fav-list");
  ui::testing::Found last = h->Find("fav-n04999");
  ASSERT_TRUE(last);
  EXPECT_TRUE(last.visible);
  EXPECT_EQ(last.rect.h, 48);
  EXPECT_EQ(last.rect.y + last.rect.h + 2, list.rect.y + list.rect.h);
  EXPECT_FALSE(h->Find("fav-n00000"));
  EXPECT_LE(built(), int(1000 / pitch) + 4);

  // A row far down toggles its node, saves, and keeps its state when scrolled away and back.
  h->Click("fav-n04998");
  EXPECT_TRUE(checked("fav-n04998"));
  EXPECT_TRUE(m().Favorites.at("n04998"));
  EXPECT_EQ(h->Find("fav-n04998").background, accentSoftBg);
  EXPECT_TRUE(h->FindByText("已选 1 个"));
  ASSERT_EQ(t.backend->savedSettings.size(), 1u);
  EXPECT_EQ(t.backend->savedSettings[0].Favorites, (std::vector<std::string>{"n04998"}));
  h->Hover("fav-n04999");
  EXPECT_EQ(h->Find("fav-n04999").background, surfaceBg);
  h->Scroll("fav-list", -n * pitch);
  EXPECT_FALSE(h->Find("fav-n04998"));
  EXPECT_TRUE(h->Find("fav-n00000").visible);
  h->Scroll("fav-list", 2500 * pitch);
  ASSERT_TRUE(h->Find("fav-n02500"));
  EXPECT_FALSE(checked("fav-n02500"));
  h->Scroll("fav-list", n * pitch);
  EXPECT_TRUE(checked("fav-n04998"));
  h->Click("fav-n04998");
  EXPECT_FALSE(checked("fav-n04998"));
  EXPECT_FALSE(m().Favorites.at("n04998"));
  EXPECT_TRUE(h->FindByText("已选 0 个"));
}

TEST_F(NodeListTest, HoverFollowsTheRowUnderThePointerAfterAScroll) {
  Servers(manyNodes(10000));
  Show();
  ui::Point p = h->Find("n00003/node").rect.Center();
  h->MoveTo(p);
  EXPECT_EQ(rowAt(p), "n00003");
  EXPECT_EQ(h->Find("n00003/node").background, withAlpha(surfaceBg, 153));
  struct Case {
    float dy;
    const char* under;
  } cases[] = {{56, "n00004"}, {56 * 100, "n00104"}, {-56 * 50, "n00054"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.under);
    h->ScrollAt(p, c.dy);
    ASSERT_EQ(rowAt(p), c.under);
    EXPECT_EQ(h->Find(std::string(c.under) + "/node").background, withAlpha(surfaceBg, 153));
    // No other row built reads as hovered.
    int hot = 0;
    for (int i = 0; i < h->Count("node"); i++) hot += h->Find("node", i).background == withAlpha(surfaceBg, 153);
    EXPECT_EQ(hot, 1);
  }
}

TEST_F(NodeListTest, ManyTagChipsStayOnOneLineAndScrollSideways) {
  std::vector<Server> list;
  for (int i = 0; i < 40; i++) list.push_back(at(internal::Sprintf("n%02d", i), "HK", {internal::Sprintf("标签%02d", i)}));
  list.push_back(at("us", "US"));
  Servers({at("x", "HK")});
  Show();
  ui::testing::Found few = h->Find("chips");
  float listTop = h->Find("node-list").rect.y;
  Servers(list);

  ui::testing::Found chips = h->Find("chips");
  EXPECT_EQ(chips.rect.h, 32);
  EXPECT_EQ(chips.rect.y, few.rect.y);
  EXPECT_EQ(h->Find("node-list").rect.y, listTop);  // the rows do not move down
  for (const std::string& k : this->chips()) {
    SCOPED_TRACE(k);
    ui::testing::Found c = h->Find("chip-" + k);
    EXPECT_EQ(c.rect.y, chips.rect.y);
    EXPECT_EQ(c.rect.h, 32);
  }
  // The chips keep their order along the line: "全部", the tags, then the continents.
  ui::testing::Found lastChip = h->Find("chip-na");
  EXPECT_GT(lastChip.rect.x, h->Find("chip-tag-标签39").rect.x);
  EXPECT_FALSE(lastChip.visible);

  // A horizontal wheel brings the last chip into view; a click on it filters.
  h->ScrollX("chips", 10000);
  lastChip = h->Find("chip-na");
  EXPECT_TRUE(lastChip.visible);
  EXPECT_LE(lastChip.rect.x + lastChip.rect.w, chips.rect.x + chips.rect.w);
  EXPECT_FALSE(h->Find("chip-all").visible);
  h->Click("chip-na");
  EXPECT_EQ(m().nodeFilter, "na");
  EXPECT_TRUE(checked("chip-na"));
  EXPECT_EQ(rows(), (std::vector<std::string>{"us"}));
  // A tag chip from the far end of the line filters as well.
  h->Click("chip-tag-标签39");
  EXPECT_EQ(m().nodeTags, (std::map<std::string, bool>{{"标签39", true}}));
  EXPECT_TRUE(rows().empty());
  EXPECT_TRUE(h->FindByText("没有同时属于所选分组的节点"));
}

TEST_F(NodeListTest, DarkLookWeights) {
  Servers({at("a", "HK")});
  m().Look = "dark";
  m().Selected = "a";
  m().nodeTab = "fav";
  m().Favorites = {{"a", true}};
  Show();
  EXPECT_EQ(h->FindByText("收藏").weight, 600);
  EXPECT_EQ(h->FindByText("全部节点").weight, 500);
  EXPECT_EQ(h->FindByText("收藏节点").weight, 600);
  EXPECT_EQ(h->FindByText("a").weight, 500);
}

}  // namespace
}  // namespace gui
