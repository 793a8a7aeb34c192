#pragma once
// Font choice: the family list with a CJK fallback, the monospace mapping and the nearest weight.
#include <QFont>
#include <QTextLayout>
#include <QStringList>
#include <string>
#include <vector>

#include "toolkit/text.h"

namespace ui::detail {

struct TextBlock::Lines {
  QTextLayout layout;
};

class FontResolver {
 public:
  // Returns true when the list changed.
  bool SetFamilies(const std::vector<std::string>& families);
  // family: empty for the default list, a monospace name ("monospace", "Menlo", …) for the system's
  // monospace face, anything else is tried first. size is in window pixels.
  QFont Font(const std::string& family, float size, int weight);
  // The weight the font will really be drawn with: the nearest the family offers.
  int NearestWeight(const QString& family, int weight);

 private:
  QStringList Defaults();
  QStringList Monospace();
  std::vector<std::string> configured_;
  QStringList defaults_, mono_;
  bool resolved_ = false, monoResolved_ = false;
  struct Weights {
    QString family;
    std::vector<int> weights;
  };
  std::vector<Weights> weights_;
};

bool IsMonospaceName(const std::string& family);

}  // namespace ui::detail
