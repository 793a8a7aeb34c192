/*
 * Turns a laid-out element tree into QPainter calls and works out which parts of the window need
 * painting again. Record hashes the elements into signatures and places, compares them with the
 * marks of the frame before and adds the differences to a Damage; Paint clips to that damage,
 * fills the background and walks the root, then the layers above it, through Node, Body and
 * Children. Both work on one Impl, which holds the image caches, the marks and the values set for
 * the current call, such as zoom and pixel ratio. Record keeps its marks as the base of the next
 * comparison, so the damage it reports has to be painted or merged into later damage. What a
 * painting method reads from an element belongs in its signature too, or a change would leave old
 * pixels on screen.
 */
#include "toolkit/paint.h"

#include <QFontMetricsF>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRegion>
#include <QTextLayout>
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <deque>
#include <unordered_map>

#include "toolkit/edit.h"
#include "toolkit/engine.h"
#include "toolkit/layout.h"
#include "toolkit/painter.h"
#include "toolkit/picture.h"
#include "toolkit/shadow.h"
#include "toolkit/text.h"
#include "toolkit/textfont.h"

namespace ui::detail {

namespace {

QColor Q(Color c) { return QColor(c.r, c.g, c.b, c.a); }
QRectF Q(const Rect& r) { return QRectF(r.x, r.y, r.w, r.h); }

// Folds v into the running hash h. The result depends on the order of the calls, so a key has to
// be built from its fields in the same order each time it is looked up or compared.
uint64_t Mix(uint64_t h, uint64_t v) { return h ^ (v + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2)); }

Rect Expand(Rect r, float d) { return Rect{r.x - d, r.y - d, r.w + 2 * d, r.h + 2 * d}; }

// The smallest rectangle around both. An empty one counts as nothing rather than as a point at its
// origin, so a default Rect can seed a loop that gathers bounds.
Rect Union(Rect a, Rect b) {
  if (a.Empty()) return b;
  if (b.Empty()) return a;
  float l = std::min(a.x, b.x), t = std::min(a.y, b.y);
  return Rect{l, t, std::max(a.Right(), b.Right()) - l, std::max(a.Bottom(), b.Bottom()) - t};
}

// Replays the commands into a Qt path. The flag open tells whether a subpath is under way, which
// decides how a line or an arc joins what came before it.
QPainterPath ToQt(const Path& path) {
  QPainterPath q;
  bool open = false;
  for (const Path::Cmd& c : path.Commands()) {
    switch (c.op) {
      case Path::Op::Move:
        q.moveTo(c.v[0], c.v[1]);
        open = true;
        break;
      case Path::Op::Line:
        // With no subpath under way a line has no start, so its end point becomes the start of a
        // new one.
        if (open) q.lineTo(c.v[0], c.v[1]);
        else q.moveTo(c.v[0], c.v[1]);
        open = true;
        break;
      case Path::Op::Quad:
        q.quadTo(c.v[0], c.v[1], c.v[2], c.v[3]);
        open = true;
        break;
      case Path::Op::Cubic:
        q.cubicTo(c.v[0], c.v[1], c.v[2], c.v[3], c.v[4], c.v[5]);
        open = true;
        break;
      case Path::Op::Arc: {
        // Our angles run clockwise on screen; Qt's run counter-clockwise, in degrees.
        float cx = c.v[0], cy = c.v[1], r = c.v[2];
        QRectF box(cx - r, cy - r, 2 * r, 2 * r);
        // Both signs flip for the change of direction: a start of 0 and a sweep of π/2 give 0° and
        // -90°, which runs from three o'clock down to six o'clock on screen.
        double start = -c.v[3] * 180.0 / M_PI, sweep = -c.v[4] * 180.0 / M_PI;
        // arcTo draws a straight line from the current point to the start of the arc. Moving there
        // first keeps that line out when the arc opens a subpath; within an open one the joining
        // line is wanted.
        if (!open) q.arcMoveTo(box, start);
        q.arcTo(box, start, sweep);
        open = true;
        break;
      }
      case Path::Op::Close:
        q.closeSubpath();
        open = false;
        break;
    }
  }
  return q;
}

}  // namespace

// The state behind the renderer: caches that live across frames, the marks of the last recorded
// frame, and values that Record and Paint set on entry for the helpers to read. The cache entries
// carry the number of the frame that last used them, which EndFrame compares with its own.
struct Renderer::Impl {
  ShadowCache shadows;
  struct Cached {
    QImage image;
    uint32_t used = 0;
  };
  // Scaled bitmaps and rasterised vector pictures share this map. A key covers the source, the
  // size in device pixels and what else shapes the pixels, so a resized picture gets a new entry
  // and the old one ages out.
  std::unordered_map<uint64_t, Cached> pictures;
  struct Layer {
    uint64_t version = 0;
    int w = 0, h = 0;
    float zoom = 0, dpr = 0;
    QImage image;
    uint32_t used = 0;
  };
  // Images of canvases that carry a cache version, by element id. There is one per id, repainted
  // in place when its version, size, zoom or pixel ratio changes.
  std::unordered_map<uint64_t, Layer> layers;
  uint32_t frame = 1;
  // The last recorded frame: each element's key (id and occurrence), signature and place.
  struct Mark {
    uint64_t key, sig;
    Rect rect;
  };
  // Sorted by key, because Record compares it with the new marks in one pass from front to back.
  std::vector<Mark> lastMarks;
  uint64_t lastGlobal = 0;
  bool recorded = false;

  // Set for one paint.
  Engine* eng = nullptr;
  // Set by Paint but not by Record, which reads the focused element from the engine itself.
  const Element* focusedInput = nullptr;
  float dpr = 1, zoom = 1;
  int64_t ms = 0;

  // Style lengths are stored without zoom, while layout rectangles are used as they are; lengths
  // pass through here before the two are added.
  float Z(float v) const { return v * zoom; }
  // Rounds to the nearest device pixel. At a ratio of 1.5, 10.5 is 15.75 device pixels, which
  // becomes 16 and so 10.667.
  float S(float v) const { return std::round(v * dpr) / dpr; }
  QRectF Snap(const Rect& r) const {
    // The edges are rounded, not the width, so two boxes that share an edge still share it
    // afterwards, with neither a gap nor an overlap. The width can differ by a device pixel from
    // place to place.
    float l = S(r.x), t = S(r.y);
    return QRectF(l, t, S(r.Right()) - l, S(r.Bottom()) - t);
  }

  // Clip rectangles on whole device pixels: a clip region (damage) and a rectangle meet the same way
  // as a rectangle alone.
  QRectF SnapQ(const QRectF& r) const {
    return Snap(Rect{float(r.x()), float(r.y()), float(r.width()), float(r.height())});
  }

  void Setup(QPainter& p) const {
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
  }

  // Snaps r out to device pixels.
  Rect SnapOut(Rect r) const {
    // Grows outwards, unlike Snap, so a layer of this size holds partly covered pixels at its
    // edges and its origin falls on a device pixel. Drawing it back then needs no resampling.
    float l = std::floor(r.x * dpr) / dpr, t = std::floor(r.y * dpr) / dpr;
    float rr = std::ceil(r.Right() * dpr) / dpr, bb = std::ceil(r.Bottom() * dpr) / dpr;
    return Rect{l, t, rr - l, bb - t};
  }

  // Offscreen layers (opacity groups, rounded clips) are drawn into one image per nesting depth,
  // kept from frame to frame and grown when a larger one is needed: only the part used is cleared.
  std::deque<QImage> scratch;  // a deque: growing it keeps the images being painted on in place
  int depth = 0;
  struct LayerTarget {
    QImage* image;
    QRectF source;  // the part of the image that holds the layer (image pixels)
  };
  // Hands out the cleared image for the current depth. A caller that paints children into it
  // raises depth meanwhile, so a nested layer takes another image instead of wiping this one. The
  // contents last until the next call at the same depth.
  LayerTarget Scratch(const Rect& r) {
    int w = std::max(1, int(std::lround(r.w * dpr))), h = std::max(1, int(std::lround(r.h * dpr)));
    if (scratch.size() <= size_t(depth)) scratch.resize(size_t(depth) + 1);
    QImage& img = scratch[size_t(depth)];
    if (img.isNull() || img.width() < w || img.height() < h || img.devicePixelRatio() != dpr) {
      // Each side keeps the larger of the old and the new extent: a 300 × 50 image asked for 100 ×
      // 200 becomes 300 × 200, so alternating shapes settle on one image instead of allocating in
      // turn.
      img = QImage(std::max(w, img.isNull() ? 0 : img.width()), std::max(h, img.isNull() ? 0 : img.height()),
                   QImage::Format_ARGB32_Premultiplied);
      img.setDevicePixelRatio(dpr);
      layerAllocations++;
    }
    // The image may be wider than the layer, so the rows are cleared one at a time, four bytes to
    // a pixel. Pixels outside w × h may hold old content, which is why callers draw from source
    // and not from the whole image.
    for (int y = 0; y < h; y++) std::memset(img.scanLine(y), 0, size_t(w) * 4);
    return {&img, QRectF(0, 0, w, h)};
  }
  // Counts new scratch images and new rounded masks. Canvas layers and scaled pictures are not
  // part of it.
  uint64_t layerAllocations = 0;

  // Masks of rounded clips: opaque inside the antialiased shape, per size, place and radius.
  struct Mask {
    QImage image;
    uint32_t used = 0;
  };
  std::unordered_map<uint64_t, Mask> masks;
  const QImage& RoundedMask(const Rect& area, const QRectF& shape, float radius);

  // Paint sets this to the window or to one rectangle around the damage. Nodes are skipped against
  // it, while the clip on the painter does the exact cut.
  Rect bounds;  // the part of the window being painted

  // How far shadows stick out of the box, taken as the same distance on each side. A shadow with y
  // 4, blur 12 and no spread gives 4 + 18 + 1 = 23, times the zoom. Too small a value here would
  // cut shadows off and leave remains when the element moves.
  float ShadowReach(const Style& s) const {
    float reach = 0;
    for (const Shadow& sh : s.shadows)
      reach = std::max(reach, std::max(std::abs(sh.x), std::abs(sh.y)) + sh.spread + 1.5f * sh.blur + 1);
    return Z(reach);
  }

  Rect Visual(const Element* e) const { return Expand(e->Layout().rect, ShadowReach(e->GetStyle())); }

  // Each element is cut to its own clip before it joins the union, so children scrolled out of
  // view don't enlarge the layer of an opacity group. Children that overflow their parent do
  // count.
  Rect SubtreeBounds(const Element* e) const {
    Rect b = Visual(e).Intersect(e->Layout().clip);
    for (const Element* c = e->FirstChild(); c; c = c->Next()) b = Union(b, SubtreeBounds(c));
    return b;
  }

  void Node(QPainter& p, Element* e);
  void Body(QPainter& p, Element* e, bool visible);
  void Children(QPainter& p, Element* e);
  void Shadows(QPainter& p, const Element* e);
  void Background(QPainter& p, const Element* e);
  void Border(QPainter& p, const Element* e);
  void Dividers(QPainter& p, Element* e);
  void Content(QPainter& p, Element* e);
  void Canvas(QPainter& p, Element* e, QRectF box);
  void Paragraph(QPainter& p, Element* e);
  void Input(QPainter& p, Element* e);
  void Spinner(QPainter& p, Element* e);

  void DrawSvg(QPainter& p, const Svg& svg, QRectF target, QColor tint, Fit fit, float scale);
  void DrawBitmap(QPainter& p, const Bitmap& bm, QRectF target, Fit fit, float radius, float scale);
  void DrawBlock(QPainter& p, const TextBlock& b, QPointF origin, float width, TextAlign align, QColor color);
  void EndFrame();

  std::unordered_map<uint64_t, Cached> dots;
  // An antialiased circle as a small image, with radius and scale told apart in steps of 1/64. The
  // reference holds until a later call empties the map, so it should be drawn at once and not
  // kept.
  const QImage& Dot(float radius, Color color, float scale) {
    uint64_t key = Mix(Mix(uint64_t(std::lround(radius * 64)), color.Rgba()), uint64_t(std::lround(scale * 64)));
    auto it = dots.find(key);
    if (it == dots.end()) {
      // An even size puts the centre on a pixel corner and leaves a pixel of room around the
      // circle: radius 3 at scale 2 gives 6 × 2 + 2 = 14 pixels.
      int size = int(std::ceil(radius * scale)) * 2 + 2;
      QImage img(size, size, QImage::Format_ARGB32_Premultiplied);
      img.fill(Qt::transparent);
      QPainter p(&img);
      p.setRenderHint(QPainter::Antialiasing);
      p.setPen(Qt::NoPen);
      p.setBrush(Q(color));
      p.drawEllipse(QPointF(size / 2.0, size / 2.0), radius * scale, radius * scale);
      p.end();
      // The map is emptied before the new dot goes in, so the entry about to be returned survives.
      if (dots.size() > 256) dots.clear();
      it = dots.emplace(key, Cached{std::move(img), frame}).first;
    }
    return it->second.image;
  }
};

// Paints an element and what it holds, or skips it. An opacity below one sends the subtree through
// a layer, so that overlapping parts are blended with each other first and then fade as one
// picture.
void Renderer::Impl::Node(QPainter& p, Element* e) {
  const Style& s = e->GetStyle();
  const NodeLayout& lay = e->Layout();
  if (s.opacity <= 0.001f) return;
  bool visible = !Visual(e).Intersect(lay.clip).Intersect(bounds).Empty();
  Kind k = Access::GetKind(*e);
  // An element out of view can still have children in view, because they may overflow it. The walk
  // stops here only if there are none, or if the element clips them to its own box.
  if (!visible && (!e->FirstChild() || s.clip || k == Kind::Scroll)) return;
  if (s.opacity < 0.999f) {
    Rect b = SubtreeBounds(e).Intersect(bounds);
    if (b.Empty()) return;
    b = SnapOut(b);
    LayerTarget t = Scratch(b);
    {
      QPainter lp(t.image);
      Setup(lp);
      lp.setClipRect(QRectF(0, 0, b.w, b.h));
      // The layer starts at the corner of b, so window coordinates are shifted to keep the
      // painting methods unaware of where they draw.
      lp.translate(-b.x, -b.y);
      depth++;
      Body(lp, e, visible);
      depth--;
    }
    p.save();
    // setOpacity replaces the value on the painter, so it is multiplied in to keep what was
    // already set. The layer itself was painted at full opacity.
    p.setOpacity(p.opacity() * s.opacity);
    p.drawImage(Q(b), *t.image, t.source);
    p.restore();
    return;
  }
  Body(p, e, visible);
}

// The order is the stacking order: shadows, background, border, content, children, dividers and
// last the scrollbar, which so stays on top of the rows. With visible false the element's own
// parts are left out and the children are still walked.
void Renderer::Impl::Body(QPainter& p, Element* e, bool visible) {
  if (visible) {
    Shadows(p, e);
    Background(p, e);
    Border(p, e);
    Content(p, e);
  }
  Children(p, e);
  if (visible) Dividers(p, e);
  if (Access::GetKind(*e) == Kind::Scroll) {
    Engine::Bar bar = eng->ScrollBar(*e);
    if (!bar.thumb.Empty()) {
      float rad = bar.thumb.w / 2;
      p.save();
      p.setPen(Qt::NoPen);
      p.setBrush(Q(eng->CurrentTheme().scrollbar));
      p.drawRoundedRect(Q(bar.thumb), rad, rad);
      p.restore();
    }
  }
}

// Paints the children in paint order, cut to the padding box if the element clips or scrolls. A
// rounded padding box needs a layer and a mask; a plain one uses the painter's rectangular clip.
void Renderer::Impl::Children(QPainter& p, Element* e) {
  // A paragraph paints its runs itself.
  if (!e->FirstChild() || Access::GetKind(*e) == Kind::Paragraph) return;
  const Style& s = e->GetStyle();
  bool clips = s.clip || Access::GetKind(*e) == Kind::Scroll;
  if (!clips) {
    ForPaintOrder(e, [&](Element* c) { Node(p, c); });
    return;
  }
  const Rect& r = e->Layout().rect;
  // Borders are indexed top, right, bottom, left. The padding box is the rectangle inside them, so
  // clipped children can cover the padding but not the border.
  Rect pad{r.x + Z(s.border[3].width), r.y + Z(s.border[0].width), r.w - Z(s.border[1].width + s.border[3].width),
           r.h - Z(s.border[0].width + s.border[2].width)};
  Rect vis = pad.Intersect(e->Layout().clip);
  if (vis.Empty()) return;
  float widest = std::max({s.border[0].width, s.border[1].width, s.border[2].width, s.border[3].width});
  // The inner corner is the outer radius less the widest border: radius 12 with a border of 1
  // gives 11. A border as wide as the radius leaves square corners, and the cheaper rectangular
  // clip below is taken.
  float inner = std::min(Z(std::max(0.0f, s.radius - widest)), std::min(pad.w, pad.h) / 2);
  if (inner > 0.01f) {
    // A rounded clip: paint into a layer, then keep only what lies inside the antialiased shape.
    Rect area = SnapOut(vis);
    // The layer covers just the part being painted, while area spans the whole visible shape.
    // Keeping the mask tied to area lets one mask serve whatever the damage is.
    Rect b = SnapOut(vis.Intersect(bounds));
    if (b.Empty()) return;
    LayerTarget t = Scratch(b);
    {
      QPainter lp(t.image);
      Setup(lp);
      lp.setClipRect(QRectF(0, 0, b.w, b.h));
      lp.translate(-b.x, -b.y);
      lp.setClipRect(Q(vis), Qt::IntersectClip);
      depth++;
      ForPaintOrder(e, [&](Element* c) { Node(lp, c); });
      depth--;
      // The clip was for the children. It is lifted so the mask acts on the whole layer, and
      // DestinationIn then multiplies what is there by the mask's alpha, which gives smooth
      // corners.
      lp.setClipping(false);
      const QImage& mask = RoundedMask(area, Snap(pad), inner);
      lp.setCompositionMode(QPainter::CompositionMode_DestinationIn);
      // The source rectangle finds the layer's place within the mask, in mask pixels: with area at
      // x 10, b at x 30 and a ratio of 1.5 it starts at 30.
      lp.drawImage(Q(b), mask,
                   QRectF(std::lround((b.x - area.x) * dpr), std::lround((b.y - area.y) * dpr), t.source.width(),
                          t.source.height()));
    }
    p.drawImage(Q(b), *t.image, t.source);
    return;
  }
  p.save();
  p.setClipRect(Snap(pad), Qt::IntersectClip);
  ForPaintOrder(e, [&](Element* c) { Node(p, c); });
  p.restore();
}

void Renderer::Impl::Shadows(QPainter& p, const Element* e) {
  const Style& s = e->GetStyle();
  if (s.shadows.empty()) return;
  const Rect& r = e->Layout().rect;
  float radius = std::min(Z(s.radius), std::min(r.w, r.h) / 2);
  // An opaque background, painted right after, hides the part of the shadow beneath the box.
  // Otherwise that part would show through, so it has to be clipped away.
  bool covered = s.background.Opaque();
  if (!covered) {
    // Only outside the element, as a drop shadow shows through nothing of its own box.
    QPainterPath outside;
    outside.setFillRule(Qt::OddEvenFill);
    // Under the odd-even rule the box cancels itself out of the larger rectangle, which leaves a
    // frame. The larger one has to hold the full reach of the shadows, or the clip would cut them.
    outside.addRect(Q(Expand(Visual(e), 2)));
    outside.addRoundedRect(Snap(r), radius, radius);
    p.save();
    p.setClipPath(outside, Qt::IntersectClip);
  }
  // Painted from last to first, so the first shadow in the style ends up on top, as in CSS.
  for (auto it = s.shadows.rbegin(); it != s.shadows.rend(); ++it) {
    const Shadow& sh = *it;
    float spread = Z(sh.spread);
    Rect shape{r.x + Z(sh.x) - spread, r.y + Z(sh.y) - spread, r.w + 2 * spread, r.h + 2 * spread};
    if (shape.Empty()) continue;
    // Spread moves the corners with the edges: radius 8 with spread 4 gives 12, and with spread
    // -10 gives 0. Square corners stay square whatever the spread.
    float rad = radius > 0 ? std::max(0.0f, radius + spread) : 0;
    rad = std::min(rad, std::min(shape.w, shape.h) / 2);
    shadows.Paint(p, QRectF(shape.x, shape.y, shape.w, shape.h), rad, Z(sh.blur), Q(sh.color), dpr);
  }
  if (!covered) p.restore();
}

// The colour is painted first and the gradient over it, so translucent stops let the colour show
// through. Both fill the same snapped box with the same radius.
void Renderer::Impl::Background(QPainter& p, const Element* e) {
  const Style& s = e->GetStyle();
  bool gradient = s.gradient.stops.size() >= 1;
  if (s.background.Transparent() && !gradient) return;
  QRectF r = Snap(e->Layout().rect);
  if (r.isEmpty()) return;
  float radius = std::min(Z(s.radius), float(std::min(r.width(), r.height()) / 2));
  p.save();
  p.setPen(Qt::NoPen);
  auto fill = [&] {
    if (radius > 0) p.drawRoundedRect(r, radius, radius);
    else p.drawRect(r);
  };
  if (!s.background.Transparent()) {
    p.setBrush(Q(s.background));
    fill();
  }
  if (gradient) {
    // CSS geometry: the line through the centre at the angle, long enough to reach the corners.
    double a = s.gradient.angle * M_PI / 180.0;
    double dx = std::sin(a), dy = -std::cos(a);
    // An angle of 0 points up and 90 to the right. For a 200 × 100 box, 90 gives a half length of
    // 100 and 45 gives about 106, where the end stops fall on lines through the corners.
    double half = (std::abs(r.width() * dx) + std::abs(r.height() * dy)) / 2;
    QPointF c = r.center();
    QLinearGradient g(c - QPointF(dx * half, dy * half), c + QPointF(dx * half, dy * half));
    for (const GradientStop& st : s.gradient.stops) g.setColorAt(std::clamp(st.at, 0.0f, 1.0f), Q(st.color));
    p.setBrush(g);
    fill();
  }
  p.restore();
}

// Paints the sides as a ring between the outer and the inner box, in one piece if the visible
// sides share a colour. Separate strokes would overlap in the corners and show there with
// translucent colours.
void Renderer::Impl::Border(QPainter& p, const Element* e) {
  const Style& s = e->GetStyle();
  float w[4];
  bool any = false, oneColour = true;
  int first = -1;
  for (int i = 0; i < 4; i++) {
    // A transparent side counts as having no width here, so the ring has no thickness on that
    // side. In layout its width still takes up room.
    w[i] = s.border[i].color.Transparent() ? 0 : Z(s.border[i].width);
    if (w[i] <= 0) continue;
    any = true;
    if (first < 0) first = i;
    else if (s.border[i].color != s.border[first].color) oneColour = false;
  }
  if (!any) return;
  QRectF outer = Snap(e->Layout().rect);
  float radius = std::min(Z(s.radius), float(std::min(outer.width(), outer.height()) / 2));
  QRectF inner = outer.adjusted(w[3], w[0], -w[1], -w[2]);
  QPainterPath ring;
  ring.setFillRule(Qt::OddEvenFill);
  float widest = *std::max_element(w, w + 4);
  if (radius > 0) {
    ring.addRoundedRect(outer, radius, radius);
    // If the borders use up the box there is no hole to cut, and the outer shape is filled whole.
    if (!inner.isEmpty()) {
      float ir = std::max(0.0f, radius - widest);
      ring.addRoundedRect(inner, ir, ir);
    }
  } else {
    ring.addRect(outer);
    if (!inner.isEmpty()) ring.addRect(inner);
  }
  p.save();
  p.setPen(Qt::NoPen);
  if (oneColour) {
    p.setBrush(Q(s.border[first].color));
    p.drawPath(ring);
  } else {
    // Each side owns the trapezoid between its outer edge and the inner corners.
    QPointF o[4] = {outer.topLeft(), outer.topRight(), outer.bottomRight(), outer.bottomLeft()};
    QPointF n[4] = {inner.topLeft(), inner.topRight(), inner.bottomRight(), inner.bottomLeft()};
    for (int i = 0; i < 4; i++) {
      if (w[i] <= 0) continue;
      QPainterPath trap;
      trap.moveTo(o[i]);
      trap.lineTo(o[(i + 1) % 4]);
      trap.lineTo(n[(i + 1) % 4]);
      trap.lineTo(n[i]);
      trap.closeSubpath();
      p.setBrush(Q(s.border[i].color));
      // The trapezoids meet along the diagonals from outer to inner corners, which mitres the
      // colours. Intersecting with the ring keeps the rounded corners.
      p.drawPath(ring.intersected(trap));
    }
  }
  p.restore();
}

void Renderer::Impl::Dividers(QPainter& p, Element* e) {
  const Style& s = e->GetStyle();
  if (s.dividerWidth <= 0 || s.dividerColor.Transparent()) return;
  const Rect& r = e->Layout().rect;
  Rect content{r.x + Z(s.padding.left + s.border[3].width), r.y + Z(s.padding.top + s.border[0].width),
               r.w - Z(s.padding.left + s.padding.right + s.border[1].width + s.border[3].width),
               r.h - Z(s.padding.top + s.padding.bottom + s.border[0].width + s.border[2].width)};
  // A scrolling element draws upright lines only if it scrolls sideways as well as having the row
  // direction; otherwise its children are taken as stacked.
  bool row = (Access::GetKind(*e) != Kind::Scroll || Horizontal(*e)) && s.direction == Direction::Row;
  float w = Z(s.dividerWidth);
  const Element* prev = nullptr;
  p.save();
  if (s.clip || Access::GetKind(*e) == Kind::Scroll) {
    // Lines between children that are clipped (scrolled away) are clipped with them.
    Rect pad{r.x + Z(s.border[3].width), r.y + Z(s.border[0].width), r.w - Z(s.border[1].width + s.border[3].width),
             r.h - Z(s.border[0].width + s.border[2].width)};
    Rect vis = pad.Intersect(e->Layout().clip);
    if (vis.Empty()) {
      p.restore();
      return;
    }
    p.setClipRect(Q(vis), Qt::IntersectClip);
  }
  p.setPen(Qt::NoPen);
  p.setBrush(Q(s.dividerColor));
  for (const Element* c = e->FirstChild(); c; c = c->Next()) {
    // Absolute children take no part in the flow, so they neither get a line nor become the
    // neighbour of the next child.
    if (c->GetStyle().absolute) continue;
    if (prev) {
      const Style& ps = prev->GetStyle();
      const Style& cs = c->GetStyle();
      const Rect& a = prev->Layout().rect;
      const Rect& b = c->Layout().rect;
      if (row) {
        // The line is centred in the gap between the margins of the two neighbours: an edge at 100
        // and one at 108, without margins, give a middle of 104, and a width of 2 covers 103 to
        // 105.
        float mid = ((a.Right() + Z(ps.margin.right)) + (b.x - Z(cs.margin.left))) / 2;
        p.drawRect(Snap(Rect{mid - w / 2, content.y, w, content.h}));
      } else {
        float mid = ((a.Bottom() + Z(ps.margin.bottom)) + (b.y - Z(cs.margin.top))) / 2;
        p.drawRect(Snap(Rect{content.x, mid - w / 2, content.w, w}));
      }
    }
    prev = c;
  }
  p.restore();
}

void Renderer::Impl::DrawBlock(QPainter& p, const TextBlock& b, QPointF origin, float width, TextAlign align,
                               QColor color) {
  // Draws laid-out text from its top left corner. The pen keeps the given colour afterwards, so a
  // caller that strokes later has to set its own.
  if (!b.qt) return;
  p.setPen(color);
  const QTextLayout& lay = b.qt->layout;
  for (int i = 0; i < lay.lineCount(); i++) {
    QTextLine line = lay.lineAt(i);
    float off = 0;
    // With a width of 200 and a line of 120, centring shifts by 40 and end alignment by 80. An
    // unbounded width has no far edge to align to, so the lines stay at the origin.
    if (align != TextAlign::Start && std::isfinite(width))
      off = (width - float(line.naturalTextWidth())) * (align == TextAlign::Center ? 0.5f : 1.0f);
    line.draw(&p, origin + QPointF(off, 0));
  }
}

// Paints what the kinds without ordinary children hold; other kinds return with nothing drawn. An
// image element prefers its vector picture and falls back to the bitmap if that is empty.
void Renderer::Impl::Content(QPainter& p, Element* e) {
  Kind k = Access::GetKind(*e);
  if (k == Kind::Paragraph) {
    Paragraph(p, e);
    return;
  }
  if (k == Kind::Input) {
    Input(p, e);
    return;
  }
  if (k == Kind::Spinner) {
    Spinner(p, e);
    return;
  }
  if (k != Kind::Text && k != Kind::Image && k != Kind::Canvas) return;
  const Style& s = e->GetStyle();
  const NodeLayout& lay = e->Layout();
  const Rect& r = lay.rect;
  QRectF box(r.x + Z(s.padding.left + s.border[3].width), r.y + Z(s.padding.top + s.border[0].width),
             r.w - Z(s.padding.left + s.padding.right + s.border[1].width + s.border[3].width),
             r.h - Z(s.padding.top + s.padding.bottom + s.border[0].width + s.border[2].width));
  if (k == Kind::Text) {
    // Text comes before the test for an empty box, so a label squeezed to no height still draws
    // its glyphs unless something clips them.
    if (lay.block) DrawBlock(p, *lay.block, box.topLeft(), float(box.width()), lay.text->align, Q(lay.text->color));
    return;
  }
  if (box.width() <= 0 || box.height() <= 0) return;
  if (k == Kind::Canvas) {
    Canvas(p, e, box);
    return;
  }
  const Svg& svg = Access::GetSvg(*e);
  if (!svg.Empty()) {
    // A tint with zero alpha tells DrawSvg to keep the picture's own colours.
    QColor tint = Access::Tint(*e) ? Q(lay.text->color) : QColor(0, 0, 0, 0);
    DrawSvg(p, svg, box, tint, Access::GetFit(*e), dpr);
    return;
  }
  const Bitmap& bm = Access::GetBitmap(*e);
  if (!bm.Empty()) {
    float radius = std::min(Z(s.radius), float(std::min(box.width(), box.height()) / 2));
    DrawBitmap(p, bm, box, Access::GetFit(*e), radius, dpr);
  }
}

namespace {

// Fills the part [from, to) of each line of a laid-out text: selections and run backgrounds.
// box(line) gives the vertical extent of a line's band.
template <typename Band>
void FillRanges(QPainter& p, const QTextLayout& lay, QPointF origin, int from, int to, float width, TextAlign align,
                float breakWidth, QColor color, Band band) {
  if (from >= to) return;
  for (int i = 0; i < lay.lineCount(); i++) {
    QTextLine line = lay.lineAt(i);
    int ls = line.textStart(), le = ls + line.textLength();
    int a = std::max(from, ls), b = std::min(to, le);
    // A line outside the range ends up with a above b. An empty stretch passes only if the range
    // runs on past the line, so its break can be shown: with the range 2 to 9 and an empty line at
    // 5, a and b are both 5 and a strip of breakWidth remains.
    if (a > b || (a == b && !(to > le && from <= le))) continue;
    float off = LineOffset(line, width, align);
    float x1 = float(line.cursorToX(a)), x2 = float(line.cursorToX(b));
    if (to > le && i + 1 < lay.lineCount()) x2 += breakWidth;  // the line break itself is selected
    auto [top, h] = band(line);
    // The end can lie to the left of the start in right-to-left text, so the smaller x and the
    // absolute distance are used.
    p.fillRect(QRectF(origin.x() + off + std::min(x1, x2), origin.y() + top, std::abs(x2 - x1), h), color);
  }
}

}  // namespace

// Paints in layers: run backgrounds, then the selection, then the glyphs, then underlines of
// hovered links. The selection would hide run backgrounds' text if it came after the glyphs.
void Renderer::Impl::Paragraph(QPainter& p, Element* e) {
  const NodeLayout& lay = e->Layout();
  if (!lay.block || !lay.block->qt) return;
  const TextBlock::Lines& L = *lay.block->qt;
  Rect box = ContentBox(*e, zoom);
  QPointF origin(box.x, box.y);
  float width = box.w;
  TextAlign align = lay.text->align;
  const QTextLayout& tl = L.layout;
  auto glyphBand = [](const QTextLine& line) { return std::pair<float, float>(float(line.y()), float(line.height())); };
  auto lineBand = [&](const QTextLine& line) {
    int i = line.lineNumber();
    return std::pair<float, float>(L.lineTop[size_t(i)], L.lineHeight[size_t(i)]);
  };
  // Run backgrounds behind the glyphs.
  int index = 0;
  for (const Element* c = e->FirstChild(); c; c = c->Next()) {
    if (Access::GetKind(*c) != Kind::Run) continue;
    int i = index++;
    Color bg = c->GetStyle().background;
    // Run i covers the text from runStart[i] to runStart[i + 1], so a run needs both entries. The
    // index counts children of kind Run and no others, in the order in which they are chained.
    if (bg.Transparent() || size_t(i) + 1 >= L.runStart.size()) continue;
    FillRanges(p, tl, origin, L.runStart[size_t(i)], L.runStart[size_t(i) + 1], width, align, 0, Q(bg), glyphBand);
  }
  const Engine::Selection& sel = eng->ParagraphSelection();
  // The caret may lie before the anchor after a backwards drag, so the two are ordered first. The
  // band here is the full line height, not the glyph height used for run backgrounds.
  if (sel.id == Access::Id(*e) && sel.anchor != sel.caret)
    FillRanges(p, tl, origin, std::min(sel.anchor, sel.caret), std::max(sel.anchor, sel.caret), width, align,
               Z(4), Q(eng->CurrentTheme().textSelection), lineBand);
  p.save();
  p.setPen(Q(lay.text->color));
  for (int i = 0; i < tl.lineCount(); i++) {
    QTextLine line = tl.lineAt(i);
    line.draw(&p, origin + QPointF(LineOffset(line, width, align), 0));
  }
  p.restore();
  // Links are underlined while the pointer is on them.
  index = 0;
  for (const Element* c = e->FirstChild(); c; c = c->Next()) {
    if (Access::GetKind(*c) != Kind::Run) continue;
    int i = index++;
    if (!c->IsLink() || !eng->IsHovered(Access::Id(*c)) || size_t(i) + 1 >= L.runStart.size()) continue;
    QFontMetricsF fm(L.runFont[size_t(i)]);
    // At least one device pixel thick, which is 0.5 at a ratio of 2, so the underline doesn't
    // fade. The band below is centred on the font's underline position under the baseline.
    float thick = std::max(1.0f / dpr, float(fm.lineWidth()));
    const TextStyle* ts = c->Layout().text;
    QColor color = Q(ts ? ts->color : lay.text->color);
    FillRanges(p, tl, origin, L.runStart[size_t(i)], L.runStart[size_t(i) + 1], width, align, 0, color,
               [&](const QTextLine& line) {
                 return std::pair<float, float>(float(line.y() + line.ascent() + fm.underlinePos()) - thick / 2, thick);
               });
  }
}

// Paints the placeholder, or the selection and text, then the caret, within a clip around the edit
// box. The scroll thumb comes after the clip is gone, since it lies at the edge of the element and
// not in the text box.
void Renderer::Impl::Input(QPainter& p, Element* e) {
  TextEdit* te = eng->EditOf(e);
  if (!te) return;
  const NodeLayout& lay = e->Layout();
  Rect box = te->Box();
  if (box.w <= 0 || box.h <= 0) return;
  bool focused = focusedInput == e;
  float caretW = std::max(1.0f, zoom);
  QColor color = Q(lay.text->color);
  p.save();
  // The clip is a caret width wider on both sides, so a caret before the first or after the last
  // character isn't cut off.
  p.setClipRect(SnapQ(QRectF(box.x - caretW, box.y, box.w + 2 * caretW, box.h).intersected(Q(lay.clip))),
                Qt::IntersectClip);
  TextEdit::View v = te->ForPaint();
  const std::string& placeholder = e->GetPlaceholder();
  // Preedit is text an input method is still composing. It is not part of Text() yet, so both have
  // to be empty before the placeholder may show.
  if (te->Text().isEmpty() && te->Preedit().isEmpty() && !placeholder.empty()) {
    TextStyle ph = *lay.text;
    ph.color = eng->CurrentTheme().mutedText;
    ph.wrap = e->GetMultiline();
    ph.ellipsis = false;
    // A single line is laid out without a width limit and centred vertically in the box; a
    // multi-line one wraps at the box and starts at its top.
    auto b = eng->Text().Layout(placeholder, ph, zoom, e->GetMultiline() ? box.w : kUnbounded);
    float y = e->GetMultiline() ? box.y : box.y + (box.h - b->height) / 2;
    TextAlign align = te->GetConfig().centred && !e->GetMultiline() ? TextAlign::Center : TextAlign::Start;
    DrawBlock(p, *b, QPointF(box.x, y), box.w, align, Q(ph.color));
  } else {
    if (focused && v.selStart != v.selEnd) {
      float lh = v.lineHeight;
      FillRanges(p, *v.layout, v.origin, v.selStart, v.selEnd, kUnbounded, TextAlign::Start, Z(4),
                 Q(eng->CurrentTheme().textSelection), [&](const QTextLine& line) {
                   return std::pair<float, float>(float(line.lineNumber()) * lh, lh);
                 });
    }
    p.setPen(color);
    v.layout->draw(&p, v.origin);
  }
  if (focused && eng->WindowActive() && v.caretShown) {
    // The left edge is snapped to a device pixel and the width kept to at least one, so the caret
    // stays sharp as it moves through fractional text positions.
    Rect c = te->CaretRect();
    p.fillRect(QRectF(S(c.x), c.y, std::max(c.w, 1.0f / dpr), c.h), color);
  }
  p.restore();
  // A multi-line input that holds more than it shows draws a thin thumb at its right edge.
  if (e->GetMultiline()) {
    float content = te->ContentHeight();
    if (content > box.h + 0.5f) {
      const Rect& r = lay.rect;
      float barW = Z(eng->CurrentTheme().scrollbarWidth) / 1.5f;
      float trackH = r.h - Z(8);
      // The thumb takes the share of the track that the box takes of the content. At zoom 1, a
      // height of 108, a box of 100 and content of 400 give a track of 100 and a thumb of 25;
      // scrolled by 150 of 300 it sits 37.5 down the track. The floor of 16 keeps it visible in
      // long texts.
      float thumbH = std::max(Z(16), trackH * box.h / content);
      float y = r.y + Z(4) + (trackH - thumbH) * (te->ScrollY() / std::max(1.0f, content - box.h));
      p.save();
      p.setPen(Qt::NoPen);
      p.setBrush(Q(eng->CurrentTheme().scrollbar));
      p.drawRoundedRect(QRectF(r.Right() - Z(3) - barW, y, barW, thumbH), barW / 2, barW / 2);
      p.restore();
    }
  }
}

// A faint full ring with a brighter arc on it, whose position follows from the frame time alone.
// No state is kept between frames.
void Renderer::Impl::Spinner(QPainter& p, Element* e) {
  Rect box = ContentBox(*e, zoom);
  float size = std::min(box.w, box.h);
  if (size <= 0) return;
  QColor color = Q(e->Layout().text->color);
  float sw = std::max(1.5f * zoom, size / 9);
  // A pen straddles its path, so the radius gives up half the stroke to stay in the box: a size of
  // 36 has a stroke of 4 and a radius of 16.
  float r = size / 2 - sw / 2;
  QPointF c(box.x + box.w / 2, box.y + box.h / 2);
  QRectF ring(c.x() - r, c.y() - r, 2 * r, 2 * r);
  p.save();
  QColor track = color;
  track.setAlphaF(color.alphaF() * 0.2f);
  QPen pen(track, sw);
  p.setPen(pen);
  p.setBrush(Qt::NoBrush);
  p.drawEllipse(ring);
  // One turn every 0.9 s of the frame clock.
  double turn = double(((ms % 900) + 900) % 900) / 900.0;
  pen.setColor(color);
  pen.setCapStyle(Qt::RoundCap);
  p.setPen(pen);
  // Qt counts in sixteenths of a degree, counter-clockwise from three o'clock. The arc starts at
  // the top and the start falls as time goes on, so it turns clockwise: 225 ms in, it begins at
  // 0°, three o'clock.
  p.drawArc(ring, int(std::lround((90 - turn * 360) * 16)), -100 * 16);
  p.restore();
}

// Rasterises the picture once for its size, tint and fit, then draws the cached image. The scale
// is device pixels per unit of target, so the image matches the screen's resolution.
void Renderer::Impl::DrawSvg(QPainter& p, const Svg& svg, QRectF target, QColor tint, Fit fit, float scale) {
  QSvgRenderer* renderer = PictureAccess::Renderer(svg);
  if (!renderer) return;
  Size nat = svg.NaturalSize();
  QRectF dst = target;
  if (fit != Fit::Fill && nat.w > 0 && nat.h > 0) {
    double sx = target.width() / nat.w, sy = target.height() / nat.h;
    // A 24 × 24 picture in a 48 × 32 target gets a factor of 1.33 and becomes 32 × 32 when
    // contained, or a factor of 2 and 48 × 48 when covering. Both are centred; the overhang of the
    // second is clipped further down.
    double f = fit == Fit::Cover ? std::max(sx, sy) : std::min(sx, sy);
    QSizeF size(nat.w * f, nat.h * f);
    dst = QRectF(target.center() - QPointF(size.width() / 2, size.height() / 2), size);
  }
  int w = std::max(1, int(std::lround(dst.width() * scale))), h = std::max(1, int(std::lround(dst.height() * scale)));
  uint64_t key = Mix(Mix(Mix(PictureAccess::KeyOf(svg), uint64_t(w) << 32 | uint64_t(h)),
                         tint.rgba()),
                     uint64_t(fit) + 0x5);
  auto it = pictures.find(key);
  if (it == pictures.end()) {
    QImage img(w, h, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    {
      QPainter ip(&img);
      ip.setRenderHint(QPainter::Antialiasing);
      renderer->setAspectRatioMode(fit == Fit::Fill ? Qt::IgnoreAspectRatio : Qt::KeepAspectRatio);
      renderer->render(&ip, QRectF(0, 0, w, h));
      if (tint.alpha() > 0) {
        // SourceIn keeps the alpha of what was rendered and takes the colour from the tint, so one
        // icon can follow any text colour.
        ip.setCompositionMode(QPainter::CompositionMode_SourceIn);
        ip.fillRect(QRectF(0, 0, w, h), tint);
      }
    }
    it = pictures.emplace(key, Cached{std::move(img), frame}).first;
  }
  it->second.used = frame;
  if (fit == Fit::Cover) {
    p.save();
    p.setClipRect(SnapQ(target), Qt::IntersectClip);
    p.drawImage(dst, it->second.image);
    p.restore();
  } else {
    p.drawImage(dst, it->second.image);
  }
}

// Scales the wanted part of the bitmap to device pixels once and reuses it. Cover is done by
// cropping the source beforehand, so no clip is needed and rounded corners fall on the target's
// own edges.
void Renderer::Impl::DrawBitmap(QPainter& p, const Bitmap& bm, QRectF target, Fit fit, float radius, float scale) {
  const QImage* image = PictureAccess::Image(bm);
  if (!image || image->isNull()) return;
  const QImage& src = *image;
  double iw = src.width(), ih = src.height();
  QRectF from(0, 0, iw, ih), dst = target;
  double sx = target.width() / iw, sy = target.height() / ih;
  if (fit == Fit::Contain) {
    double f = std::min(sx, sy);
    QSizeF size(iw * f, ih * f);
    dst = QRectF(target.center() - QPointF(size.width() / 2, size.height() / 2), size);
  } else if (fit == Fit::Cover) {
    double f = std::max(sx, sy);
    // The part of the source that stays in view: a 200 × 100 image in a 50 × 50 target has a
    // factor of 0.5, so 100 × 100 source pixels show, starting at x 50.
    QSizeF seen(target.width() / f, target.height() / f);
    from = QRectF(QPointF((iw - seen.width()) / 2, (ih - seen.height()) / 2), seen);
  }
  int w = std::max(1, int(std::lround(dst.width() * scale))), h = std::max(1, int(std::lround(dst.height() * scale)));
  // Grown to whole source pixels and kept inside the image. The crop is part of the key, since the
  // same bitmap at the same output size can show different parts.
  QRect fromPx = from.toAlignedRect().intersected(src.rect());
  uint64_t key = Mix(Mix(Mix(PictureAccess::KeyOf(bm), uint64_t(w) << 32 | uint64_t(h)),
                         uint64_t(fromPx.x()) << 32 | uint64_t(fromPx.y())),
                     uint64_t(fromPx.width()) << 32 | uint64_t(fromPx.height()));
  auto it = pictures.find(key);
  if (it == pictures.end()) {
    QImage scaled = src.copy(fromPx).scaled(w, h, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    it = pictures.emplace(key, Cached{std::move(scaled), frame}).first;
  }
  it->second.used = frame;
  const QImage& img = it->second.image;
  if (radius > 0) {
    // A textured brush in a rounded rectangle gives antialiased corners, which a clip path on the
    // painter would not. The transform lays the image over dst, as a brush would otherwise start
    // at the painter's origin and tile.
    QBrush brush(img);
    QTransform t;
    t.translate(dst.x(), dst.y());
    t.scale(dst.width() / img.width(), dst.height() / img.height());
    brush.setTransform(t);
    p.save();
    p.setPen(Qt::NoPen);
    p.setBrush(brush);
    p.drawRoundedRect(dst.intersected(target), radius, radius);
    p.restore();
  } else {
    p.drawImage(dst, img);
  }
}

// ---- Canvas ----

namespace {

// The Painter handed to a canvas callback, forwarding to a QPainter already moved and zoomed to
// the canvas. Coordinates are in canvas units and scale_ tells how many device pixels one unit
// makes. It refers to the painter, the renderer and the inherited style without owning them, so it
// must not outlive the paint call.
class QtCanvas final : public Painter {
 public:
  QtCanvas(QPainter& p, Renderer::Impl& r, Size area, const TextStyle& inherited, float scale)
      : p_(p), r_(r), area_(area), inherited_(inherited), scale_(scale) {}

  Size Area() const override { return area_; }
  int64_t FrameMillis() const override { return r_.ms; }

  void Fill(const Path& path, Color color) override { p_.fillPath(ToQt(path), Q(color)); }

  void FillCircle(float cx, float cy, float radius, Color color) override {
    float dev = radius * scale_;
    // Stamping is for circles up to 6 device pixels in radius. A rotated or sheared painter takes
    // the general path, because the stamp is an upright image.
    if (dev > 0 && dev <= 6 && p_.transform().type() <= QTransform::TxScale) {
      // Small dots (globes, charts) are stamped from one antialiased picture per size and colour.
      const QImage& dot = r_.Dot(radius, color, scale_);
      // The image size is turned back into canvas units, margin included: 14 pixels at scale 2 are
      // 7 units, so the stamp lands at its natural resolution.
      float half = float(dot.width()) / scale_ / 2;
      p_.drawImage(QRectF(cx - half, cy - half, 2 * half, 2 * half), dot);
      return;
    }
    p_.setPen(Qt::NoPen);
    p_.setBrush(Q(color));
    p_.drawEllipse(QPointF(cx, cy), radius, radius);
  }

  void FillRect(float x, float y, float w, float h, Color color, float radius) override {
    p_.setPen(Qt::NoPen);
    p_.setBrush(Q(color));
    radius = std::clamp(radius, 0.0f, std::min(w, h) / 2);
    if (radius > 0) p_.drawRoundedRect(QRectF(x, y, w, h), radius, radius);
    else p_.drawRect(QRectF(x, y, w, h));
  }

  void Draw(const Path& path, const Stroke& st) override {
    QPen pen(Q(st.color));
    float w = st.width > 0 ? st.width : 1;
    pen.setWidthF(st.width);
    pen.setCapStyle(st.cap == LineCap::Round ? Qt::RoundCap : st.cap == LineCap::Square ? Qt::SquareCap : Qt::FlatCap);
    pen.setJoinStyle(st.join == LineJoin::Round ? Qt::RoundJoin : st.join == LineJoin::Bevel ? Qt::BevelJoin : Qt::MiterJoin);
    if (!st.dashes.empty()) {
      // Qt measures dashes in pen widths.
      QList<qreal> pattern;
      // A dash of 6 on a pen of width 2 becomes 3. A width of zero or less counts as 1 in the
      // division, and a zero-length dash is kept just above zero.
      for (float d : st.dashes) pattern << std::max(0.0001f, d / w);
      // Qt takes pairs of dash and gap, so an odd list is repeated once, as in SVG: 4, 2, 1
      // becomes 4, 2, 1, 4, 2, 1.
      if (pattern.size() % 2) pattern << pattern;
      pen.setDashPattern(pattern);
      pen.setDashOffset(st.dashOffset / w);
    }
    p_.strokePath(ToQt(path), pen);
  }

  // Fills in a style from the canvas's own text style. With no field marked as set, the given
  // style is used whole and just a transparent colour is replaced; otherwise the marked fields
  // override the inherited ones. Measuring and drawing both go through here, so a measured size
  // fits the drawn text.
  TextStyle Merge(const TextStyle& s) const {
    if (s.set == 0) {
      TextStyle t = s;
      if (t.color.Transparent()) t.color = inherited_.color;
      return t;
    }
    TextStyle t = inherited_;
    if (s.set & TextStyle::kColor) t.color = s.color;
    if (s.set & TextStyle::kSize) t.size = s.size;
    if (s.set & TextStyle::kWeight) t.weight = s.weight;
    if (s.set & TextStyle::kLineHeight) {
      t.lineHeight = s.lineHeight;
      t.lineHeightPx = s.lineHeightPx;
    }
    if (s.set & TextStyle::kLetterSpacing) t.letterSpacing = s.letterSpacing;
    if (s.set & TextStyle::kFamily) t.family = s.family;
    if (s.set & TextStyle::kUnderline) t.underline = s.underline;
    if (s.set & TextStyle::kTabular) t.tabular = s.tabular;
    t.wrap = false;
    t.ellipsis = false;
    return t;
  }

  Size MeasureText(std::string_view text, const TextStyle& style) override {
    // Laid out at zoom 1, since the painter's transform applies the zoom. Passing the real zoom
    // would apply it twice.
    auto b = r_.eng->Text().Layout(text, Merge(style), 1, kUnbounded);
    return {b->width, b->height};
  }

  void DrawText(std::string_view text, float x, float y, const TextStyle& style) override {
    TextStyle t = Merge(style);
    auto b = r_.eng->Text().Layout(text, t, 1, kUnbounded);
    r_.DrawBlock(p_, *b, QPointF(x, y), kUnbounded, TextAlign::Start, Q(t.color));
  }

  void DrawBitmap(const Bitmap& bitmap, Rect target, Fit fit) override {
    r_.DrawBitmap(p_, bitmap, Q(target), fit, 0, scale_);
  }
  void DrawSvg(const Svg& svg, Rect target, Color tint) override {
    r_.DrawSvg(p_, svg, Q(target), Q(tint), Fit::Contain, scale_);
  }

  void Save() override { p_.save(); }
  void Restore() override { p_.restore(); }
  void Translate(float dx, float dy) override { p_.translate(dx, dy); }
  void Scale(float sx, float sy) override {
    p_.scale(sx, sy);
    scale_ *= std::max(std::abs(sx), std::abs(sy));
  }
  void Rotate(float radians) override { p_.rotate(radians * 180.0 / M_PI); }
  // Multiplies with what is set already, so two calls with 0.5 give 0.25 until the painter's state
  // is restored.
  void SetOpacity(float o) override { p_.setOpacity(p_.opacity() * o); }
  void ClipRect(Rect r) override { p_.setClipRect(Q(r), Qt::IntersectClip); }

 private:
  QPainter& p_;
  Renderer::Impl& r_;
  Size area_;
  const TextStyle& inherited_;
  float scale_;
};

}  // namespace

// Runs the callback straight on the window's painter, or into a kept image if the canvas has a
// cache version. A cached one has to change its version when its drawing changes, since the image
// is reused while version, size, zoom and pixel ratio stay the same.
void Renderer::Impl::Canvas(QPainter& p, Element* e, QRectF box) {
  const auto& paint = Access::Paint(*e);
  if (!paint) return;
  // The callback works in units without zoom: a box 300 wide at zoom 1.5 is reported as 200, and
  // the scale set on the painter makes up the difference.
  Size area{float(box.width()) / zoom, float(box.height()) / zoom};
  const TextStyle& inherited = *e->Layout().text;
  if (!Access::Cached(*e)) {
    p.save();
    p.setClipRect(SnapQ(box), Qt::IntersectClip);
    p.translate(box.topLeft());
    p.scale(zoom, zoom);
    QtCanvas c(p, *this, area, inherited, zoom * dpr);
    paint(c);
    p.restore();
    return;
  }
  int w = std::max(1, int(std::lround(box.width() * dpr))), h = std::max(1, int(std::lround(box.height() * dpr)));
  Layer& l = layers[Access::Id(*e)];
  l.used = frame;
  if (l.image.isNull() || l.version != Access::CacheVersion(*e) || l.w != w || l.h != h || l.zoom != zoom ||
      l.dpr != dpr) {
    l.version = Access::CacheVersion(*e);
    l.w = w;
    l.h = h;
    l.zoom = zoom;
    l.dpr = dpr;
    l.image = QImage(w, h, QImage::Format_ARGB32_Premultiplied);
    l.image.fill(Qt::transparent);
    // Set before the painter is opened, so the painter works in window units on an image counted
    // in device pixels.
    l.image.setDevicePixelRatio(dpr);
    QPainter lp(&l.image);
    Setup(lp);
    lp.scale(zoom, zoom);
    QtCanvas c(lp, *this, area, inherited, zoom * dpr);
    paint(c);
  }
  p.drawImage(box, l.image);
}

// Returns the mask from the cache or builds it. The key takes the shape's place relative to area
// and not to the window, so equal shapes can share a mask. Elements of the map stay put when it
// grows, and the reference lasts until EndFrame may drop the entry.
const QImage& Renderer::Impl::RoundedMask(const Rect& area, const QRectF& shape, float radius) {
  int w = std::max(1, int(std::lround(area.w * dpr))), h = std::max(1, int(std::lround(area.h * dpr)));
  auto q = [](double v) { return uint64_t(int64_t(std::lround(v * 64))); };
  uint64_t key = Mix(Mix(Mix(uint64_t(w) << 32 | uint64_t(h), q(shape.x() - area.x) << 32 | q(shape.y() - area.y)),
                         q(shape.width()) << 32 | q(shape.height())),
                     Mix(q(radius), q(dpr)));
  Mask& m = masks[key];
  m.used = frame;
  if (m.image.isNull()) {
    m.image = QImage(w, h, QImage::Format_ARGB32_Premultiplied);
    m.image.setDevicePixelRatio(dpr);
    m.image.fill(QColor(0, 0, 0, 255));
    QPainter mp(&m.image);
    Setup(mp);
    mp.translate(-area.x, -area.y);
    // Erase what lies outside the rounded shape (composition only touches pixels a shape covers).
    QPainterPath outside;
    outside.setFillRule(Qt::OddEvenFill);
    // The rectangle reaches one unit past the image on each side, so its own antialiased edge
    // falls outside and border pixels are erased in full.
    outside.addRect(Q(Expand(area, 1)));
    outside.addRoundedRect(shape, radius, radius);
    mp.setCompositionMode(QPainter::CompositionMode_DestinationOut);
    mp.setPen(Qt::NoPen);
    mp.setBrush(QColor(0, 0, 0, 255));
    mp.drawPath(outside);
    layerAllocations++;
  }
  return m.image;
}

// Closes a painted frame: advances the counter and drops what has gone unused. Images needed again
// later are simply rebuilt.
void Renderer::Impl::EndFrame() {
  uint32_t now = frame++;
  // A layer survives one frame without use: in frame 10 one used in 9 stays and one used in 8
  // goes. Pictures and masks are swept only once there are many, and then by age.
  std::erase_if(layers, [now](const auto& kv) { return kv.second.used + 1 < now; });
  if (pictures.size() > 600) std::erase_if(pictures, [now](const auto& kv) { return now - kv.second.used > 30; });
  if (masks.size() > 64) std::erase_if(masks, [now](const auto& kv) { return now - kv.second.used > 60; });
  shadows.EndFrame();
}

// ---- What a frame paints ----

namespace {

// The exact bit pattern, so the smallest change in a float changes the hash. It is widened to 64
// bits so that a pair can be packed by shifting one of them up by 32.
uint64_t Bits(float v) { return std::bit_cast<uint32_t>(v); }
uint64_t MixRect(uint64_t h, const Rect& r) {
  return Mix(Mix(h, Bits(r.x) << 32 | Bits(r.y)), Bits(r.w) << 32 | Bits(r.h));
}
// std::hash promises equal results within one run of the program, which is enough for comparing
// one frame with the next. Such values must not be stored.
uint64_t HashText(std::string_view t) { return std::hash<std::string_view>{}(t); }

// A missing style has a hash of its own course, so gaining or losing one counts as a change. The
// alignment takes the low bits and the flags one bit each from 8 to 11, so they don't overlap.
uint64_t MixTextStyle(uint64_t h, const TextStyle* t) {
  if (!t) return Mix(h, 0);
  h = Mix(h, t->color.Rgba());
  h = Mix(h, Bits(t->size) << 32 | uint32_t(t->weight));
  h = Mix(h, Bits(t->lineHeight) << 32 | Bits(t->lineHeightPx));
  h = Mix(h, Bits(t->letterSpacing));
  h = Mix(h, HashText(t->family));
  return Mix(h, uint64_t(t->align) | uint64_t(t->wrap) << 8 | uint64_t(t->ellipsis) << 9 | uint64_t(t->underline) << 10 |
                    uint64_t(t->tabular) << 11);
}

}  // namespace

// Adds to damage what differs from the last recorded frame; it paints nothing. Rectangles already
// in damage are kept. The new marks are stored even when the whole window is to be repainted, so
// the following frame has something to compare with.
void Renderer::Record(Engine& engine, float pixelRatio, Damage& damage) {
  Impl& r = *impl_;
  r.eng = &engine;
  r.dpr = pixelRatio;
  r.zoom = engine.ZoomValue();
  r.ms = std::chrono::duration_cast<std::chrono::milliseconds>(engine.FrameTime().time_since_epoch()).count();
  const Element* focused = engine.FocusedElement();
  const Theme& theme = engine.CurrentTheme();
  ui::Size size = engine.Metrics().size;
  // What every element's painting depends on: a change repaints the whole window.
  uint64_t global = MixRect(0x51, Rect{0, 0, size.w, size.h});
  global = Mix(Mix(global, Bits(r.dpr) << 32 | Bits(r.zoom)), theme.background.Rgba());
  global = Mix(Mix(global, theme.scrollbar.Rgba()), Bits(theme.scrollbarWidth));
  global = Mix(Mix(global, theme.textSelection.Rgba()), theme.mutedText.Rgba());
  for (const std::string& f : theme.fonts) global = Mix(global, HashText(f));

  using Mark = Impl::Mark;
  std::vector<Mark> marks;
  marks.reserve(engine.Current().Count());
  const Tree& tree = engine.Current();
  const Engine::Selection& sel = engine.ParagraphSelection();

  // Hashes what an element's own painting depends on. Its children have marks of their own, apart
  // from a paragraph's runs and the child places that dividers depend on. The place in paint order
  // is included, so raising one sibling above another repaints both.
  auto sigOf = [&](Element* e, int place) {
    const Style& s = e->GetStyle();
    const NodeLayout& lay = e->Layout();
    Kind k = Access::GetKind(*e);
    uint64_t h = Mix(uint64_t(k) + 1, uint64_t(place));
    h = MixRect(MixRect(h, lay.rect), lay.clip);
    h = Mix(h, s.background.Rgba());
    h = Mix(h, Bits(s.gradient.angle));
    for (const GradientStop& g : s.gradient.stops) h = Mix(h, Bits(g.at) << 32 | g.color.Rgba());
    for (const BorderSide& b : s.border) h = Mix(h, Bits(b.width) << 32 | b.color.Rgba());
    h = Mix(h, Bits(s.radius) << 32 | Bits(s.opacity));
    for (const Shadow& sh : s.shadows)
      h = Mix(Mix(Mix(h, Bits(sh.x) << 32 | Bits(sh.y)), Bits(sh.blur) << 32 | Bits(sh.spread)), sh.color.Rgba());
    h = Mix(h, uint64_t(s.clip) | uint64_t(s.absolute) << 1 | uint64_t(s.direction) << 2);
    if (s.dividerWidth > 0 && !s.dividerColor.Transparent()) {
      // Dividers lie between the children: their places paint.
      h = Mix(h, Bits(s.dividerWidth) << 32 | s.dividerColor.Rgba());
      for (const Element* c = e->FirstChild(); c; c = c->Next()) h = MixRect(h, c->Layout().rect);
    }
    switch (k) {
      case Kind::Text:
        h = MixTextStyle(Mix(h, HashText(e->Text())), lay.text);
        break;
      case Kind::Image:
        h = Mix(h, PictureAccess::KeyOf(Access::GetSvg(*e)) << 32 ^ PictureAccess::KeyOf(Access::GetBitmap(*e)));
        h = Mix(h, uint64_t(Access::GetFit(*e)) | uint64_t(Access::Tint(*e)) << 8);
        if (Access::Tint(*e) && lay.text) h = Mix(h, lay.text->color.Rgba());
        break;
      case Kind::Canvas:
        // A canvas without a cache version may paint anything at any time: it changes with the clock.
        h = Mix(h, Access::Cached(*e) ? Access::CacheVersion(*e) : uint64_t(r.ms) ^ 0x7f4a7c15);
        h = MixTextStyle(h, lay.text);
        // Paint may pass by a canvas that lies outside the damage and so never touch its layer.
        // Marking it as used here keeps EndFrame from dropping an image that is still on screen.
        if (Access::Cached(*e)) {
          auto it = r.layers.find(Access::Id(*e));
          if (it != r.layers.end()) it->second.used = r.frame;
        }
        break;
      case Kind::Input: {
        h = MixTextStyle(h, lay.text);
        h = Mix(h, HashText(e->GetPlaceholder()) ^ uint64_t(e->GetMasked()));
        if (TextEdit* te = engine.EditOf(e)) {
          h = Mix(h, qHash(te->Text()) ^ (uint64_t(qHash(te->Preedit())) << 32));
          h = Mix(h, uint64_t(uint32_t(te->Caret())) << 32 | uint32_t(te->Anchor()));
          h = Mix(h, Bits(te->ScrollX()) << 32 | Bits(te->ScrollY()));
          h = MixRect(MixRect(h, te->Box()), te->CaretRect());
        }
        h = Mix(h, uint64_t(focused == e) | uint64_t(engine.WindowActive()) << 1);
        break;
      }
      case Kind::Paragraph: {
        h = MixTextStyle(h, lay.text);
        // Runs get no marks of their own, so their text, style and hover state are folded in here.
        // Hover counts for links only, as plain runs look the same under the pointer.
        for (Element* c = Access::First(*e); c; c = Access::NextOf(*c)) {
          h = MixTextStyle(Mix(h, HashText(c->Text())), c->Layout().text);
          h = Mix(h, Mix(c->GetStyle().background.Rgba(), c->OwnTextStyle().color.Rgba()));
          if (c->IsLink()) h = Mix(h, uint64_t(engine.IsHovered(Access::Id(*c))) + 2);
        }
        if (sel.id == Access::Id(*e)) h = Mix(h, uint64_t(uint32_t(sel.anchor)) << 32 | uint32_t(sel.caret));
        break;
      }
      case Kind::Spinner:
        // The clock makes the signature differ from one frame time to the next, so a spinner
        // damages its own place and nothing around it.
        h = Mix(MixTextStyle(h, lay.text), uint64_t(r.ms));
        break;
      case Kind::Scroll:
        // A changed offset or extent moves the scrollbar thumb, which this element paints itself,
        // even if no row in view has changed.
        h = Mix(h, Bits(lay.scrollOffset) << 32 | Bits(lay.scrollMax));
        h = Mix(h, Bits(lay.scrollContent));
        break;
      default:
        break;
    }
    return h;
  };

  // The place an element covers on screen: its box with shadows, within what clips it; a group
  // painted at an opacity covers what it holds; text may reach a little outside its box.
  auto placeOf = [&](Element* e) {
    const NodeLayout& lay = e->Layout();
    Kind k = Access::GetKind(*e);
    if (e->GetStyle().opacity < 0.999f) return r.SubtreeBounds(e);
    const Style& s = e->GetStyle();
    // Half the text size plus 4, both zoomed, allows for overhanging glyphs: size 16 at zoom 1
    // gives 12.
    float reach = r.Z(lay.text ? lay.text->size : 14) / 2 + r.Z(4);
    if (k == Kind::Text && lay.block && lay.text && lay.text->align == TextAlign::Start) {
      // Glyphs reach only as far as the lines; the box may be much wider (a stretched label).
      bool decorated = !s.background.Transparent() || !s.gradient.stops.empty() || !s.shadows.empty() ||
                       std::any_of(std::begin(s.border), std::end(s.border), [](const BorderSide& b) {
                         return b.width > 0 && !b.color.Transparent();
                       });
      Rect box = ContentBox(*e, r.zoom);
      Rect glyphs = Expand(Rect{box.x, box.y, std::min(box.w, lay.block->width), box.h}, reach);
      // A bare label damages just its glyphs. With a background, border, gradient or shadow the
      // whole box is painted, so it has to be included.
      return (decorated ? Union(r.Visual(e), glyphs) : glyphs).Intersect(lay.clip);
    }
    Rect v = r.Visual(e);
    if (k == Kind::Text || k == Kind::Paragraph || k == Kind::Input) v = Expand(v, reach);
    bool plain = s.shadows.empty() && s.background.Transparent() && s.gradient.stops.empty() &&
                 std::none_of(std::begin(s.border), std::end(s.border), [](const BorderSide& b) { return b.width > 0; });
    if (k == Kind::Canvas && plain) {
      // A canvas that paints only part of its box: a moving mark damages that part, not the box.
      const ElementExtra* x = Access::Extra(*e);
      if (x && x->paintBounded) {
        const Rect& pb = x->paintBounds;
        // The bounds are in canvas units from the element's corner, hence the zoom. They have to
        // hold what the callback draws now; what it drew before is covered by the old mark. A
        // decorated canvas doesn't get here, as its box paints too.
        v = v.Intersect(Rect{lay.rect.x + r.Z(pb.x), lay.rect.y + r.Z(pb.y), r.Z(pb.w), r.Z(pb.h)});
      }
    }
    return v.Intersect(lay.clip);
  };

  // Visits elements as Paint does, root first and then the layers, which keeps the place numbers
  // in step with the stacking.
  auto walk = [&](auto& self, Element* e, int place) -> void {
    uint64_t id = Access::Id(*e);
    int occurrence = tree.Occurrence(e);
    // The occurrence tells apart elements that share an id, so each is compared with its own
    // counterpart.
    marks.push_back({Mix(id, uint64_t(occurrence)), sigOf(e, place), placeOf(e)});
    if (Access::GetKind(*e) == Kind::Paragraph) return;  // it paints its runs itself
    int i = 0;
    ForPaintOrder(e, [&](Element* c) { self(self, c, i++); });
  };
  if (tree.root) walk(walk, tree.root, 0);
  for (size_t i = 0; i < tree.layers.size(); i++) walk(walk, tree.layers[i], int(i) + 1);

  // With both lists in key order, one pass pairs them up. For old A, C, D and new A, B, D, the A
  // and D marks are compared, B is added as new and C as gone.
  std::sort(marks.begin(), marks.end(), [](const Mark& a, const Mark& b) { return a.key < b.key; });
  auto& last = r.lastMarks;
  if (!r.recorded || global != r.lastGlobal) {
    damage.full = true;
  } else if (!damage.full) {
    size_t i = 0, j = 0;
    while (i < marks.size() || j < last.size()) {
      if (j == last.size() || (i < marks.size() && marks[i].key < last[j].key)) {
        damage.Add(marks[i++].rect);
      } else if (i == marks.size() || last[j].key < marks[i].key) {
        damage.Add(last[j++].rect);
      } else {
        if (marks[i].sig != last[j].sig || marks[i].rect != last[j].rect) {
          // Both places are damaged: the new one to show the element and the old one to uncover
          // what lay beneath it.
          damage.Add(marks[i].rect);
          damage.Add(last[j].rect);
        }
        i++;
        j++;
      }
    }
  }
  last.swap(marks);
  r.lastGlobal = global;
  r.recorded = true;
}

Renderer::Renderer() : impl_(std::make_unique<Impl>()) {}
Renderer::~Renderer() = default;

// Paints the window, or just the damaged part if damage is given and not full. The target must
// then still hold the previous frame, since pixels outside the damage are left as they are.
void Renderer::Paint(QPainter& p, Engine& engine, float pixelRatio, const Damage* damage) {
  Impl& r = *impl_;
  r.eng = &engine;
  r.focusedInput = engine.FocusedElement();
  r.dpr = pixelRatio;
  r.zoom = engine.ZoomValue();
  r.ms = std::chrono::duration_cast<std::chrono::milliseconds>(engine.FrameTime().time_since_epoch()).count();
  r.Setup(p);
  const Tree& tree = engine.Current();
  ui::Size size = engine.Metrics().size;
  Rect window{0, 0, size.w, size.h};
  r.bounds = window;
  bool clipped = damage && !damage->full;
  if (clipped) {
    // The clip is set on whole device pixels: a region scaled by a fractional ratio would clip
    // along a path, which blends edges a shade differently from a full paint.
    QRegion region;
    Rect all;
    for (const Rect& d : damage->rects) {
      Rect px = DamagePixels(d).Intersect(window);
      if (px.Empty()) continue;
      // Each rectangle is rounded out to whole device pixels: 8 to 22 at a ratio of 1.25 is 10 to
      // 27.5, which gives 10 to 28.
      int l = int(std::floor(px.x * r.dpr)), t = int(std::floor(px.y * r.dpr));
      int rr = int(std::ceil(px.Right() * r.dpr)), b = int(std::ceil(px.Bottom() * r.dpr));
      region += QRect(l, t, rr - l, b - t);
      all = Union(all, px);
    }
    // Nothing damaged lies within the window. Returning here leaves the frame counter alone, so
    // the cached images don't age.
    if (region.isEmpty()) return;
    // One rectangle around the damage is enough for skipping nodes. One lying between two damaged
    // places is walked, but the clip keeps it from touching the screen.
    r.bounds = all;
    p.save();
    QTransform world = p.worldTransform();
    // The region counts device pixels, so the pixel ratio is cancelled while the clip is set. The
    // clip stays in force once the former transform is back.
    p.setWorldTransform(QTransform::fromScale(1 / r.dpr, 1 / r.dpr) * world);
    p.setClipRegion(region, Qt::IntersectClip);
    p.setWorldTransform(world);
  }
  p.fillRect(QRectF(0, 0, size.w, size.h), Q(engine.CurrentTheme().background));
  // Painting starts with the outermost scratch image. Layers raise and lower the depth in pairs as
  // they nest.
  r.depth = 0;
  if (tree.root) r.Node(p, tree.root);
  for (Element* layer : tree.layers) r.Node(p, layer);
  if (clipped) p.restore();
  r.EndFrame();
}

uint64_t Renderer::LayerAllocations() const { return impl_->layerAllocations; }

// ---- Damage ----

Rect DamagePixels(const Rect& r) {
  if (r.Empty()) return {};
  // One pixel more on each side: at fractional pixel ratios a device pixel straddles the edge.
  float l = std::floor(r.x) - 1, t = std::floor(r.y) - 1;
  return Rect{l, t, std::ceil(r.Right()) + 1 - l, std::ceil(r.Bottom()) + 1 - t};
}

// Takes in a rectangle, grown to whole pixels. Once full is set there is nothing to narrow down,
// and empty rectangles are dropped.
void Damage::Add(const Rect& r) {
  if (full || r.Empty()) return;
  Rect px = DamagePixels(r);
  for (Rect& d : rects) {
    // Folded into one that holds it, or holds it already.
    if (d.Intersect(px) == px) return;
    if (px.Intersect(d) == d) {
      d = px;
      return;
    }
  }
  rects.push_back(px);
  // The list never holds more than 24 after a call: the 25th folds them into one. That one may
  // cover unchanged places, which costs painting but leaves nothing out.
  if (rects.size() > 24) {
    // Many small changes: one rectangle around them costs less to paint than many clips.
    Rect all;
    for (const Rect& d : rects) all = Union(all, d);
    rects.assign(1, all);
  }
}

// Joins the damage of another frame into this one. Full damage wins over rectangles and clears
// them. The others pass through Add and grow once more, so a span from 9 to 21 becomes 8 to 22.
void Damage::Merge(const Damage& d) {
  if (d.full) full = true;
  if (full) {
    rects.clear();
    return;
  }
  for (const Rect& r : d.rects) Add(r);
}

}  // namespace ui::detail
