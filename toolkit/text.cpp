#include "toolkit/text.h"

#include <QFontDatabase>
#include <QFontMetricsF>
#include <QTextBoundaryFinder>
#include <QTextLayout>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <unordered_map>

#include "toolkit/textfont.h"

namespace ui::detail {

TextBlock::TextBlock() = default;
TextBlock::~TextBlock() = default;

namespace {

// The part of a style that changes how text is shaped.
struct Sig {
  float size = 0;  // window pixels
  float lineHeight = 0, lineHeightPx = 0, letterSpacing = 0;
  int weight = 400;
  bool wrap = true, ellipsis = false, underline = false, tabular = false;
  std::string family;
  bool operator==(const Sig&) const = default;
};

Sig MakeSig(const TextStyle& s, float zoom) {
  Sig g;
  g.size = s.size * zoom;
  g.lineHeight = s.lineHeight;
  g.lineHeightPx = s.lineHeightPx * zoom;
  g.letterSpacing = s.letterSpacing * zoom;
  g.weight = s.weight;
  g.wrap = s.wrap && !s.ellipsis;
  g.ellipsis = s.ellipsis;
  g.underline = s.underline;
  g.tabular = s.tabular;
  g.family = s.family;
  return g;
}

size_t Mix(size_t h, size_t v) { return h ^ (v + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2)); }
size_t FloatBits(float f) {
  uint32_t u;
  std::memcpy(&u, &f, sizeof u);
  return u;
}
size_t HashSig(const Sig& g) {
  size_t h = FloatBits(g.size);
  h = Mix(h, FloatBits(g.lineHeight));
  h = Mix(h, FloatBits(g.lineHeightPx));
  h = Mix(h, FloatBits(g.letterSpacing));
  h = Mix(h, size_t(g.weight) << 4 | g.wrap << 3 | g.ellipsis << 2 | g.underline << 1 | g.tabular);
  if (!g.family.empty()) h = Mix(h, std::hash<std::string>{}(g.family));
  return h;
}

struct Key {
  std::string text;
  Sig sig;
  float width;
};
struct KeyView {
  std::string_view text;
  const Sig& sig;
  float width;
};
struct KeyHash {
  using is_transparent = void;
  size_t operator()(const KeyView& k) const {
    return Mix(Mix(std::hash<std::string_view>{}(k.text), HashSig(k.sig)), FloatBits(k.width));
  }
  size_t operator()(const Key& k) const { return (*this)(KeyView{k.text, k.sig, k.width}); }
};
struct KeyEq {
  using is_transparent = void;
  static KeyView V(const Key& k) { return {k.text, k.sig, k.width}; }
  static const KeyView& V(const KeyView& k) { return k; }
  template <typename A, typename B>
  bool operator()(const A& a, const B& b) const {
    const KeyView& x = V(a);
    const KeyView& y = V(b);
    return FloatBits(x.width) == FloatBits(y.width) && x.text == y.text && x.sig == y.sig;
  }
};

struct Entry {
  std::shared_ptr<const TextBlock> block;
  float minContent = -1;
  uint32_t used = 0;
};

QString ToQ(std::string_view s, bool oneLine) {
  QString q = QString::fromUtf8(s.data(), qsizetype(s.size()));
  for (QChar& c : q) {
    if (c == u'\n') c = oneLine ? QChar(u' ') : QChar(QChar::LineSeparator);
    else if (c == u'\r') c = QChar(u' ');
  }
  return q;
}

}  // namespace

struct TextEngine::Impl {
  FontResolver fonts;
  std::unordered_map<Key, Entry, KeyHash, KeyEq> cache;
  uint32_t frame = 1;

  struct FontEntry {
    Sig sig;
    QFont font;
    float ascent, descent, lineSpacing;
    float digitAdvance[10];
    bool digitsEqual;
  };
  std::vector<FontEntry> fontCache;

  const FontEntry& FontFor(const Sig& g) {
    for (auto& f : fontCache) {
      if (f.sig.size == g.size && f.sig.weight == g.weight && f.sig.letterSpacing == g.letterSpacing &&
          f.sig.underline == g.underline && f.sig.family == g.family)
        return f;
    }
    FontEntry e;
    e.sig = g;
    e.font = fonts.Font(g.family, g.size, g.weight);
    e.font.setUnderline(g.underline);
    if (g.letterSpacing != 0) e.font.setLetterSpacing(QFont::AbsoluteSpacing, g.letterSpacing);
    QFontMetricsF m(e.font);
    e.ascent = float(m.ascent());
    e.descent = float(m.descent());
    e.lineSpacing = float(m.lineSpacing());
    e.digitsEqual = true;
    for (int d = 0; d < 10; d++) {
      e.digitAdvance[d] = float(m.horizontalAdvance(QChar(u'0' + d)));
      if (d > 0 && std::abs(e.digitAdvance[d] - e.digitAdvance[0]) > 0.001f) e.digitsEqual = false;
    }
    if (fontCache.size() > 64) fontCache.erase(fontCache.begin());
    fontCache.push_back(std::move(e));
    return fontCache.back();
  }

  float LineHeight(const Sig& g, const FontEntry& f) const {
    if (g.lineHeightPx > 0) return g.lineHeightPx;
    if (g.lineHeight > 0) return g.lineHeight * g.size;
    return f.lineSpacing;
  }

  // Lays out q into block; width kUnbounded means no wrapping.
  void Shape(TextBlock& b, const QString& q, const Sig& g, float width, QTextOption::WrapMode wrap) {
    const FontEntry& f = FontFor(g);
    b.qt = std::make_unique<TextBlock::Lines>();
    QTextLayout& lay = b.qt->layout;
    lay.setText(q);
    lay.setFont(f.font);
    lay.setCacheEnabled(true);
    QTextOption opt;
    opt.setWrapMode(std::isinf(width) ? QTextOption::NoWrap : wrap);
    opt.setUseDesignMetrics(true);
    lay.setTextOption(opt);
    if (g.tabular && !f.digitsEqual) {
      // No font-feature API here: give every digit the cell of the widest one by spacing after it.
      float widest = *std::max_element(f.digitAdvance, f.digitAdvance + 10);
      QList<QTextLayout::FormatRange> ranges;
      for (qsizetype i = 0; i < q.size(); i++) {
        char16_t c = q[i].unicode();
        if (c < u'0' || c > u'9') continue;
        QTextLayout::FormatRange r;
        r.start = int(i);
        r.length = 1;
        r.format.setFontLetterSpacingType(QFont::AbsoluteSpacing);
        r.format.setFontLetterSpacing(g.letterSpacing + widest - f.digitAdvance[c - u'0']);
        ranges.push_back(r);
      }
      lay.setFormats(ranges);
    }
    float lh = LineHeight(g, f);
    float lineWidth = std::isinf(width) ? 1e7f : std::max(width, 0.0f);
    lay.beginLayout();
    float y = 0, widest = 0;
    int n = 0;
    while (true) {
      QTextLine line = lay.createLine();
      if (!line.isValid()) break;
      line.setLineWidth(lineWidth);
      float content = float(line.ascent() + line.descent());
      float top = y + (lh - content) / 2;
      line.setPosition(QPointF(0, top));
      if (n == 0) b.baseline = top + float(line.ascent());
      widest = std::max(widest, float(line.naturalTextWidth()));
      y += lh;
      n++;
    }
    lay.endLayout();
    if (n == 0) {  // an empty text still takes one line
      b.baseline = (lh - (f.ascent + f.descent)) / 2 + f.ascent;
      y = lh;
      n = 1;
    }
    b.width = widest;
    b.height = y;
    b.lines = n;
  }

  std::shared_ptr<const TextBlock> Make(std::string_view text, const Sig& g, float width) {
    auto b = std::make_shared<TextBlock>();
    QString q = ToQ(text, g.ellipsis);
    if (!g.ellipsis) {
      Shape(*b, q, g, g.wrap ? width : kUnbounded, QTextOption::WrapAtWordBoundaryOrAnywhere);
      b->shown = std::string(text);
      return b;
    }
    Shape(*b, q, g, kUnbounded, QTextOption::NoWrap);
    if (std::isinf(width) || b->width <= width + 0.01f) {
      b->shown = std::string(text);
      return b;
    }
    // Cut at the last place where the head plus "…" fits.
    const QString dots = QStringLiteral("\u2026");
    TextBlock probe;
    Shape(probe, dots, g, kUnbounded, QTextOption::NoWrap);
    float room = width - probe.width;
    QTextLine line = b->qt->layout.lineAt(0);
    int cut = room > 0 ? line.xToCursor(room, QTextLine::CursorBetweenCharacters) : 0;
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, q);
    graphemes.setPosition(std::clamp(cut, 0, int(q.size())));
    if (!graphemes.isAtBoundary()) graphemes.toPreviousBoundary();
    cut = std::max(0, int(graphemes.position()));
    while (true) {
      QString head = q.left(cut);
      while (!head.isEmpty() && head.back().isSpace()) head.chop(1);
      auto out = std::make_shared<TextBlock>();
      Shape(*out, head + dots, g, kUnbounded, QTextOption::NoWrap);
      if (out->width <= width + 0.01f || cut == 0) {
        out->cut = true;
        out->shown = (head + dots).toStdString();
        return out;
      }
      graphemes.setPosition(cut);
      cut = std::max(0, int(graphemes.toPreviousBoundary()));
    }
  }
};

TextEngine::TextEngine() : impl_(std::make_unique<Impl>()) {}
TextEngine::~TextEngine() = default;

void TextEngine::SetFamilies(const std::vector<std::string>& families) {
  if (impl_->fonts.SetFamilies(families)) {
    impl_->cache.clear();
    impl_->fontCache.clear();
  }
}

std::shared_ptr<const TextBlock> TextEngine::Layout(std::string_view text, const TextStyle& style, float zoom,
                                                    float width) {
  Sig g = MakeSig(style, zoom);
  if (!g.wrap && !g.ellipsis) width = kUnbounded;  // the width changes nothing
  if (!std::isinf(width)) {
    // Text that fits on one line is the same at every width it fits in: share one entry.
    auto whole = Layout(text, style, zoom, kUnbounded);
    if (whole->width <= width + 0.01f && (g.ellipsis || whole->lines == 1)) return whole;
  }
  auto it = impl_->cache.find(KeyView{text, g, width});
  if (it != impl_->cache.end()) {
    it->second.used = impl_->frame;
    if (it->second.block) return it->second.block;
  }
  auto block = impl_->Make(text, g, width);
  if (it != impl_->cache.end()) {
    it->second.block = block;
  } else {
    impl_->cache.emplace(Key{std::string(text), std::move(g), width}, Entry{block, -1, impl_->frame});
  }
  return block;
}

float TextEngine::MinContentWidth(std::string_view text, const TextStyle& style, float zoom) {
  Sig g = MakeSig(style, zoom);
  const float kMinKey = -1;  // cache slot for the min-content width
  auto it = impl_->cache.find(KeyView{text, g, kMinKey});
  if (it != impl_->cache.end()) {
    it->second.used = impl_->frame;
    return it->second.minContent;
  }
  float w = 0;
  if (g.ellipsis) {
    w = 0;
  } else if (!g.wrap) {
    w = Layout(text, style, zoom, kUnbounded)->width;
  } else {
    TextBlock b;
    impl_->Shape(b, ToQ(text, false), g, 0, QTextOption::WordWrap);
    w = b.width;
  }
  impl_->cache.emplace(Key{std::string(text), std::move(g), kMinKey}, Entry{nullptr, w, impl_->frame});
  return w;
}

void TextEngine::EndFrame() {
  uint32_t now = ++impl_->frame;
  if (impl_->cache.size() < 2048 && now % 256 != 0) return;
  std::erase_if(impl_->cache, [now](const auto& kv) { return now - kv.second.used > 120; });
}

size_t TextEngine::CacheSize() const { return impl_->cache.size(); }

}  // namespace ui::detail
