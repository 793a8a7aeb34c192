#pragma once
// Structured reading of a plan category's HTML introduction: a title, titled items and notes.
#include <string>
#include <string_view>
#include <vector>

namespace account {

struct IntroItem {
  std::string Title{};
  std::string Desc{};
  bool operator==(const IntroItem&) const = default;
};

struct CategoryIntro {
  std::string Title{};
  std::vector<IntroItem> Items{};
  std::vector<std::string> Notes{};

  bool Empty() const { return Title.empty() && Items.empty() && Notes.empty(); }
  bool operator==(const CategoryIntro&) const = default;
};

// ParseCategoryIntro never fails: unreadable HTML gives at worst its cleaned text as one note.
CategoryIntro ParseCategoryIntro(std::string_view text);

}  // namespace account
