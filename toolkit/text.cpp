/*
 * Turns UTF-8 text and a style into shaped Qt layouts with their width, height, baseline and line
 * count, and remembers the results. Plain text is cached under its text, shaping style and width;
 * rich text under a byte string built from its runs. A miss goes through font lookup, then line
 * breaking, and for ellipsis text through a search for the cut. The free functions at the end map
 * points in a rich block back to text offsets and runs, using the line tops and run starts
 * recorded while shaping. EndFrame advances the frame number that ages both caches, so it belongs
 * after the layout calls of a frame.
 */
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

// Lengths are scaled to window pixels here, but lineHeight is a factor of the size and stays as it
// is. At zoom 1.5, size 14 becomes 21, and a lineHeight of 1.5 later gives 31.5. Ellipsis switches
// wrapping off, so the two flags are not both set.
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
  // The four flags take the low bits below the weight: weight 400 with only wrap set gives 6400 +
  // 8 = 6408.
  h = Mix(h, size_t(g.weight) << 4 | g.wrap << 3 | g.ellipsis << 2 | g.underline << 1 | g.tabular);
  if (!g.family.empty()) h = Mix(h, std::hash<std::string>{}(g.family));
  return h;
}

struct Key {
  std::string text;
  Sig sig;
  float width;
};
// Borrowed form of Key, so that a cache hit copies neither the text nor the style. It is meant for
// the duration of a lookup, since it points into the caller's data.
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
  // Hashing through KeyView gives the stored and the borrowed form the same hash, which lookup by
  // KeyView depends on.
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
    // Width is compared by its bits, matching how it is hashed; the unbounded width and the -1
    // slot are thus ordinary distinct keys.
    return FloatBits(x.width) == FloatBits(y.width) && x.text == y.text && x.sig == y.sig;
  }
};

// Holds a block for a layout width, or only minContent for the slot MinContentWidth fills. The
// field used is the frame of the last hit, which EndFrame compares with the current one.
struct Entry {
  std::shared_ptr<const TextBlock> block;
  float minContent = -1;
  uint32_t used = 0;
};

// Each replacement swaps one UTF-16 unit for another, so offsets do not shift. A line separator
// makes Qt break the line within the same layout; in one-line mode a newline is just a space.
// "a\r\nb" becomes a, space, separator, b.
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
  struct RichEntry {
    std::shared_ptr<const TextBlock> block;
    float minContent = -1;
    uint32_t used = 0;
  };
  std::unordered_map<std::string, RichEntry> rich;
  uint32_t frame = 1;

  struct FontEntry {
    Sig sig;
    QFont font;
    float ascent, descent, lineSpacing;
    float digitAdvance[10];
    bool digitsEqual;
  };
  std::vector<FontEntry> fontCache;

  // The returned reference points into a vector that the next call may grow or erase from, so use
  // it or copy from it before calling again. Line height, wrap, ellipsis and tabular are not
  // compared because they change neither the font nor its metrics; take those from the caller's
  // Sig, not from the entry's.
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
    // Drops the entry added first, not the one least recently used; the list holds at most 65
    // fonts.
    if (fontCache.size() > 64) fontCache.erase(fontCache.begin());
    fontCache.push_back(std::move(e));
    return fontCache.back();
  }

  // A pixel height wins over a factor, and the font's own spacing applies when neither is
  // positive.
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
    // Qt otherwise discards most layout data at endLayout; keeping it makes later drawing cheaper.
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
        // With a widest digit of 8, a digit of 6 and letter spacing 0.5, the extra is 2.5, so the
        // narrow digit fills the same cell as the wide one.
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
      // Centres the glyphs in the line box: height 20 with content 16 starts at 2, and an ascent
      // of 12 puts the baseline at 14. Content taller than the box gives a negative offset and
      // reaches into the neighbouring lines, while the line step stays lh.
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

  // Rich text: the runs' texts joined, each run's font and colour as a format range.
  void ShapeRich(TextBlock& b, const std::vector<TextEngine::Run>& runs, const TextStyle& base, float zoom,
                 float width, QTextOption::WrapMode wrap) {
    Sig bg = MakeSig(base, zoom);
    // Copies: FontFor may drop entries of its cache.
    const FontEntry& bfe = FontFor(bg);
    QFont baseFont = bfe.font;
    float lh = LineHeight(bg, bfe);
    float baseAscent = bfe.ascent, baseDescent = bfe.descent;
    b.qt = std::make_unique<TextBlock::Lines>();
    TextBlock::Lines& L = *b.qt;
    QString q;
    QList<QTextLayout::FormatRange> ranges;
    for (const TextEngine::Run& r : runs) {
      Sig g = MakeSig(*r.style, zoom);
      QFont runFont = FontFor(g).font;
      int start = int(q.size());
      q += ToQ(r.text, false);
      // Recorded for empty runs too, so positions in runStart match run indices. The total length
      // is appended after the loop as an end mark, which RichRunOf relies on.
      L.runStart.push_back(start);
      L.runFont.push_back(runFont);
      QTextLayout::FormatRange fr;
      fr.start = start;
      fr.length = int(q.size()) - start;
      fr.format.setFont(runFont);
      const Color c = r.style->color;
      fr.format.setForeground(QColor(c.r, c.g, c.b, c.a));
      if (fr.length > 0) ranges.push_back(fr);
    }
    L.runStart.push_back(int(q.size()));
    QTextLayout& lay = L.layout;
    lay.setText(q);
    lay.setFont(baseFont);
    lay.setFormats(ranges);
    lay.setCacheEnabled(true);
    QTextOption opt;
    opt.setWrapMode(std::isinf(width) ? QTextOption::NoWrap : wrap);
    opt.setUseDesignMetrics(true);
    lay.setTextOption(opt);
    float lineWidth = std::isinf(width) ? 1e7f : std::max(width, 0.0f);
    lay.beginLayout();
    float y = 0, widest = 0;
    int n = 0;
    while (true) {
      QTextLine line = lay.createLine();
      if (!line.isValid()) break;
      line.setLineWidth(lineWidth);
      float content = float(line.ascent() + line.descent());
      // Unlike plain text, a line grows to hold a larger run: with lh 20 and content 26 the box is
      // 26 and the next line starts 26 lower. Line tops are therefore stored instead of computed
      // from an index.
      float box = std::max(lh, content);
      float top = y + (box - content) / 2;
      line.setPosition(QPointF(0, top));
      if (n == 0) b.baseline = top + float(line.ascent());
      L.lineTop.push_back(y);
      L.lineHeight.push_back(box);
      widest = std::max(widest, float(line.naturalTextWidth()));
      y += box;
      n++;
    }
    lay.endLayout();
    if (n == 0) {
      b.baseline = (lh - (baseAscent + baseDescent)) / 2 + baseAscent;
      y = lh;
      n = 1;
    }
    b.width = widest;
    b.height = y;
    b.lines = n;
    b.shown = q.toStdString();
  }

  // Builds an exact key from raw bytes, so equal keys mean equal input to ShapeRich. Colour is
  // included because it is baked into the layout's formats; ellipsis and tabular are not, because
  // ShapeRich ignores them. Zoom needs no entry of its own, as the sizes are already scaled.
  static std::string RichKey(const std::vector<TextEngine::Run>& runs, const TextStyle& base, float zoom, float width) {
    std::string k;
    auto put = [&](const void* p, size_t n) { k.append(static_cast<const char*>(p), n); };
    auto sig = [&](const TextStyle& st) {
      Sig g = MakeSig(st, zoom);
      put(&g.size, sizeof g.size);
      put(&g.lineHeight, sizeof g.lineHeight);
      put(&g.lineHeightPx, sizeof g.lineHeightPx);
      put(&g.letterSpacing, sizeof g.letterSpacing);
      put(&g.weight, sizeof g.weight);
      char flags = char(g.wrap | g.underline << 1);
      put(&flags, 1);
      uint32_t c = st.color.Rgba();
      put(&c, sizeof c);
      k += g.family;
      k += '\x1f';
    };
    put(&width, sizeof width);
    sig(base);
    for (const TextEngine::Run& r : runs) {
      sig(*r.style);
      // The length prefix keeps run borders apart: "ab" + "c" and "a" + "bc" get different keys.
      uint32_t n = uint32_t(r.text.size());
      put(&n, sizeof n);
      k.append(r.text);
    }
    return k;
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
    // The 0.01 slack absorbs float rounding, so a box sized from a block's own width does not cut
    // that text.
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
    // For width 100 and dots 10 wide, this finds the character gap nearest to 90. The nearest gap
    // may lie past 90, so the result is only a first guess that the loop below checks.
    int cut = room > 0 ? line.xToCursor(room, QTextLine::CursorBetweenCharacters) : 0;
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, q);
    graphemes.setPosition(std::clamp(cut, 0, int(q.size())));
    // Moves back to a whole grapheme, so a surrogate pair or a letter with combining marks is not
    // split.
    if (!graphemes.isAtBoundary()) graphemes.toPreviousBoundary();
    cut = std::max(0, int(graphemes.position()));
    while (true) {
      QString head = q.left(cut);
      while (!head.isEmpty() && head.back().isSpace()) head.chop(1);
      auto out = std::make_shared<TextBlock>();
      Shape(*out, head + dots, g, kUnbounded, QTextOption::NoWrap);
      // Shaped again with the dots attached, since the real width decides. At cut 0 the lone "…"
      // is returned even when it is too wide, which also ends the loop.
      if (out->width <= width + 0.01f || cut == 0) {
        out->cut = true;
        out->shown = (head + dots).toStdString();
        return out;
      }
      graphemes.setPosition(cut);
      // One grapheme less per round; the finder returns -1 when nothing precedes, hence the clamp
      // to 0.
      cut = std::max(0, int(graphemes.toPreviousBoundary()));
    }
  }
};

TextEngine::TextEngine() : impl_(std::make_unique<Impl>()) {}
// Defined here because destroying the unique_ptr needs the complete Impl.
TextEngine::~TextEngine() = default;

void TextEngine::SetFamilies(const std::vector<std::string>& families) {
  if (impl_->fonts.SetFamilies(families)) {
    // All three caches hold results of the earlier family list. Blocks already handed out live on
    // through their shared pointers.
    impl_->cache.clear();
    impl_->rich.clear();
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

// The narrowest width the text can take without breaking inside a word: 0 for ellipsis text, which
// can be cut to fit, the full width without wrapping, otherwise the widest unbreakable piece.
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
    // Width 0 forces a break at every opportunity, and WordWrap keeps words whole, so the widest
    // line is the longest word. The mode Layout uses would break between letters instead.
    impl_->Shape(b, ToQ(text, false), g, 0, QTextOption::WordWrap);
    w = b.width;
  }
  impl_->cache.emplace(Key{std::string(text), std::move(g), kMinKey}, Entry{nullptr, w, impl_->frame});
  return w;
}

// Each width has its own entry here, without the sharing that Layout does for text that fits.
std::shared_ptr<const TextBlock> TextEngine::LayoutRich(const std::vector<Run>& runs, const TextStyle& base,
                                                        float zoom, float width) {
  if (!base.wrap) width = kUnbounded;
  std::string key = Impl::RichKey(runs, base, zoom, width);
  auto it = impl_->rich.find(key);
  if (it != impl_->rich.end() && it->second.block) {
    it->second.used = impl_->frame;
    return it->second.block;
  }
  auto b = std::make_shared<TextBlock>();
  impl_->ShapeRich(*b, runs, base, zoom, width, QTextOption::WrapAtWordBoundaryOrAnywhere);
  if (it != impl_->rich.end()) {
    it->second.block = b;
    it->second.used = impl_->frame;
  } else {
    impl_->rich.emplace(std::move(key), Impl::RichEntry{b, -1, impl_->frame});
  }
  return b;
}

float TextEngine::RichMinContentWidth(const std::vector<Run>& runs, const TextStyle& base, float zoom) {
  if (!base.wrap) return LayoutRich(runs, base, zoom, kUnbounded)->width;
  // Width -1 marks the min-content slot, kept apart from real layout widths.
  std::string key = Impl::RichKey(runs, base, zoom, -1);
  auto it = impl_->rich.find(key);
  if (it != impl_->rich.end()) {
    it->second.used = impl_->frame;
    return it->second.minContent;
  }
  TextBlock b;
  impl_->ShapeRich(b, runs, base, zoom, 0, QTextOption::WordWrap);
  impl_->rich.emplace(std::move(key), Impl::RichEntry{nullptr, b.width, impl_->frame});
  return b.width;
}

FontInfo ResolveFont(TextEngine& engine, const TextStyle& style, float zoom) {
  TextEngine::Impl& impl = engine.Internals();
  Sig g = MakeSig(style, zoom);
  const auto& f = impl.FontFor(g);
  return FontInfo{f.font, f.ascent, f.descent, impl.LineHeight(g, f)};
}

// Free space to the left of an aligned line: width 100 and text 60 give 20 for centre and 40 for
// end. Text wider than the box gives a negative offset. Hit tests subtract this to get from block
// to line coordinates.
float LineOffset(const QTextLine& line, float width, TextAlign align) {
  if (align == TextAlign::Start || !std::isfinite(width)) return 0;
  return (width - float(line.naturalTextWidth())) * (align == TextAlign::Center ? 0.5f : 1.0f);
}

namespace {
int RichLineAt(const TextBlock& b, float y) {
  const auto& tops = b.qt->lineTop;
  int n = b.qt->layout.lineCount();
  if (n == 0) return -1;
  int i = int(std::upper_bound(tops.begin(), tops.end(), y) - tops.begin()) - 1;
  return std::clamp(i, 0, n - 1);
}
}  // namespace

// Lenient lookup, for placing a caret: a point outside the text still gives the nearest gap
// between characters, as a UTF-16 offset into the joined runs.
int RichIndexAt(const TextBlock& b, float x, float y, float width, TextAlign align) {
  if (!b.qt) return 0;
  int li = RichLineAt(b, y);
  if (li < 0) return 0;
  QTextLine line = b.qt->layout.lineAt(li);
  return line.xToCursor(x - LineOffset(line, width, align), QTextLine::CursorBetweenCharacters);
}

// Strict lookup, for hits on a run: -1 outside the block's height or beside the line's text, so
// blank space next to a run does not count as the run.
int RichRunAt(const TextBlock& b, float x, float y, float width, TextAlign align) {
  if (!b.qt || b.qt->lineTop.empty() || y < 0 || y >= b.height) return -1;
  int li = RichLineAt(b, y);
  if (li < 0) return -1;
  QTextLine line = b.qt->layout.lineAt(li);
  float lx = x - LineOffset(line, width, align);
  if (lx < 0 || lx >= float(line.naturalTextWidth())) return -1;
  // Asks for the character under the point, not the nearest gap; otherwise the right half of a
  // run's last letter would count as the next run.
  int at = line.xToCursor(lx, QTextLine::CursorOnCharacter);
  return RichRunOf(b, at);
}

int RichRunOf(const TextBlock& b, int index) {
  if (!b.qt || b.qt->runStart.size() < 2) return -1;
  const auto& st = b.qt->runStart;
  // The end mark is left out of the search, so an index at the very end belongs to the last run.
  // Starts 0, 5, 5 with end 9 give run 2 for index 5, passing over the empty run 1.
  int i = int(std::upper_bound(st.begin(), st.end() - 1, index) - st.begin()) - 1;
  // Skip empty runs that start at the same offset.
  while (i + 1 < int(st.size()) - 1 && st[size_t(i) + 1] == st[size_t(i)]) i++;
  return std::clamp(i, 0, int(st.size()) - 2);
}

// Sweeps when a cache is large, and in any case every 256 frames. An entry last used in frame 10
// survives a sweep in frame 130 and goes in frame 131. Entries in recent use stay even above the
// size limits, and the unsigned subtraction stays right when the counter wraps.
void TextEngine::EndFrame() {
  uint32_t now = ++impl_->frame;
  if (impl_->rich.size() > 512 || now % 256 == 0)
    std::erase_if(impl_->rich, [now](const auto& kv) { return now - kv.second.used > 120; });
  if (impl_->cache.size() < 2048 && now % 256 != 0) return;
  std::erase_if(impl_->cache, [now](const auto& kv) { return now - kv.second.used > 120; });
}

// Counts plain entries, min-content slots included, but not rich ones.
size_t TextEngine::CacheSize() const { return impl_->cache.size(); }

}  // namespace ui::detail
