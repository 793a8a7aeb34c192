// A small program the process tests start as the "other" process:
//   testprobe instance [--uid N] NAME ARGS...   take the lock or hand ARGS over; prints "held ADDRESS",
//                                               "forwarded" or "error: TEXT", then, while held, one JSON
//                                               line per list received, ending after one with "--quit"
//   testprobe sysproxy DATADIR set PORT [--hang]  prints "set" or "error: TEXT"; --hang waits to be killed
//   testprobe sysproxy DATADIR restore
//   testprobe sysproxy DATADIR loop                 restores, prints "ready", then sets and restores until killed
//   testprobe gnome dump | gnome write JSON     GNOME's proxy keys as JSON (host/gsettings_testutil.h)
#include <sys/prctl.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>

#include <cstdio>
#include <mutex>
#include <condition_variable>
#include <string>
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

int sysproxy(const std::vector<std::string>& args) {
  if (args.size() < 2) return 2;
  host::SystemProxy proxy(args[0], host::systemProxySettings());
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
