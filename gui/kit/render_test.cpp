// Every embedded SVG draws with Qt's SVG renderer, the one the toolkit paints with.
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "gui/kit/embedded.h"
#include "gui/kit/resources.h"

namespace gui {
namespace {

std::vector<std::string>* warnings = nullptr;

void collect(QtMsgType, const QMessageLogContext&, const QString& msg) {
  if (warnings) warnings->push_back(msg.toStdString());
}

// Share of pixels that the picture covered when drawn at size × size.
double coverage(const QByteArray& svg, int size, std::vector<std::string>& warned) {
  warnings = &warned;
  auto old = qInstallMessageHandler(collect);
  QSvgRenderer r(svg);
  double share = -1;
  if (r.isValid()) {
    QImage img(size, size, QImage::Format_ARGB32);
    img.fill(Qt::transparent);
    QPainter p(&img);
    r.render(&p);
    p.end();
    int covered = 0;
    for (int y = 0; y < size; y++)
      for (int x = 0; x < size; x++) covered += qAlpha(img.pixel(x, y)) > 0;
    share = double(covered) / (size * size);
  }
  qInstallMessageHandler(old);
  warnings = nullptr;
  return share;
}

// Qt 6.4 refuses a radialGradient that leaves cx, cy and r to their defaults; in these two flags only
// small shadings of the coat of arms are lost, the flag itself draws.
// The gradients that refer to the refused one are then unresolved.
const std::map<std::string_view, std::vector<std::string_view>> knownWarnings{
    {"assets/flags/bz.svg", {"Could not parse node: radialGradient", "Could not resolve property : #bz-"}},
    {"assets/flags/gt.svg", {"Could not parse node: radialGradient", "Could not resolve property : #gt-"}},
};

TEST(Render, EveryEmbeddedPictureDraws) {
  int argc = 1;
  char name[] = "gui_render_test";
  char* argv[] = {name, nullptr};
  QGuiApplication app(argc, argv);
  int pictures = 0;
  for (const auto& e : embeddedFiles()) {
    if (!e.path.ends_with(".svg")) continue;
    pictures++;
    std::vector<std::string> warned;
    double share = coverage(QByteArray(e.data.data(), qsizetype(e.data.size())), 48, warned);
    ASSERT_GE(share, 0) << e.path << " is not a picture Qt can read";
    // Flags fill their square; line icons and the unknown flag cover a part of theirs.
    // Nepal's flag is not a rectangle.
    if (e.path.starts_with("assets/flags/") && e.path != "assets/flags/unknow.svg" && e.path != "assets/flags/np.svg")
      EXPECT_GT(share, 0.95) << e.path;
    else
      EXPECT_GT(share, 0.03) << e.path;
    auto known = knownWarnings.find(e.path);
    for (const std::string& w : warned) {
      bool expected = false;
      if (known != knownWarnings.end())
        for (std::string_view k : known->second) expected = expected || w.find(k) != std::string::npos;
      EXPECT_TRUE(expected) << e.path << ": " << w;
    }
    if (known != knownWarnings.end()) {
      EXPECT_FALSE(warned.empty()) << e.path << " now draws whole";
    }
  }
  EXPECT_EQ(pictures, 59 + 268);
}

TEST(Render, GlyphsDraw) {
  int argc = 1;
  char name[] = "gui_render_test";
  char* argv[] = {name, nullptr};
  QGuiApplication app(argc, argv);
  ASSERT_TRUE(loadResources());
  for (const SvgPicture* g : {&minimizeGlyph(), &maximizeGlyph(), &closeGlyph()}) {
    std::vector<std::string> warned;
    double share = coverage(QByteArray(g->data.data(), qsizetype(g->data.size())), 20, warned);
    EXPECT_GT(share, 0.05);
    EXPECT_TRUE(warned.empty());
  }
}

}  // namespace
}  // namespace gui
