// The client's start, side by side with a bare Qt window: time from the process's start to its first
// painted frame, and the resident memory once the home page shows. Run it through startup_bench.sh,
// which gives it a private home and a Secret Service, so the saved token is really protected.
//
//   startup_bench [--runs N] [--app NAME=PATH]...
//
// It starts vornapp-devserver on a free port, signs the demo account in and saves the session in
// prefs.json the way the client does (the token sealed under the keyring's key), then starts the bare
// window and each client in turn, N times each, under the offscreen platform. Beside the client's
// resident memory it shows that memory less what the files of the development engine and of the
// libraries only it loads hold: the engine is a stand-in, and the real one brings its own.
#include <dlfcn.h>
#include <fcntl.h>
#include <link.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <httplib.h>

#include "devkit/server/child_testing.h"
#include "host/appfiles.h"
#include "host/protect.h"
#include "internal/format.h"
#include "internal/json.h"

extern char** environ;

namespace {

using internal::json::Value;

long long now() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

struct Program {
  std::string name, path;
  std::vector<double> frameMs, homeMs, rssMiB, hwmMiB, ownMiB;
};

struct Run {
  bool ok = false;
  std::string output;  // what it printed, for a run that failed
  int status = 0;
  double frameMs = 0, homeMs = 0, rssMiB = 0, hwmMiB = 0;
  double standInMiB = -1;  // resident in the files that only the development engine brought; -1: not listed
  double idleCpuMs = -1;  // with an idle stay: processor time spent on it
  long long idleFrames = -1;
};

// The libraries a program or library loads, resolved to their files, by asking the dynamic loader
// (ldd).
std::set<std::string> libraryFiles(const std::string& path) {
  std::set<std::string> out;
  std::error_code ec;
  if (auto self = std::filesystem::canonical(path, ec); !ec) out.insert(self.string());
  FILE* p = ::popen(("ldd '" + path + "' 2>/dev/null").c_str(), "r");
  if (!p) return out;
  char line[1024];
  while (std::fgets(line, sizeof line, p)) {
    // "\tname => /path (0x...)" or "\t/path (0x...)"
    std::string l = line;
    auto slash = l.find('/');
    auto end = l.find(" (", slash);
    if (slash == std::string::npos || end == std::string::npos) continue;
    if (auto file = std::filesystem::canonical(l.substr(slash, end - slash), ec); !ec) out.insert(file.string());
  }
  ::pclose(p);
  return out;
}

// The files that only the development engine brings into a client: the engine and the libraries it
// loads that the client itself does not. They stand in for what the real engine will load.
const std::set<std::string>* standInFiles = nullptr;

// One start of a program: the times of its two lines after the moment just before the start.
Run runOnce(const std::string& path, int idleSeconds = 0) {
  int out[2];
  if (::pipe2(out, O_CLOEXEC) != 0) return {};
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, out[1], 1);
  const char* argv[] = {path.c_str(), nullptr};
  pid_t pid = 0;
  long long started = now();
  int rc = posix_spawn(&pid, path.c_str(), &fa, nullptr, const_cast<char**>(argv), environ);
  posix_spawn_file_actions_destroy(&fa);
  ::close(out[1]);
  if (rc != 0) {
    ::close(out[0]);
    return {};
  }
  std::string text;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30 + idleSeconds);
  for (;;) {
    pollfd p{out[0], POLLIN, 0};
    if (std::chrono::steady_clock::now() > deadline) {
      ::kill(pid, SIGKILL);
      break;
    }
    if (::poll(&p, 1, 200) <= 0) continue;
    char buf[512];
    ssize_t n = ::read(out[0], buf, sizeof buf);
    if (n <= 0) break;
    text.append(buf, static_cast<size_t>(n));
  }
  ::close(out[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  Run r;
  r.output = text;
  r.status = status;
  long long frame = 0, home = 0, rss = 0, hwm = 0;
  if (auto at = text.find("first-frame "); at != std::string::npos) frame = std::atoll(text.c_str() + at + 12);
  if (auto at = text.find("home "); at != std::string::npos &&
                                    std::sscanf(text.c_str() + at, "home %lld rss %lld hwm %lld", &home, &rss, &hwm) == 3) {
    r.ok = frame > 0;
  }
  if (auto at = text.find("idle "); at != std::string::npos) {
    int secs = 0;
    if (std::sscanf(text.c_str() + at, "idle %d cpu-ms %lf frames %lld", &secs, &r.idleCpuMs, &r.idleFrames) != 3)
      r.idleCpuMs = -1;
  }
  // The client lists its mapped files after the home line: "file KB PATH".
  long long standIn = 0;
  bool listed = false;
  for (size_t at = text.find("\nfile "); at != std::string::npos; at = text.find("\nfile ", at + 1)) {
    listed = true;
    size_t end = text.find('\n', at + 1);
    std::string l = text.substr(at + 6, end == std::string::npos ? std::string::npos : end - at - 6);
    char* rest = nullptr;
    long long kb = std::strtoll(l.c_str(), &rest, 10);
    std::string file = rest && *rest == ' ' ? std::string(rest + 1) : "";
    if (standInFiles && standInFiles->count(file)) standIn += kb;
  }
  if (listed) r.standInMiB = double(standIn) / 1024;
  r.frameMs = double(frame - started) / 1e6;
  r.homeMs = double(home - started) / 1e6;
  r.rssMiB = double(rss) / 1024;
  r.hwmMiB = double(hwm) / 1024;
  return r;
}

double median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

std::string num(const char* fmt, double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, fmt, v);
  return buf;
}

std::string spread(const std::vector<double>& v, const char* fmt) {
  if (v.empty()) return "-";
  return num(fmt, median(v)) + " (" + num(fmt, *std::min_element(v.begin(), v.end())) + "-" +
         num(fmt, *std::max_element(v.begin(), v.end())) + ")";
}

// The demo account signed in with its first service chosen, saved as the client saves a sign-in.
bool saveSession(int port, const std::string& configHome) {
  httplib::Client cli("127.0.0.1", port);
  auto login = cli.Post("/v1/app/login",
                        R"({"email":"demo@vornapp.dev","password":"demo1234","device_name":"BENCH",)"
                        R"("platform":"linux","app_version":"1.1.26"})",
                        "application/json");
  if (!login || login->status != 200) return false;
  auto doc = internal::json::Parse(login->body);
  const Value* data = doc ? doc->Find("data") : nullptr;
  const Value* token = data ? data->Find("token") : nullptr;
  const Value* services = data ? data->Find("my_services") : nullptr;
  if (!token || !token->IsString() || !services || !services->IsArray() || services->Items().empty()) return false;
  const Value& first = services->Items().front();
  int64_t id = first.Find("id") ? first.Find("id")->Int().value_or(0) : 0;
  httplib::Headers auth = {{"Authorization", "Bearer " + std::string(token->Text())}};
  auto chose = cli.Post("/v1/app/session/service", auth,
                        internal::Sprintf(R"({"service_id":%d})", id), "application/json");
  if (!chose || chose->status != 200) return false;

  std::string dataDir = configHome + "/vornapp";
  std::filesystem::create_directories(dataDir);
  host::AppFiles files(dataDir, host::systemProtector());
  files.prefs.Email = "demo@vornapp.dev";
  files.prefs.AppToken = std::string(token->Text());
  files.prefs.Service = host::Service{.ID = id,
                                      .Status = std::string(first.Find("status")->Text()),
                                      .Name = std::string(first.Find("service_name")->Text()),
                                      .NextDueDate = std::string(first.Find("next_due_date")->Text())};
  files.prefs.Kind = "proxy";
  files.prefs.Mode = "rule";
  if (!files.savePrefs()) return false;
  // Only a Secret Service makes the saved token: without one the file has none.
  host::AppFiles check(dataDir, host::systemProtector());
  check.loadPrefs();  // and opens the token, as the client does later
  return check.prefs.AppToken == token->Text();
}

}  // namespace

int main(int argc, char** argv) {
  int runs = 10;
  int idle = 0;  // seconds the client stays idle on the home page after the runs
  std::vector<Program> programs = {{"bare Qt window", VORN_BENCH_BARE, {}, {}, {}, {}, {}},
                                   {"vornapp", VORN_BENCH_APP, {}, {}, {}, {}, {}}};
  bool named = false;
  for (int i = 1; i < argc; i++) {
    std::string a = argv[i];
    if (a == "--runs" && i + 1 < argc) {
      runs = std::max(1, std::atoi(argv[++i]));
    } else if (a == "--idle" && i + 1 < argc) {
      idle = std::max(0, std::atoi(argv[++i]));
    } else if (a == "--app" && i + 1 < argc) {
      std::string v = argv[++i];
      auto eq = v.find('=');
      if (eq == std::string::npos) return std::fprintf(stderr, "--app NAME=PATH\n"), 2;
      if (!named) programs.pop_back();  // the built client unless others are named
      named = true;
      programs.push_back({v.substr(0, eq), v.substr(eq + 1), {}, {}, {}, {}, {}});
    } else {
      std::fprintf(stderr, "usage: %s [--runs N] [--idle SECONDS] [--app NAME=PATH]...\n", argv[0]);
      return 2;
    }
  }
  const char* config = std::getenv("XDG_CONFIG_HOME");
  if (!config || !*config || !std::getenv("DBUS_SESSION_BUS_ADDRESS")) {
    std::fprintf(stderr, "run me through bench/startup_bench.sh (a private home and a Secret Service)\n");
    return 2;
  }
  devkit::testing::DevServerChild server;
  if (!server.Start()) return std::fprintf(stderr, "the development server did not start\n"), 1;
  if (!saveSession(server.Port(), config)) return std::fprintf(stderr, "no session saved (no Secret Service?)\n"), 1;

  ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
  ::setenv("VORN_MOBILE_LIB", VORN_BENCH_ENGINE, 1);
  ::setenv("VORN_DEV_API", internal::Sprintf("http://127.0.0.1:%d", server.Port()).c_str(), 1);
  ::setenv("VORN_BENCH_STARTUP", "1", 1);

  // What the engine alone loads, against the built client's own libraries: those it links and those
  // it opens on first use (the Secret Service, GSettings, OpenSSL), which the engine may load too.
  std::set<std::string> standIn = libraryFiles(VORN_BENCH_ENGINE);
  std::vector<std::string> own = {VORN_BENCH_APP};
  for (const char* soname : {"libsecret-1.so.0", "libgio-2.0.so.0", "libcrypto.so.3"}) {
    link_map* lm = nullptr;
    if (void* h = ::dlopen(soname, RTLD_LAZY | RTLD_LOCAL); h && ::dlinfo(h, RTLD_DI_LINKMAP, &lm) == 0 && lm)
      own.push_back(lm->l_name);
  }
  for (const auto& path : own)
    for (const auto& f : libraryFiles(path)) standIn.erase(f);
  standInFiles = &standIn;

  for (auto& p : programs) (void)runOnce(p.path);  // warm the caches once
  std::vector<std::vector<double>> ratios(programs.size());
  for (int r = 0; r < runs; r++) {
    double bare = 0;
    for (size_t i = 0; i < programs.size(); i++) {
      Run got = runOnce(programs[i].path);
      if (!got.ok) {
        std::fprintf(stderr, "%s: no first frame or home page in run %d (wait status %d, output \"%s\")\n",
                     programs[i].name.c_str(), r + 1, got.status, got.output.substr(0, 200).c_str());
        continue;
      }
      auto& p = programs[i];
      p.frameMs.push_back(got.frameMs);
      p.homeMs.push_back(got.homeMs);
      p.rssMiB.push_back(got.rssMiB);
      p.hwmMiB.push_back(got.hwmMiB);
      if (got.standInMiB >= 0) p.ownMiB.push_back(got.rssMiB - got.standInMiB);  // a client that lists its files
      if (i == 0) bare = got.frameMs;
      else if (bare > 0) ratios[i].push_back(got.frameMs / bare);
    }
  }
  std::printf("%d runs each, taken in turn; median (min-max)\n", runs);
  std::printf("%-16s %-24s %-22s %-24s %-22s %-22s %s\n", "program", "first frame ms", "× bare (per run)",
              "home shown ms", "VmRSS MiB at home", "less the stand-in", "VmHWM MiB");
  for (size_t i = 0; i < programs.size(); i++) {
    const auto& p = programs[i];
    std::printf("%-16s %-24s %-22s %-24s %-22s %-22s %s\n", p.name.c_str(), spread(p.frameMs, "%.1f").c_str(),
                i == 0 ? "1" : spread(ratios[i], "%.2f").c_str(), i == 0 ? "-" : spread(p.homeMs, "%.0f").c_str(),
                spread(p.rssMiB, "%.1f").c_str(), i == 0 ? "-" : spread(p.ownMiB, "%.1f").c_str(),
                spread(p.hwmMiB, "%.1f").c_str());
  }
  std::printf("stand-in: the development engine and the %zu libraries only it loads (libcurl and its TLS, "
              "Kerberos and LDAP libraries), resident in the client's home-page figure\n",
              standIn.empty() ? size_t(0) : standIn.size() - 1);
  if (idle > 0) {
    // The home page left alone, disconnected: the once-a-second status poll still posts, and a frame
    // that would draw the same is skipped.
    ::setenv("VORN_BENCH_IDLE", std::to_string(idle).c_str(), 1);
    for (size_t i = 1; i < programs.size(); i++) {
      Run got = runOnce(programs[i].path, idle);
      if (got.idleCpuMs < 0) {
        std::fprintf(stderr, "%s: no idle figures (output \"%s\")\n", programs[i].name.c_str(),
                     got.output.substr(0, 200).c_str());
        continue;
      }
      std::printf("%s idle %d s on the home page: %.1f ms of processor time (%.3f %% of a core), %lld frames "
                  "(%.1f a minute)\n",
                  programs[i].name.c_str(), idle, got.idleCpuMs, got.idleCpuMs / (idle * 10.0), got.idleFrames,
                  double(got.idleFrames) * 60.0 / idle);
    }
    ::unsetenv("VORN_BENCH_IDLE");
  }
  return 0;
}
