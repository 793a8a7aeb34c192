// The system proxy across processes, with GNOME's settings kept in a key file that every process reads.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <random>
#include <thread>

#include "host/testproc.h"
#include "host/testutil.h"
#include "internal/json.h"

namespace host {
namespace {

using testing::Child;
using testing::TempDir;

// One fixture object, and so one folder, serves each test. Every probe it starts gets the same
// env, so settings written by one process are what the next one reads.
class SysProxyProcessTest : public ::testing::Test {
 protected:
  SysProxyProcessTest() {
    std::filesystem::create_directories(dir / "data");
    // GLib's keyfile backend stores under XDG_CONFIG_HOME; pointing that into the temporary folder
    // keeps the desktop's own settings out of the test.
    env = {{"GSETTINGS_BACKEND", "keyfile"}, {"XDG_CONFIG_HOME", dir / "config"}};
  }

  // Runs the probe to its end and gives its output line.
  std::string run(std::vector<std::string> args) {
    Child c(HOST_TESTPROBE, args, env);
    auto l = c.line().value_or("(nothing)");
    // An ASSERT cannot be used in a function that returns a value. Only that the probe ended is
    // checked, not its exit code: the run that prints an error comes through here too.
    EXPECT_TRUE(c.wait().has_value());
    return l;
  }
  std::string dump() { return run({"gnome", "dump"}); }
  std::string file() const { return dir / "data/sysproxy.json"; }

  TempDir dir;
  std::map<std::string, std::string> env;
};

TEST_F(SysProxyProcessTest, ProxyOfAKilledRunIsRestoredAtTheNextStart) {
  const std::string user =
      R"({"mode":"manual","autoconfig-url":"http://pac.example/p.pac","ignore-hosts":["localhost","*.corp"],)"
      R"("http.host":"proxy.corp","http.port":3128,"https.host":"","https.port":0,"socks.host":"s.corp","socks.port":1080})";
  ASSERT_EQ(run({"gnome", "write", user}), "written");
  // Later dumps are compared with this one rather than with the JSON above, so the keys are
  // compared in the form in which the probe reports them.
  const std::string before = dump();
  ASSERT_EQ(internal::json::Parse(before)->Find("http.host")->Text(), "proxy.corp");

  {
    // Waiting for "set" puts the kill after the probe's report. Without that the kill could come
    // before anything was written, and the checks below would fail.
    Child connected(HOST_TESTPROBE, {"sysproxy", dir / "data", "set", "7897", "--hang"}, env);
    ASSERT_EQ(connected.line().value_or("(nothing)"), "set");
    connected.kill();
  }
  auto during = internal::json::Parse(dump());
  ASSERT_TRUE(during);
  EXPECT_EQ(during->Find("mode")->Text(), "manual");
  EXPECT_EQ(during->Find("http.host")->Text(), "127.0.0.1");
  EXPECT_EQ(during->Find("socks.port")->Text(), "7897");
  ASSERT_TRUE(std::filesystem::exists(file()));

  // This is a new process: to undo the killed run it has only the file in the data folder and the
  // settings themselves.
  EXPECT_EQ(run({"sysproxy", dir / "data", "restore"}), "restored");
  EXPECT_EQ(dump(), before);
  EXPECT_FALSE(std::filesystem::exists(file()));
}

// Every start of a process is slow under ThreadSanitizer; there a tenth of the kills still tears the
// writes at random places.
#if defined(__SANITIZE_THREAD__)
#define UNDER_TSAN 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define UNDER_TSAN 1
#endif
#endif
#ifdef UNDER_TSAN
constexpr int kKills = 30;
#else
constexpr int kKills = 300;
#endif

TEST_F(SysProxyProcessTest, AKillAtAnyMomentOfSettingOrRestoringLeavesTheUsersSettingsToTheNextStart) {
  // GNOME's keys are written one at a time: a kill between two leaves a mixture of the user's and ours.
  const std::string user =
      R"({"mode":"auto","autoconfig-url":"http://pac.example/p.pac","ignore-hosts":["localhost","*.corp"],)"
      R"("http.host":"proxy.corp","http.port":3128,"https.host":"tls.corp","https.port":443,"socks.host":"","socks.port":1080})";
  ASSERT_EQ(run({"gnome", "write", user}), "written");
  const std::string before = dump();

  std::mt19937 rng(std::random_device{}());
  // The delay counts from "ready", so start-up time takes no part in it. It runs from 0 to 6
  // milliseconds, both ends included, to spread the kills over the probe's loop.
  std::uniform_int_distribution<int> delayUs(0, 6000);
  for (int i = 0; i < kKills; i++) {
    SCOPED_TRACE("kill " + std::to_string(i));
    {
      Child looping(HOST_TESTPROBE, {"sysproxy", dir / "data", "loop"}, env);
      ASSERT_EQ(looping.line().value_or("(nothing)"), "ready");
      std::this_thread::sleep_for(std::chrono::microseconds(delayUs(rng)));
      looping.kill();
    }
    // These are ASSERTs because each round starts from what the last one left: after one failed
    // restore, the later rounds would report the same damage again.
    ASSERT_EQ(run({"sysproxy", dir / "data", "restore"}), "restored");
    ASSERT_EQ(dump(), before);
    ASSERT_FALSE(std::filesystem::exists(file()));
  }
}

TEST_F(SysProxyProcessTest, SetsAndRestoresFromTaskThreadsBesideAGLibMainLoopLoseNoKey) {
  const std::string user =
      R"({"mode":"manual","autoconfig-url":"http://pac.example/p.pac","ignore-hosts":["localhost","*.corp"],)"
      R"("http.host":"proxy.corp","http.port":3128,"https.host":"tls.corp","https.port":443,"socks.host":"","socks.port":1080})";
  ASSERT_EQ(run({"gnome", "write", user}), "written");
  const std::string before = dump();
  Child threads(HOST_TESTPROBE, {"sysproxy", dir / "data", "threads", "50"}, env);
  EXPECT_EQ(threads.line(std::chrono::seconds(60)).value_or("(nothing)"), "ok");
  EXPECT_EQ(threads.wait(std::chrono::seconds(10)), 0);  // a crash, or a race under ThreadSanitizer, fails here
  EXPECT_EQ(dump(), before);
  EXPECT_FALSE(std::filesystem::exists(file()));
}

TEST_F(SysProxyProcessTest, ARestoreAfterTheSettingsThreadHasStoppedKeepsTheFileForTheNextStart) {
  const std::string user = R"({"mode":"manual","ignore-hosts":[],"http.host":"proxy.corp","http.port":3128})";
  ASSERT_EQ(run({"gnome", "write", user}), "written");
  const std::string before = dump();
  Child ending(HOST_TESTPROBE, {"sysproxy", dir / "data", "set-at-exit", "7897"}, env);
  EXPECT_EQ(ending.line().value_or("(nothing)"), "set");
  // The two lines must come in this order: first the proxy is set, then the late restore is
  // reported as having kept the file.
  EXPECT_EQ(ending.line().value_or("(nothing)"), "kept");
  EXPECT_EQ(ending.wait(), 0);
  // This has to be checked before the next probe runs, as its successful restore is expected to
  // use the file up.
  EXPECT_TRUE(std::filesystem::exists(file()));
  EXPECT_EQ(run({"sysproxy", dir / "data", "restore"}), "restored");
  EXPECT_EQ(dump(), before);
}

TEST_F(SysProxyProcessTest, MissingSchemaIsAClearErrorAndSavesNothing) {
  std::filesystem::create_directories(dir / "noschemas");
  // GLib looks for installed schemas below these data folders, so an empty one hides the machine's
  // own. They must be in env before run, which hands it to the probe at its start.
  env["XDG_DATA_DIRS"] = dir / "noschemas";
  env["XDG_DATA_HOME"] = dir / "noschemas";
  env["GSETTINGS_SCHEMA_DIR"] = "";
  std::string out = run({"sysproxy", dir / "data", "set", "7897"});
  EXPECT_EQ(out, "error: GSettings schema org.gnome.system.proxy is not installed");
  EXPECT_FALSE(std::filesystem::exists(file()));
}

}  // namespace
}  // namespace host
