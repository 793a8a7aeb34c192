// vornapp-devserver: the development account server.
//   vornapp-devserver [--port N] [--data FILE] [--state FILE]
// Port 0 picks a free port; --state keeps the store's state in FILE across runs. The first line on standard output is "listening on 127.0.0.1:PORT".
#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "devkit/server/server.h"

#ifndef VORN_DEVSERVER_DATA
#define VORN_DEVSERVER_DATA "demo.json"
#endif

namespace {

int Usage() {
  std::fprintf(stderr, "usage: vornapp-devserver [--port N] [--data FILE] [--state FILE]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  devkit::ServerOptions opts;
  opts.port = 18080;  // where the development engine looks by default
  opts.data_file = VORN_DEVSERVER_DATA;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if ((a == "--port" || a == "--data" || a == "--state") && i + 1 < argc) {
      std::string v = argv[++i];
      if (a == "--data" || a == "--state") {
        if (v.empty()) return Usage();
        (a == "--data" ? opts.data_file : opts.state_file) = v;
        continue;
      }
      char* end = nullptr;
      long p = std::strtol(v.c_str(), &end, 10);
      if (v.empty() || *end != '\0' || p < 0 || p > 65535) return Usage();
      opts.port = static_cast<int>(p);
    } else {
      return Usage();
    }
  }

  // The signals are taken by sigwait below, never by the server's threads.
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGINT);
  sigaddset(&stop, SIGTERM);
  sigaddset(&stop, SIGHUP);
  pthread_sigmask(SIG_BLOCK, &stop, nullptr);

  auto server = devkit::DevServer::Start(opts);
  if (!server) {
    std::fprintf(stderr, "vornapp-devserver: %s\n", server.error().Text().c_str());
    return 1;
  }
  std::printf("listening on 127.0.0.1:%d\n", (*server)->Port());
  std::fflush(stdout);
  int sig = 0;
  sigwait(&stop, &sig);
  (*server)->Stop();
  return 0;
}
