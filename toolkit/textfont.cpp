/*
 * Turns a family name, a pixel size and a weight into a QFont. Font() picks a family list (the
 * defaults, the monospace list, or the named family followed by the defaults) and fits the weight
 * to the first entry alone. Both lists and each family's weights are worked out on first use and
 * kept; SetFamilies() marks only the lists for rebuilding.
 */
#include "toolkit/textfont.h"

#include <QFontDatabase>
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "internal/ascii.h"

namespace ui::detail {

namespace {

// Keeps the order given, so the first installed name ends up in front.
QStringList Present(std::initializer_list<const char*> names) {
  QStringList out;
  for (const char* n : names) {
    QString f = QString::fromUtf8(n);
    if (QFontDatabase::hasFamily(f)) out << f;
  }
  return out;
}

}  // namespace

// The whole name has to match, whatever its ASCII case: "Menlo" does, "Menlo Bold" does not.
// Entries in the table must be lower case.
bool IsMonospaceName(const std::string& family) {
  static const char* const kNames[] = {"monospace", "menlo", "monaco", "consolas", "courier", "courier new",
                                       "ui-monospace", "sf mono", "mono"};
  std::string low = internal::AsciiLower(family);
  return std::find_if(std::begin(kNames), std::end(kNames), [&](const char* n) { return low == n; }) !=
         std::end(kNames);
}

bool FontResolver::SetFamilies(const std::vector<std::string>& families) {
  if (families == configured_) return false;
  configured_ = families;
  resolved_ = false;
  // The monospace list ends with the defaults, so it goes stale with them.
  monoResolved_ = false;
  return true;
}

QStringList FontResolver::Defaults() {
  if (resolved_) return defaults_;
  resolved_ = true;
  defaults_.clear();
  for (const auto& f : configured_) defaults_ << QString::fromStdString(f);
#ifdef _WIN32
  defaults_ << Present({"Segoe UI", "Microsoft YaHei UI", "Microsoft YaHei", "SimSun"});
#else
  defaults_ << Present({"Noto Sans CJK SC", "Noto Sans SC", "Source Han Sans SC", "WenQuanYi Micro Hei",
                        "DejaVu Sans"});
#endif
  defaults_.removeDuplicates();
  return defaults_;
}

QStringList FontResolver::Monospace() {
  if (monoResolved_) return mono_;
  monoResolved_ = true;
#ifdef _WIN32
  mono_ = Present({"Consolas", "Cascadia Mono", "Courier New"});
#else
  mono_ = Present({"DejaVu Sans Mono", "Liberation Mono", "Noto Sans Mono CJK SC", "Noto Mono"});
#endif
  if (mono_.isEmpty()) mono_ << QFontDatabase::systemFont(QFontDatabase::FixedFont).family();
  mono_ << Defaults();  // CJK characters in monospace text
  mono_.removeDuplicates();
  return mono_;
}

int FontResolver::NearestWeight(const QString& family, int weight) {
  auto it = std::find_if(weights_.begin(), weights_.end(), [&](const Weights& w) { return w.family == family; });
  if (it == weights_.end()) {
    Weights w{family, {}};
    for (const QString& style : QFontDatabase::styles(family)) {
      // Font() never asks for italics, so a weight that exists only in italic must not count.
      if (QFontDatabase::italic(family, style)) continue;
      w.weights.push_back(QFontDatabase::weight(family, style));
    }
    std::sort(w.weights.begin(), w.weights.end());
    weights_.push_back(std::move(w));
    // push_back may have moved the vector's storage, which leaves the old iterator invalid.
    it = weights_.end() - 1;
  }
  // No upright style is known for this family: the request passes through unchanged.
  if (it->weights.empty()) return weight;
  int best = it->weights.front();
  for (int w : it->weights) {
    // With faces 400, 500 and 700, a request for 600 is 100 away from both 500 and 700 and takes
    // 700. With 400 and 500, a request for 450 ties too and stays at 400.
    int d = std::abs(w - weight), bd = std::abs(best - weight);
    // On a tie go heavier for bold requests, lighter for light ones.
    if (d < bd || (d == bd && (weight > 500 ? w > best : w < best))) best = w;
  }
  return best;
}

QFont FontResolver::Font(const std::string& family, float size, int weight) {
  QStringList list;
  if (family.empty()) {
    list = Defaults();
  } else if (IsMonospaceName(family)) {
    list = Monospace();
  } else {
    list << QString::fromStdString(family) << Defaults();
    list.removeDuplicates();
  }
  QFont f;
  if (!list.isEmpty()) {
    f.setFamilies(list);
    f.setFamily(list.front());
  }
  // Qt takes whole pixel sizes; rounding keeps measuring and painting on the same font.
  f.setPixelSize(std::max(1, int(std::lround(size))));
  f.setWeight(QFont::Weight(list.isEmpty() ? weight : NearestWeight(list.front(), std::clamp(weight, 100, 900))));
  f.setStyleStrategy(QFont::PreferAntialias);
  f.setHintingPreference(QFont::PreferNoHinting);
  f.setKerning(true);
  return f;
}

}  // namespace ui::detail
