// Build step: renders one of our SVG pictures into a PNG where the program needs a bitmap
// (application icon, tray pictures). Usage: vorn_svgpng input.svg width height output.png
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>
#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: vorn_svgpng input.svg width height output.png\n");
    return 2;
  }
  // Shapes only, no text: drawing into an image needs no application object.
  const int w = std::atoi(argv[2]), h = std::atoi(argv[3]);
  QSvgRenderer svg(QString::fromLocal8Bit(argv[1]));
  if (!svg.isValid() || w <= 0 || h <= 0) {
    std::fprintf(stderr, "vorn_svgpng: cannot render %s\n", argv[1]);
    return 1;
  }
  QImage img(w, h, QImage::Format_ARGB32);
  img.fill(Qt::transparent);
  {
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    svg.render(&p);
  }
  if (!img.save(QString::fromLocal8Bit(argv[4]), "PNG")) {
    std::fprintf(stderr, "vorn_svgpng: cannot write %s\n", argv[4]);
    return 1;
  }
  return 0;
}
