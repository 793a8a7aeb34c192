// A small program the process tests start as the "other" process:
//   testprobe instance [--uid N] NAME ARGS...   take the lock or hand ARGS over; prints "held ADDRESS",
//                                               "forwarded" or "error: TEXT", then, while held, one JSON
//                                               line per list received, ending after one with "--quit"
//   testprobe sysproxy DATADIR set PORT [--hang]  prints "set" or "error: TEXT"; --hang waits to be killed
//   testprobe sysproxy DATADIR restore
//   testprobe sysproxy DATADIR loop                 restores, prints "ready", then sets and restores until killed
//   testprobe sysproxy DATADIR set-at-exit PORT     sets, prints "set", exits; a static's destructor then
//                                                   restores and prints "restored" or "kept"
//   testprobe sysproxy DATADIR threads ROUNDS       sets and restores from task threads while another thread
//                                                   runs GLib's main loop; prints "ok" or what went missing
//   testprobe gnome dump | gnome write JSON     GNOME's proxy keys as JSON (host/gsettings_testutil.h)
#include <sys/prctl.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <mutex>
#include <condition_variable>
#include <string>
#include <thread>
#include <vector>

#include "host/gsettings_testutil.h"
#include "host/instance.h"
#include "host/sysproxy.h"

namespace {

void say(const std::string& line) {
  std::printf("%s\n", line.c_str());
  std::fflush(stdout);
}

// Ends with the test that started it, so a test that dies leaves no process holding its output open.
void endWithParent() {
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (::getppid() == 1) std::_Exit(1);
}

int instance(std::vector<std::string> args) {
  if (args.size() >= 2 && args[0] == "--uid") {
    uid_t uid = static_cast<uid_t>(std::stoul(args[1]));
    if (::setgid(uid) != 0 || ::setuid(uid) != 0) {
      say("error: setuid failed");
      return 1;
    }
    endWithParent();  // a change of user clears it
    args.erase(args.begin(), args.begin() + 2);
  }
  if (args.empty()) return 2;
  std::string name = args[0];
  args.erase(args.begin());
  auto lock = host::InstanceLock::Acquire(name, args);
  if (!lock) {
    say("error: " + lock.error().Text());
    return 1;
  }
  if (!(*lock)->held()) {
    say("forwarded");
    return 0;
  }
  say("held " + (*lock)->address());
  std::mutex mu;
  std::condition_variable cv;
  bool quit = false;
  (*lock)->onSecondInstance([&](std::vector<std::string> got) {
    say(host::encodeArgs(got));
    for (const auto& a : got)
      if (a == "--quit") {
        std::lock_guard l(mu);
        quit = true;
        cv.notify_all();
      }
  });
  std::unique_lock l(mu);
  cv.wait(l, [&] { return quit; });
  return 0;
}

std::string valuesText(const internal::Result<host::ProxyValues>& v) {
  if (!v) return "error: " + v.error().Text();
  return std::to_string(v->Enable) + " [" + v->Server + "] [" + v->Override + "] [" + v->AutoConfigURL + "]";
}

// As in the program: the UI thread runs GLib's main loop on the default context (Qt's event loop on
// Linux), while connects and the status poll set and restore on task threads.
int sysproxyThreads(host::SystemProxy& proxy, host::ProxySettings& settings, int rounds) {
  GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
  std::thread ui([&] { g_main_loop_run(loop); });
  auto user = settings.read();
  std::string failure;
  if (!user) failure = valuesText(user);
  const std::string ignore = "localhost;127.0.0.0/8;10.0.0.0/8;172.16.0.0/12;192.168.0.0/16";
  auto together = [](const std::function<void(int)>& task) {
    std::vector<std::thread> tasks;
    for (int t = 0; t < 4; t++) tasks.emplace_back(task, t);
    for (auto& t : tasks) t.join();
  };
  for (int round = 0; round < rounds && failure.empty(); round++) {
    const int port = 7897 + round % 2;
    together([&](int t) {
      if (t == 3) {
        for (int i = 0; i < 5; i++) (void)settings.read();  // the poll reads beside a connect
      } else {
        (void)proxy.setSystemProxy(port);
      }
    });
    auto set = settings.read();
    host::ProxyValues want{1, host::ourServer(port), ignore, user->AutoConfigURL};
    if (!set || *set != want)
      failure = "round " + std::to_string(round) + " set: " + valuesText(set) + ", want " + valuesText(want);
    if (!failure.empty()) break;
    together([&](int) { proxy.restoreSystemProxy(); });
    auto back = settings.read();
    if (!back || *back != *user)
      failure = "round " + std::to_string(round) + " restore: " + valuesText(back) + ", want " + valuesText(*user);
  }
  g_main_loop_quit(loop);
  ui.join();
  g_main_loop_unref(loop);
  say(failure.empty() ? "ok" : failure);
  return failure.empty() ? 0 : 1;
}

int sysproxy(const std::vector<std::string>& args) {
  if (args.size() < 2) return 2;
  if (args[1] == "set-at-exit" && args.size() >= 3) {
    // Made before the settings are first used, so destroyed after their thread has stopped.
    static struct AtExit {
      std::unique_ptr<host::SystemProxy> proxy;
      ~AtExit() {
        if (!proxy) return;
        proxy->restoreSystemProxy();
        say(std::filesystem::exists(proxy->filePath()) ? "kept" : "restored");
      }
    } atExit;
    atExit.proxy = std::make_unique<host::SystemProxy>(args[0], host::systemProxySettings());
    auto r = atExit.proxy->setSystemProxy(std::stoi(args[2]));
    say(r ? "set" : "error: " + r.error().Text());
    return r ? 0 : 1;
  }
  auto settings = host::systemProxySettings();
  host::SystemProxy proxy(args[0], settings);
  if (args[1] == "threads" && args.size() >= 3) return sysproxyThreads(proxy, *settings, std::stoi(args[2]));
  if (args[1] == "set" && args.size() >= 3) {
    auto r = proxy.setSystemProxy(std::stoi(args[2]));
    if (!r) {
      say("error: " + r.error().Text());
      return 1;
    }
    say("set");
    if (args.size() >= 4 && args[3] == "--hang")
      for (;;) ::pause();
    return 0;
  }
  if (args[1] == "restore") {
    proxy.restoreSystemProxy();
    say("restored");
    return 0;
  }
  if (args[1] == "loop") {
    proxy.restoreSystemProxy();
    say("ready");
    for (;;) {
      (void)proxy.setSystemProxy(7897);
      (void)proxy.setSystemProxy(7898);  // a port change as a reconnect makes it
      proxy.restoreSystemProxy();
    }
  }
  return 2;
}

int gnome(const std::vector<std::string>& args) {
  if (args.size() == 1 && args[0] == "dump") {
    say(internal::json::Write(host::testing::gnomeJson(host::testing::readGnome())));
    return 0;
  }
  if (args.size() == 2 && args[0] == "write") {
    auto doc = internal::json::Parse(args[1]);
    if (!doc) return 2;
    host::testing::writeGnome(host::testing::gnomeFromJson(*doc));
    say("written");
    return 0;
  }
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  endWithParent();
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.empty()) return 2;
  std::string verb = args[0];
  args.erase(args.begin());
  if (verb == "instance") return instance(args);
  if (verb == "sysproxy") return sysproxy(args);
  if (verb == "gnome") return gnome(args);
  return 2;
}
