// The rules tab and its import dialog in real harness windows: the boxes and their counts, the
// error block, the save and its messages, the banner, reloading the tab, and the import flow with
// real files (picked and dropped).
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "gui/kit/palette.h"
#include "gui/kit/resources.h"
#include "gui/model/fake_test.h"
#include "gui/settings/rules.h"
#include "gui/shell/view.h"
#include "toolkit/testing/harness.h"

namespace gui {
namespace {

namespace fs = std::filesystem;

// Each case works on a Model with a fake backend and drives it through the drawn window: click or
// type, drain the posted results, draw a frame, then look at what is shown. Without the drain a
// finished task's result has not reached the Model; without the frame the window still shows the
// old state.
class RulesTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_TRUE(loadResources()); }

  // Puts the Model on the main page in rule mode, so the global-mode banner is absent unless a
  // case asks for it.
  RulesTest() {
    t.m->Look = "light";
    t.m->phase = Phase::Main;
    t.m->Email = "lin@example.com";
    t.m->Selected = "香港 01";
    t.m->Mode = "rule";
    // A folder of its own: ctest runs the cases in parallel processes, where the same address (and so
    // a name made from it) can come up twice.
    std::string pattern = (fs::temp_directory_path() / "vorn-rules-tab-XXXXXX").string();
    // mkdtemp replaces the X characters inside the string itself, so dir is taken from pattern
    // after the call, and only if it succeeded.
    if (::mkdtemp(pattern.data())) dir = pattern;
  }
  ~RulesTest() override {
    // The look is shared beyond this fixture, so it is put back for the next case.
    applyLook(false);
    // The error_code overload reports a failed delete instead of throwing, which must not happen
    // in a destructor.
    std::error_code ec;
    fs::remove_all(dir, ec);
  }

  // Rules meant to appear in the boxes must be set on the Model before this call, because opening
  // the tab loads them.
  void Show() {
    ui::testing::Options o;
    o.width = 1080;
    o.height = 1000;
    // The callback goes through t.m on each frame and does not hold a Model of its own.
    h = std::make_unique<ui::testing::Harness>([this](ui::Context& ctx) { rootView(*t.m, ctx); }, o);
    m().openSettings("rules");
    h->Frame();
  }

  std::string file(const std::string& name, const std::string& text) {
    fs::path p = dir / name;
    // Binary mode keeps the byte count exact, which the size cases rely on. The unnamed stream
    // closes at the end of the statement, so the file is complete before its path is returned.
    std::ofstream(p, std::ios::binary) << text;
    return p.string();
  }

  // Types the lines, Enter between them.
  void typeInto(const std::string& key, const std::vector<std::string>& lines) {
    // The click gives the text area the keyboard focus; the keys that follow go there.
    h->Click(key + "-text");
    for (size_t i = 0; i < lines.size(); ++i) {
      if (i > 0) h->Key("Enter");
      h->Type(lines[i]);
    }
    h->Frame();
  }

  // Holds the next task back until release.
  void hold() {
    // There is room for one task: a second one started before release would replace the first.
    m().Go = [this](Task task) { pending = std::move(task); };
  }
  void release() {
    // Later tasks run at once again. This is set before the held task runs, so work that it starts
    // is not held back too.
    m().Go = [](Task task) { task(); };
    auto task = std::move(pending);
    // Requires a held task. Its result arrives through the posted queue, so the drain has to come
    // after it and the frame last.
    task();
    t.posts.drain();
    h->Frame();
  }

  // Both accessors look through t on each call, so they follow when a case swaps in another Model
  // or backend.
  Model& m() { return *t.m; }
  testing::FakeBackend& b() { return *t.backend; }

  testing::Harness t;
  // Declared after t and so destroyed before it: the window's callback uses the Model that t
  // holds.
  std::unique_ptr<ui::testing::Harness> h;
  Task pending;
  fs::path dir;
};

TEST_F(RulesTest, BoxesCountLinesLive) {
  m().Rules.DirectDomains = {"a.com", "b.com"};
  Show();
  EXPECT_EQ(h->Find("dd-text").value, "a.com\nb.com");
  EXPECT_EQ(h->Find("rb-dd-count").text, "2 条");
  EXPECT_EQ(h->Find("rb-pi-count").text, "未设置");
  // Four lines are typed but two count, because the comment and the line of spaces are skipped.
  typeInto("pi", {"10.0.0.1", "# only a note", "   ", "10.0.0.2"});
  EXPECT_EQ(h->Find("rb-pi-count").text, "2 条");
  EXPECT_EQ(h->Find("pi-text").label, "代理 IP");
}

TEST_F(RulesTest, ErrorsBlockTheSaveAndShowEightAndACount) {
  Show();
  std::string bad;
  // Nine bad domains and the one bad address below make ten errors: eight rows and "2 more". The
  // newline at the end of the text adds no error of its own.
  for (int i = 0; i < 9; ++i) bad += "bad!" + std::to_string(i) + "\n";
  m().rules.directDomains = bad;
  m().rules.proxyIPs = "nope";
  m().rules.msg = "规则已保存，已立即生效";
  h->Click("abtn-保存");
  h->Frame();
  EXPECT_EQ(b().calls.count("SaveRules 0"), 0);
  ASSERT_TRUE(h->Find("rules-errs"));
  EXPECT_EQ(h->Find("err-0").text, "直连域名：bad!0");
  EXPECT_EQ(h->Find("err-7").text, "直连域名：bad!7");
  EXPECT_FALSE(h->Find("err-8"));
  EXPECT_EQ(h->Find("err-more").text, "…还有 2 条");
  EXPECT_EQ(m().rules.directDomains, bad) << "the boxes stay as typed";
  EXPECT_EQ(h->Find("rules-msg").text, "规则已保存，已立即生效") << "the old message stays";

  // Exactly eight: no count line.
  m().rules.directDomains = "a!\nb!\nc!\nd!\ne!\nf!\ng!";
  h->Click("abtn-保存");
  h->Frame();
  EXPECT_TRUE(h->Find("err-7"));
  // Seven bad domains come first, so the bad address is the eighth error, at index 7, and exactly
  // fills the limit.
  EXPECT_EQ(h->Find("err-7").text, "代理 IP：nope");
  EXPECT_FALSE(h->Find("err-more"));
}

TEST_F(RulesTest, SaveRewritesTheBoxesOnceAndSetsTheMessage) {
  const struct {
    const char* name;
    bool connected, fail;
    const char* msg;
  } cases[] = {
      {"connected", true, false, "规则已保存，已立即生效"},
      {"idle", false, false, "规则已保存，下次连接成功后自动应用"},
      {"apply failed", true, true, "规则已保存，重新连接后生效"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new backend and Model per case, so call counts and messages start from nothing. The
    // backend comes first because the Model is built on it; the posts queue is the fixture's own
    // and is connected again.
    t.backend = std::make_shared<testing::FakeBackend>();
    t.m = NewModel(t.backend);
    t.m->Post = t.posts.func();
    t.m->phase = Phase::Main;
    t.m->Mode = "rule";
    t.m->State = c.connected ? ConnState::Connected : ConnState::Disconnected;
    // The backend refuses the rules, yet the expected message says they are saved and will apply
    // on reconnecting: a failed apply does not undo the save.
    if (c.fail) b().saveRules = [](const backend::Rules&) -> internal::Result<> { return internal::Fail("down"); };
    Show();
    m().rules.directDomains = "HTTPS://WWW.Example.com:443/x # mine\nwww.example.com";
    m().rules.directIPs = "10.1.2.3/8";
    // Holding the task before the click makes the saving state last long enough to be looked at.
    hold();
    h->Click("abtn-保存");
    h->Frame();
    // The boxes are already rewritten here, although the backend task has not run.
    EXPECT_EQ(m().rules.directDomains, "www.example.com");
    EXPECT_EQ(m().rules.directIPs, "10.0.0.0/8");
    EXPECT_TRUE(h->Find("abtn-保存中…"));
    EXPECT_EQ(h->Find("abtn-保存中…").label, "保存规则");
    h->Click("abtn-保存中…");  // the second click of a double click
    m().State = ConnState::Disconnected;  // the state at the start decides
    release();
    // One domain and one range are left after the clean-up, hence 2, and the double click led to a
    // single call.
    EXPECT_EQ(b().calls.count("SaveRules 2"), 1);
    EXPECT_EQ(m().Rules.DirectIPs, std::vector<std::string>{"10.0.0.0/8"});
    EXPECT_EQ(h->Find("rules-msg").text, c.msg);
    EXPECT_EQ(h->Find("rules-msg").role, ui::Role::Status);
    // Closes the window while the Model it draws is still there; the next turn replaces that
    // Model.
    h.reset();
  }
}

TEST_F(RulesTest, LeavingTheTabDropsEdits) {
  m().Rules.ProxyDomains = {"kept.com"};
  Show();
  // The empty first item makes the typing begin with Enter, so new.com does not run into kept.com.
  typeInto("pd", {"", "new.com"});
  m().rules.errs = {"x"};
  m().rules.msg = "m";
  h->Click("st-general");
  h->Frame();
  h->Click("st-rules");
  h->Frame();
  // Coming back loads the stored rules again: the typed line, the errors and the message are gone.
  EXPECT_EQ(h->Find("pd-text").value, "kept.com");
  EXPECT_FALSE(h->Find("rules-errs"));
  EXPECT_FALSE(h->Find("rules-msg"));
}

TEST_F(RulesTest, GlobalModeBannerSwitchesToRule) {
  m().Mode = "global";
  Show();
  ASSERT_TRUE(h->Find("rules-global"));
  // The click changes the mode in the Model, and the next frame no longer draws the banner.
  h->Click("btn-切换到规则模式");
  h->Frame();
  EXPECT_EQ(m().Mode, "rule");
  EXPECT_FALSE(h->Find("rules-global"));
}

TEST_F(RulesTest, ImportPickedFileAndRemoveIt) {
  // The three entries and the heading are 88 bytes, the size shown later. GEOIP is not a supported
  // kind, so two rules are found and one is reported as skipped.
  std::string path = file("clash.yaml", "rules:\n  - DOMAIN-SUFFIX,a.com,DIRECT\n  - IP-CIDR,10.1.0.0/16,Proxy\n  - GEOIP,CN,DIRECT\n");
  b().pickRulesFile = [path] { return internal::Result<std::string>(path); };
  m().State = ConnState::Connected;
  Show();
  EXPECT_EQ(h->Find("btn-删除已导入规则").opacity, 0.4f);
  h->Click("btn-导入规则");
  h->Frame();
  EXPECT_EQ(h->Find("import-zone-main").text, "点击选择文件，或把文件拖到这里");
  EXPECT_EQ(h->Find("import-go").opacity, 0.4f);
  h->Click("import-zone");
  // The picker's result is posted, so the file is read only once the queue has been drained.
  t.posts.drain();
  h->Frame();
  EXPECT_EQ(h->Find("import-zone-main").text, "clash.yaml · 88 B");
  EXPECT_EQ(h->Find("import-zone-sub").text, "点击重新选择");
  ASSERT_TRUE(h->Find("import-found"));
  EXPECT_TRUE(h->FindByText("已识别 2 条规则"));
  EXPECT_TRUE(h->FindByText("直连域名 1 · 代理 IP 1（另有 1 条暂不支持，已跳过），导入后单独保存，不会改动你在框里填写的规则"));

  // Keeps the import in its storing state while the button, cancel and a drop are tried in turn;
  // none of them may change it.
  hold();
  h->Click("import-go");
  h->Frame();
  EXPECT_TRUE(h->FindByText("导入中…"));
  h->Click("import-go");
  h->Click("import-cancel");
  h->DropFilesOn("import-zone", {file("other.txt", "DOMAIN,b.com,DIRECT")});
  h->Frame();
  EXPECT_TRUE(m().rules.imp.open) << "storing: no close, no new file";
  EXPECT_EQ(m().rules.imp.name, "clash.yaml");
  release();
  EXPECT_EQ(b().calls.count("SaveImported 2 clash.yaml"), 1);
  EXPECT_FALSE(h->Find("rules-import-dialog"));
  EXPECT_EQ(h->Find("rules-msg").text, "已导入 2 条规则，已立即生效");
  EXPECT_EQ(h->Find("rules-imported").text, "当前已导入 2 条规则（clash.yaml）");

  // Removing stores an empty set with an empty file name, which is why the recorded call below
  // ends in a space after the 0.
  h->Click("btn-删除已导入规则");
  t.posts.drain();
  h->Frame();
  EXPECT_EQ(b().calls.count("SaveImported 0 "), 1);
  EXPECT_EQ(h->Find("rules-msg").text, "已删除导入的规则");
  EXPECT_FALSE(h->Find("rules-imported"));
}

TEST_F(RulesTest, ImportFailedApplyKeepsTheSet) {
  // The backend fails after the rules were read. The set must stay in the Model, with a message
  // that it applies after reconnecting.
  b().saveImported = [](const backend::Rules&, const std::string&) -> internal::Result<> { return internal::Fail("x"); };
  m().State = ConnState::Connected;
  Show();
  h->Click("btn-导入规则");
  h->Frame();
  // The files hold one and two rules, so the count in the final message also shows which one was
  // taken.
  h->DropFilesOn("import-zone", {file("a.list", "DOMAIN,a.com,DIRECT\n"), file("b.list", "DOMAIN,b.com,DIRECT\nDOMAIN,c.com,DIRECT\n")});
  h->Frame();
  EXPECT_EQ(m().rules.imp.name, "a.list") << "the first of two files";
  h->Click("import-go");
  t.posts.drain();
  h->Frame();
  EXPECT_EQ(m().Imported.DirectDomains, std::vector<std::string>{"a.com"});
  EXPECT_EQ(h->Find("rules-msg").text, "已导入 1 条规则（应用失败，重新连接后生效）");
}

TEST_F(RulesTest, ImportZoneStates) {
  Show();
  h->Click("btn-导入规则");
  h->Frame();
  // A null main skips the check of the first line; a null sub means a read failure, where only the
  // start of the text is compared because the rest depends on the system.
  const struct {
    const char* name;
    std::string path;
    const char* main;
    const char* sub;
  } cases[] = {
      {"at the limit", file("limit.txt", "DOMAIN,a.com,DIRECT\n" + std::string(1048576 - 20, '#')), "limit.txt · 1.0 MB", "点击重新选择"},
      {"one byte over", file("over.txt", std::string(1048577, 'x')), "over.txt · 1.0 MB", "文件超过 1MB，请拆分后再导入"},
      {"no rules", file("none.txt", "example.com\n"), "none.txt · 12 B",
       "没有找到可导入的规则：只支持 DOMAIN、DOMAIN-SUFFIX、IP-CIDR、IP-CIDR6"},
      {"folder", dir.string(), nullptr, nullptr},
      {"missing", (dir / "gone.txt").string(), nullptr, nullptr},
  };
  // One dialog is used for the whole list, so each drop also has to replace the state left by the
  // one before.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    h->DropFilesOn("import-zone", {c.path});
    h->Frame();
    ui::testing::Found zone = h->Find("import-zone");
    bool ok = c.sub && std::string(c.sub) == "点击重新选择";
    if (c.main) {
      EXPECT_EQ(h->Find("import-zone-main").text, c.main);
    }
    if (c.sub) {
      EXPECT_EQ(h->Find("import-zone-sub").text, c.sub);
    } else {
      // rfind with position 0 can match only at the start, so this is a prefix test.
      EXPECT_EQ(h->Find("import-zone-sub").text.rfind("读取文件失败：", 0), 0u) << h->Find("import-zone-sub").text;
    }
    // The red background, the summary panel and the button's opacity must agree with whether the
    // file was accepted.
    EXPECT_EQ(zone.background == dangerSoftBg, !ok);
    EXPECT_EQ(bool(h->Find("import-found")), ok);
    EXPECT_EQ(h->Find("import-go").opacity, ok ? 1.0f : 0.4f);
    if (!ok) {
      h->Click("import-go");
      EXPECT_EQ(b().calls.count("SaveImported"), 0);
    }
  }
}

TEST_F(RulesTest, PickResultAfterCloseIsDropped) {
  std::string path = file("late.txt", "DOMAIN,a.com,DIRECT\n");
  b().pickRulesFile = [path] { return internal::Result<std::string>(path); };
  Show();
  h->Click("btn-导入规则");
  h->Frame();
  // Stands for a file picker that is still open: its answer comes with release, after the dialog
  // has been closed.
  hold();
  h->Click("import-zone");
  h->Frame();
  EXPECT_EQ(h->Find("import-zone-main").text, "正在选择文件…");
  h->Click("import-zone");  // the host's dialog is open: no second one
  h->Click("import-cancel");
  h->Frame();
  // The late path arrives at a closed dialog and must not open it again.
  release();
  EXPECT_FALSE(m().rules.imp.open);
  EXPECT_EQ(b().calls.count("PickRulesFile"), 1);

  // A failing picker reports on a fresh state; a cancel changes nothing.
  b().pickRulesFile = [] { return internal::Result<std::string>(internal::Fail("no portal")); };
  m().Go = [](Task task) { task(); };
  h->Click("btn-导入规则");
  h->Frame();
  h->Click("import-zone");
  t.posts.drain();
  h->Frame();
  EXPECT_EQ(h->Find("import-zone-sub").text, "读取文件失败：no portal");
  // An empty path with no error is how the picker reports a cancel; the earlier failure text has
  // to stay.
  b().pickRulesFile = [] { return internal::Result<std::string>(std::string()); };
  h->Click("import-zone");
  t.posts.drain();
  h->Frame();
  EXPECT_EQ(h->Find("import-zone-sub").text, "读取文件失败：no portal");
  EXPECT_TRUE(m().rules.imp.open);
}

TEST_F(RulesTest, DragHoverAndADropWhileThePickerIsOpen) {
  std::string picked = file("picked.txt", "DOMAIN,p.com,DIRECT\n");
  b().pickRulesFile = [picked] { return internal::Result<std::string>(picked); };
  Show();
  h->Click("btn-导入规则");
  h->Frame();
  ui::Rect zone = h->Find("import-zone").rect;
  // Drags over the zone without letting go, so the highlight is tested with no file read.
  h->DragFiles(zone.Center(), {picked});
  h->Frame();
  EXPECT_TRUE(h->Find("import-zone").dragHover);
  EXPECT_EQ(h->Find("import-zone").background, selectedBg);
  h->LeaveDrag();
  h->Frame();
  EXPECT_EQ(h->Find("import-zone").background, insetBg);

  hold();
  h->Click("import-zone");
  // A drop is accepted at once although the picker is open, but it does not end the picking: the
  // next click must not open a second picker.
  h->DropFilesOn("import-zone", {file("dropped.txt", "DOMAIN,d.com,DIRECT\n")});
  h->Frame();
  EXPECT_EQ(m().rules.imp.name, "dropped.txt");
  h->Click("import-zone");  // the host's dialog is still open
  release();
  EXPECT_EQ(b().calls.count("PickRulesFile"), 1);
  // The picker answers last, so its file replaces the dropped one. Its single rule line is 20
  // bytes with the newline.
  EXPECT_EQ(h->Find("import-zone-main").text, "picked.txt · 20 B");
  EXPECT_FALSE(m().rules.imp.picking);
}

TEST_F(RulesTest, HugeSingleLineImportsWithoutCrash) {
  Show();
  h->Click("btn-导入规则");
  h->Frame();
  // Exactly at the size limit, so the text gets past the size check and is parsed as one line of
  // 1048576 letters with no separator in it.
  h->DropFilesOn("import-zone", {file("huge.txt", std::string(1048576, 'a'))});
  h->Frame();
  EXPECT_EQ(h->Find("import-zone-sub").text, "没有找到可导入的规则：只支持 DOMAIN、DOMAIN-SUFFIX、IP-CIDR、IP-CIDR6");
}

}  // namespace
}  // namespace gui
