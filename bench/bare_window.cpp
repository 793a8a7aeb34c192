// The yardstick of startup_bench: the least a Qt program does to show a window of the client's size
// with a line of text. It prints the monotonic time at the end of its first painted frame and its
// resident memory (VmRSS, VmHWM in kB) in the lines the client prints under VORN_BENCH_STARTUP, then quits.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include <QGuiApplication>
#include <QPainter>
#include <QRasterWindow>
#include <QTimer>

namespace {

long long now() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

class Bare : public QRasterWindow {
 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.fillRect(QRect(QPoint(0, 0), size()), Qt::white);
    p.drawText(QPointF(24, 40), QStringLiteral("vornapp"));
    if (painted_++ == 0) QTimer::singleShot(0, this, [] { report(); });
  }

 private:
  static void report() {
    long long at = now();
    std::string rss = "0", hwm = "0", line;
    std::ifstream status("/proc/self/status");
    while (std::getline(status, line)) {
      auto value = [&] { return std::to_string(std::strtoll(line.c_str() + line.find(':') + 1, nullptr, 10)); };
      if (line.starts_with("VmRSS:")) rss = value();
      if (line.starts_with("VmHWM:")) hwm = value();
    }
    std::printf("first-frame %lld\nhome %lld rss %s hwm %s\n", at, at, rss.c_str(), hwm.c_str());
    std::fflush(stdout);
    QGuiApplication::quit();
  }
  int painted_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
  QGuiApplication app(argc, argv);
  Bare w;
  w.resize(800, 560);  // the client's window on the offscreen platform's 800 × 600 screen
  w.show();
  return app.exec();
}
