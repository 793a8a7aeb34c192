// Settings, rules and the desktop pass-throughs: the host object on a private data folder with the
// recording engine, and the real desktop pieces under Qt's offscreen platform with a QApplication.
#include "host/settings.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QDesktopServices>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QMenu>
#include <QPalette>
#include <QStyle>
#include <QTextBrowser>
#include <QTimer>
#include <QWindow>
#include <cstdlib>
#include <future>
#include <thread>

#include "host/autostart.h"
#include "host/desktop.h"
#include "host/harness_test.h"
#include "toolkit/window.h"

// fontconfig keeps pattern caches it never frees. Read by LeakSanitizer in sanitizer builds.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

namespace host {
namespace {

using testing::readFile;
using testing::writeFile;
using internal::json::Value;

// One QApplication for the process (the file dialog and the tray's menu are widgets).
void ensureQApplication() {
  if (QCoreApplication::instance()) return;
  static int argc = 1;
  static char arg0[] = "host_settings_test";
  static char* argv[] = {arg0, nullptr};
  new QApplication(argc, argv);
}

// A key of a JSON object as compact JSON; "missing" when it is not there.
std::string field(const Value& obj, std::string_view key) {
  const Value* v = obj.IsObject() ? obj.Find(key) : nullptr;
  return v ? internal::json::Write(*v) : "missing";
}

class DesktopTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ensureQApplication(); }
};

class SettingsTest : public testing::HostTest {
 protected:
  static void SetUpTestSuite() { ensureQApplication(); }

  void SetUp() override {
    app = makeApp();
    ASSERT_TRUE(app);
    // The window's switches run with the preference lock free (they may read the preferences).
    app->hooks.setThemeSource = [this](std::string_view s) {
      std::unique_lock free(app->mu, std::try_to_lock);
      calls.push_back("theme " + std::string(s) + (free.owns_lock() ? "" : " under the lock"));
    };
    app->hooks.setTray = [this](bool on) {
      std::unique_lock free(app->mu, std::try_to_lock);
      calls.push_back(std::string(on ? "tray on" : "tray off") + (free.owns_lock() ? "" : " under the lock"));
    };
  }

  // Runs queued UI work until cond holds (bounded).
  static bool settle(const std::function<bool()>& cond) {
    QElapsedTimer t;
    t.start();
    while (!cond() && t.elapsed() < 10000) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return cond();
  }

  std::vector<std::string> calls;
};

backend::Settings everyField() {
  return {
      .Kind = "tunnel",
      .Mode = "global",
      .AllowIPv6 = true,
      .ProxyPort = 7899,
      .Look = "dark",
      .Pinned = false,
      .Favorites = {"东京 01", "香港 02"},
      .NoticeSeen = 41,
      .DediNames = {{"专线 A", "公司"}},
      .PortWarnOff = "2026-12-20",
      .NoticeOff = "2026-12-21",
      .ShowTray = false,
      .AutoConnect = true,
  };
}

TEST_F(SettingsTest, SaveSettingsStoresEveryFieldAndWritesThePrefs) {
  app->SaveSettings(everyField());
  {
    std::lock_guard lock(app->mu);
    const Prefs& p = app->prefs;
    EXPECT_EQ(p.Kind, "tunnel");
    EXPECT_EQ(p.Mode, "global");
    EXPECT_TRUE(p.AllowIPv6);
    EXPECT_EQ(p.ProxyPort, 7899);
    EXPECT_EQ(p.Look, "dark");
    EXPECT_EQ(p.Pinned, std::optional<bool>(false));
    EXPECT_EQ(p.Favorites, (std::vector<std::string>{"东京 01", "香港 02"}));
    EXPECT_EQ(p.NoticeSeen, 41);
    EXPECT_EQ(p.DediNames, (std::map<std::string, std::string>{{"专线 A", "公司"}}));
    EXPECT_EQ(p.PortWarnOff, "2026-12-20");
    EXPECT_EQ(p.NoticeOff, "2026-12-21");
    EXPECT_TRUE(p.HideTray);
    EXPECT_TRUE(p.AutoConnect);
  }

  Value doc = prefsJson();
  ASSERT_TRUE(doc.IsObject()) << readFile(prefsFile());
  struct Key {
    const char* key;
    std::string json;
  } keys[] = {
      {"kind", R"("tunnel")"},
      {"mode", R"("global")"},
      {"allow_ipv6", "true"},
      {"proxy_port", "7899"},
      {"look", R"("dark")"},
      {"pinned", "false"},  // set now, so written although false
      {"favorites", R"(["东京 01","香港 02"])"},
      {"notice_seen", "41"},
      {"dedi_names", R"({"专线 A":"公司"})"},
      {"port_warn_off", R"("2026-12-20")"},
      {"notice_off", R"("2026-12-21")"},
      {"hide_tray", "true"},
      {"auto_connect", "true"},
  };
  for (const Key& k : keys) EXPECT_EQ(field(doc, k.key), k.json) << k.key;

  // The next start reads the same record back.
  Prefs saved;
  {
    std::lock_guard lock(app->mu);
    saved = app->prefs;
  }
  app->setModel(nullptr);
  auto again = makeApp();
  ASSERT_TRUE(again);
  EXPECT_EQ(again->prefs, saved);
}

TEST_F(SettingsTest, TheThemeAndTheTrayAreSwitchedOnlyWhenTheyChange) {
  // A fresh file: no look saved yet, the tray on.
  struct Step {
    std::string look;
    bool showTray;
    std::vector<std::string> want;
  } steps[] = {
      {"light", true, {"theme light"}},
      {"light", false, {"tray off"}},  // only the tray switch changed
      {"light", false, {}},
      {"dark", false, {"theme dark"}},
      {"dark", true, {"tray on"}},
      {"sys", false, {"theme system", "tray off"}},
      {"auto", false, {"theme system"}},  // any other look follows the system too
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.look + (s.showTray ? " tray" : " no tray"));
    calls.clear();
    backend::Settings set = everyField();
    set.Look = s.look;
    set.ShowTray = s.showTray;
    app->SaveSettings(set);
    EXPECT_EQ(calls, s.want);
    Value doc = prefsJson();
    EXPECT_EQ(field(doc, "look"), "\"" + s.look + "\"");
    EXPECT_EQ(field(doc, "hide_tray"), s.showTray ? "missing" : "true");
  }
}

// The helper as the rule operations meet it: a connection runs (or the helper is not there), and a
// "rules" request is refused. What the file held when the request went out is recorded.
struct HelperStandIn {
  bool running = true;
  std::string prefsPath;
  std::vector<std::string> ops;
  std::vector<std::string> filesAtRules;  // "prefs.json" as each "rules" request went out
  std::optional<core::Rules> sent;

  std::function<tunnel::CallResult(std::chrono::milliseconds, const tunnel::HelperRequest&)> call() {
    return [this](std::chrono::milliseconds, const tunnel::HelperRequest& req) {
      ops.push_back(req.Op);
      tunnel::CallResult r;
      if (!running) {
        r.Err = tunnel::ErrNotRunning;
        return r;
      }
      tunnel::HelperResponse resp;
      resp.Status.Connected = true;
      resp.Status.Kind = "tunnel";
      resp.OK = req.Op != "rules";
      if (req.Op == "rules") {
        filesAtRules.push_back(readFile(prefsPath));
        sent = req.Rules;
        resp.Error = "规则格式错误";
        r.Err = internal::Error("规则格式错误");
      }
      r.Resp = resp;
      return r;
    };
  }
};

TEST_F(SettingsTest, RulesAreStoredBeforeTheyAreAppliedAndKeptWhenApplyingFails) {
  backend::Rules own{.DirectDomains = {"a.example"}, .ProxyDomains = {}, .DirectIPs = {"10.0.0.0/8"}, .ProxyIPs = {}};
  backend::Rules imported{.DirectDomains = {"a.example", "b.example"}, .ProxyDomains = {"c.example"},
                      .DirectIPs = {}, .ProxyIPs = {"1.1.1.1/32"}};
  for (bool running : {true, false}) {
    SCOPED_TRACE(running ? "a connection runs" : "no helper");
    HelperStandIn helper{.running = running, .prefsPath = prefsFile()};
    app->hooks.callHelper = helper.call();

    auto saved = app->SaveRules(own);
    auto savedImport = app->SaveImported(imported, "clash.yaml");
    {
      std::lock_guard lock(app->mu);
      EXPECT_EQ(guiRules(app->prefs.Rules), own);
      EXPECT_EQ(guiRules(app->prefs.ImportedRules), imported);
      EXPECT_EQ(app->prefs.ImportedFrom, "clash.yaml");
    }
    Value doc = prefsJson();
    EXPECT_EQ(field(doc, "rules"), R"({"directDomains":["a.example"],"directIPs":["10.0.0.0/8"]})");
    EXPECT_EQ(field(doc, "imported_rules"),
              R"({"directDomains":["a.example","b.example"],"proxyDomains":["c.example"],"proxyIPs":["1.1.1.1/32"]})");
    EXPECT_EQ(field(doc, "imported_from"), R"("clash.yaml")");

    if (!running) {
      // Nothing to apply to: stored only, no error.
      EXPECT_TRUE(saved) << saved.error().Text();
      EXPECT_TRUE(savedImport) << savedImport.error().Text();
      continue;
    }
    ASSERT_FALSE(saved);
    EXPECT_NE(saved.error().Text().find("规则格式错误"), std::string::npos) << saved.error().Text();
    ASSERT_FALSE(savedImport);
    EXPECT_NE(savedImport.error().Text().find("规则格式错误"), std::string::npos);
    // Each set was in the file before the helper was asked, and the helper got the merged set.
    ASSERT_EQ(helper.filesAtRules.size(), 2u);
    EXPECT_NE(helper.filesAtRules[0].find("10.0.0.0/8"), std::string::npos) << helper.filesAtRules[0];
    EXPECT_NE(helper.filesAtRules[1].find("clash.yaml"), std::string::npos) << helper.filesAtRules[1];
    ASSERT_TRUE(helper.sent);
    EXPECT_EQ(helper.sent->DirectDomains, (std::vector<std::string>{"a.example", "b.example"}));
    EXPECT_EQ(helper.sent->ProxyDomains, (std::vector<std::string>{"c.example"}));
  }
}

TEST(WebAddressTest, OnlyAbsoluteWebAddressesAreOpened) {
  struct Case {
    std::string in;
    std::optional<std::string> want;
  } cases[] = {
      {"http://example.com", "http://example.com"},
      {"https://pay.example.com/order?id=7#top", "https://pay.example.com/order?id=7#top"},
      {"HTTPS://EXAMPLE.COM/A", "HTTPS://EXAMPLE.COM/A"},
      {"https://user@example.com:8443/", "https://user@example.com:8443/"},
      {"  https://example.com/x \n", "https://example.com/x"},  // surrounding white space trimmed
      {"https://example.com/a b", "https://example.com/a b"},  // Qt escapes a blank in the path
      {"https://exa mple.com/", std::nullopt},
      {"https://example.com\\@evil.example/", std::nullopt},
      {"https://example.com/\tx", std::nullopt},
      {"/support/page", std::nullopt},
      {"example.com", std::nullopt},
      {"//example.com/x", std::nullopt},
      {"javascript:alert(1)", std::nullopt},
      {" JavaScript://example.com/%0Aalert(1)", std::nullopt},
      {"file:///etc/passwd", std::nullopt},
      {"mailto:help@example.com", std::nullopt},
      {"ftp://example.com/", std::nullopt},
      {"https:example.com", std::nullopt},
      {"https://", std::nullopt},
      {"https:///path", std::nullopt},
      {"https://:443/", std::nullopt},
      {"", std::nullopt},
      {"   ", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(webAddress(c.in), c.want) << "[" << c.in << "]";
}

TEST_F(SettingsTest, OpenURLHandsOnlyCheckedAddressesToTheSystem) {
  std::vector<std::string> opened;
  app->hooks.openURL = [&](const std::string& a) { opened.push_back(a); };
  for (const char* a : {"https://example.com/pay", "javascript:alert(1)", "", " http://example.com ",
                        "file:///etc/passwd"})
    app->OpenURL(a);
  EXPECT_EQ(opened, (std::vector<std::string>{"https://example.com/pay", "http://example.com"}));

  // The real hook reaches the system's handler (caught here instead of starting a browser).
  QTextBrowser handler;
  QDesktopServices::setUrlHandler("https", &handler, "setSource");
  app->hooks.openURL = openWebAddress;
  app->OpenURL("https://example.com/a b?x=1");
  QDesktopServices::unsetUrlHandler("https");
  EXPECT_EQ(handler.source(), QUrl("https://example.com/a%20b?x=1"));
}

TEST_F(SettingsTest, SetOpenAtLoginRoundTrip) {
  std::string config = tmp / "autostart-home";
  const char* before = std::getenv("XDG_CONFIG_HOME");
  std::optional<std::string> saved = before ? std::optional<std::string>(before) : std::nullopt;
  ::setenv("XDG_CONFIG_HOME", config.c_str(), 1);

  auto on = app->SetOpenAtLogin(true);
  ASSERT_TRUE(on) << on.error().Text();
  EXPECT_EQ(openAtLogin().value_or(false), true);
  EXPECT_TRUE(std::filesystem::exists(config + "/autostart/com.vornlumen.main.desktop"));
  auto off = app->SetOpenAtLogin(false);
  ASSERT_TRUE(off) << off.error().Text();
  EXPECT_EQ(openAtLogin().value_or(true), false);
  EXPECT_TRUE(app->SetOpenAtLogin(false));  // removing what is not there

  if (saved) ::setenv("XDG_CONFIG_HOME", saved->c_str(), 1);
  else ::unsetenv("XDG_CONFIG_HOME");
}

TEST_F(SettingsTest, CopyTextPutsPlainTextOnTheClipboard) {
  app->hooks.copyText = copyToClipboard;
  app->CopyText("邀请码 VORN-42");
  EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), "邀请码 VORN-42");
}

TEST_F(DesktopTest, RulesDialogTitleButtonAndFilters) {
  QFileDialog d;
  configureRulesDialog(d);
  EXPECT_EQ(d.windowTitle().toStdString(), "选择规则文件");
  EXPECT_EQ(d.labelText(QFileDialog::Accept).toStdString(), "选择");
  EXPECT_EQ(d.nameFilters(), (QStringList{"规则文件 (*.yaml *.yml *.conf *.txt *.list)", "所有文件 (*)"}));
  EXPECT_EQ(d.fileMode(), QFileDialog::ExistingFile);
  EXPECT_EQ(d.acceptMode(), QFileDialog::AcceptOpen);
}

TEST_F(DesktopTest, QtsOwnSettingsStayInTheTestsHome) {
  // A file dialog keeps its last folder and view in Qt's settings file under the home folder.
  std::filesystem::path conf = std::filesystem::path(VORN_TEST_HOME) / ".config/QtProject.conf";
  std::filesystem::remove(conf);
  {
    QFileDialog d;
    configureRulesDialog(d);
  }
  EXPECT_TRUE(std::filesystem::exists(conf)) << "the program runs under ctest with a private home";
}

TEST_F(SettingsTest, PickRulesFileWaitsForTheDialogOnTheUIThread) {
  std::string file = tmp / "rules.yaml";
  writeFile(file, "payload: []\n");
  EXPECT_FALSE(app->PickRulesFile());  // no dialog at all

  QWindow main;
  app->hooks.pickRulesFile = rulesFilePicker(&main);
  for (bool choose : {true, false}) {
    SCOPED_TRACE(choose ? "chosen" : "cancelled");
    // The dialog runs its own event loop on this thread; the timer answers it from inside that loop.
    std::string title;
    QWindow* attachedTo = nullptr;
    QTimer answer;
    answer.setInterval(10);
    QObject::connect(&answer, &QTimer::timeout, [&] {
      auto* d = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
      if (!d) return;
      answer.stop();
      title = d->windowTitle().toStdString();
      attachedTo = d->windowHandle() ? d->windowHandle()->transientParent() : nullptr;
      if (choose) d->selectFile(QString::fromStdString(file));
      QMetaObject::invokeMethod(d, choose ? "accept" : "reject");  // as its buttons do
    });
    answer.start();
    auto picked = std::async(std::launch::async, [this] { return app->PickRulesFile(); });
    ASSERT_TRUE(settle([&] { return picked.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
    auto r = picked.get();
    ASSERT_TRUE(r) << r.error().Text();
    EXPECT_EQ(*r, choose ? file : "");
    EXPECT_EQ(title, "选择规则文件");
    EXPECT_EQ(attachedTo, &main);
  }
}

TEST_F(DesktopTest, TheWidgetsFollowTheThemeSource) {
  QPalette initial = QApplication::palette();
  QMenu menu;  // the tray's menu is such a widget
  setThemeSource("dark");
  QCoreApplication::processEvents();  // the change reaches widgets through their event queue
  EXPECT_EQ(menu.palette().color(QPalette::Window), QColor("#13151A"));
  EXPECT_EQ(QApplication::palette().color(QPalette::Text), QColor("#ECEEF4"));
  setThemeSource("light");
  EXPECT_EQ(QApplication::palette().color(QPalette::Window),
            QApplication::style()->standardPalette().color(QPalette::Window));
  setThemeSource("system");
  if (ui::App::SystemDark())
    EXPECT_EQ(QApplication::palette().color(QPalette::Window), QColor("#13151A"));
  else
    EXPECT_EQ(QApplication::palette(), initial);
}

}  // namespace
}  // namespace host
