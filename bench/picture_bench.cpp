// Peak resident memory of decoding a picture, a normal one beside two decompression bombs: one whose
// header claims 30000 × 30000 in a few kilobytes, and one claiming 4096 × 4096 (within the limits) over
// 2 GiB of zeros. Each through the toolkit's decoder alone, the announcement path (decoded, then kept at
// the size it is drawn at), the unlock board's path (decodePicture at an icon's size), and the picture
// client downloading it from the test picture server on loopback, then the announcement path; and an
// announcement holding eight copies, each decoded on a task of its own as the model does. Each
// decode runs in a forked child of its own, so its peak ("peak_rss_MiB", from wait4) is its own; every
// iteration also runs the normal picture through the same path in another child ("baseline_MiB").
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "devkit/server/pictureserver.h"
#include "gui/model/nodes.h"
#include "gui/model/notices.h"
#include "host/pictures.h"
#include "toolkit/image.h"

namespace {

enum Picture { kNormal, kBomb, kZeros, kDeep };
enum Path { kDecode, kNotice, kUnlock, kFetch, kNoticeMany };

// An announcement holding this many copies of the picture: each is decoded on a task of its own.
constexpr int kManyPictures = 8;

const std::string& bytesOf(Picture p) {
  static const std::string normal = devkit::PictureServer::Png(1000, 600);
  static const std::string bomb = devkit::PictureServer::BombPng();
  if (p == kNormal) return normal;
  if (p == kBomb) return bomb;
  if (p == kDeep) {
    static const std::string deep = devkit::PictureServer::DeepPng();
    return deep;
  }
  static const std::string zeros = devkit::PictureServer::ZerosPng();
  return zeros;
}

const char* routeOf(Picture p) {
  switch (p) {
    case kNormal: return "/wide.png";
    case kBomb: return "/bomb.png";
    case kZeros: return "/zeros.png";
    case kDeep: return "/deep.png";
  }
  return "";
}

// The announcement path: decoded, then kept at the size it is drawn at.
bool noticeDecode(std::string_view bytes) {
  auto bmp = gui::decodePicture(bytes, gui::noticePictureWidth, 1 << 14);
  if (!bmp) return false;
  auto [w, h] = gui::noticePictureSize(bmp->Width(), bmp->Height());
  return !bmp->Shrunk(w, h).Empty();
}

bool runPath(Path path, Picture pic, int port) {
  switch (path) {
    case kDecode: return bool(ui::Bitmap::Decode(bytesOf(pic)));
    case kNotice: return noticeDecode(bytesOf(pic));
    case kUnlock: return bool(gui::decodePicture(bytesOf(pic), 96));
    case kFetch: {
      host::PictureOptions o;
      o.testLoopbackPort = port;
      o.timeLimit = std::chrono::minutes(1);
      auto bytes = host::fetchPicture("http://127.0.0.1:" + std::to_string(port) + routeOf(pic), o);
      return bytes && noticeDecode(*bytes);
    }
    case kNoticeMany: {
      std::atomic<int> decoded{0};
      std::vector<std::thread> tasks;
      for (int i = 0; i < kManyPictures; i++) tasks.emplace_back([&] { decoded += noticeDecode(bytesOf(pic)); });
      for (auto& t : tasks) t.join();
      return decoded == kManyPictures;
    }
  }
  return false;
}

struct Run {
  double peakMiB = 0;
  bool decoded = false;
  bool ok = false;
};

// One decode in a child process of its own.
Run inChild(Path path, Picture pic, int port) {
  int fds[2];
  if (::pipe(fds) != 0) return {};
  pid_t pid = ::fork();
  if (pid == 0) {
    ::close(fds[0]);
    char c = runPath(path, pic, port) ? 'd' : 'r';
    ::_exit(::write(fds[1], &c, 1) == 1 ? 0 : 2);
  }
  ::close(fds[1]);
  char c = 0;
  bool got = pid > 0 && ::read(fds[0], &c, 1) == 1;
  ::close(fds[0]);
  rusage ru{};
  int status = 0;
  if (pid > 0) ::wait4(pid, &status, 0, &ru);
  Run r;
  r.ok = got && WIFEXITED(status) && WEXITSTATUS(status) == 0;
  r.decoded = c == 'd';
  r.peakMiB = static_cast<double>(ru.ru_maxrss) / 1024.0;  // KiB on Linux
  return r;
}

// The picture server in a child of its own, started before any other thread, so the decoding
// children fork from a single-threaded process and the server's memory is never theirs.
struct ServerChild {
  pid_t pid = -1;
  int port = 0;
  int stop = -1;
  ServerChild() {
    int up[2], down[2];
    if (::pipe(up) != 0 || ::pipe(down) != 0) return;
    pid = ::fork();
    if (pid == 0) {
      ::close(up[0]);
      ::close(down[1]);
      devkit::PictureServer server;
      int p = server.Port();
      if (::write(up[1], &p, sizeof p) != sizeof p) ::_exit(2);
      char c;
      (void)::read(down[0], &c, 1);
      ::_exit(0);
    }
    ::close(up[1]);
    ::close(down[0]);
    stop = down[1];
    if (::read(up[0], &port, sizeof port) != sizeof port) port = 0;
    ::close(up[0]);
  }
  ~ServerChild() {
    if (pid <= 0) return;
    ::close(stop);
    ::waitpid(pid, nullptr, 0);
  }
};

void BM_PicturePeakRss(benchmark::State& state) {
  auto path = static_cast<Path>(state.range(0));
  auto pic = static_cast<Picture>(state.range(1));
  std::unique_ptr<ServerChild> server;
  if (path == kFetch) {
    server = std::make_unique<ServerChild>();
    if (server->port == 0) {
      state.SkipWithError("the picture server did not start");
      return;
    }
  } else {
    bytesOf(pic);  // made once, before the children
  }
  int port = server ? server->port : 0;
  if (server) inChild(path, pic, port);  // the server makes a body on its first request
  double peak = 0, base = 0;
  int decoded = 0;
  for (auto _ : state) {
    Run r = inChild(path, pic, port);
    if (!r.ok) {
      state.SkipWithError("the decoding child failed");
      break;
    }
    peak += r.peakMiB;
    decoded += r.decoded;
    state.PauseTiming();
    base += inChild(path, kNormal, port).peakMiB;
    state.ResumeTiming();
  }
  if (state.iterations() > 0) {
    auto n = static_cast<double>(state.iterations());
    state.counters["peak_rss_MiB"] = peak / n;
    state.counters["baseline_MiB"] = base / n;
    state.counters["over_baseline_MiB"] = (peak - base) / n;
    state.counters["decoded"] = decoded / n;
    state.counters["file_KiB"] = static_cast<double>(bytesOf(pic).size()) / 1024.0;
  }
}

BENCHMARK(BM_PicturePeakRss)
    ->ArgNames({"path", "picture"})  // path: 0 decoder, 1 announcement, 2 unlock board, 3 download,
                                     // 4 announcement with 8 copies at once;
                                     // picture: 0 normal 1000 × 600, 1 30000 × 30000 bomb, 2 2 GiB of zeros,
                                     // 3 4096 × 4096 at 16 bits a channel
    ->ArgsProduct({{kDecode, kNotice, kUnlock, kFetch, kNoticeMany}, {kNormal, kBomb, kZeros, kDeep}})
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
