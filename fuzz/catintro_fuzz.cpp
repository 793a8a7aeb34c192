// The category-introduction reader (account/catintro ParseCategoryIntro): any HTML gives an
// introduction whose texts are UTF-8, and the same one on a second reading.
#include "account/catintro.h"
#include "fuzz/check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view html = fuzz::text(data, size);
  account::CategoryIntro in = account::ParseCategoryIntro(html);
  auto utf8 = [](const std::string& s) {
    fuzz::check(fuzz::validUTF8(s), "introduction texts are UTF-8", s);
  };
  utf8(in.Title);
  for (const auto& item : in.Items) utf8(item.Title), utf8(item.Desc);
  for (const auto& n : in.Notes) utf8(n);
  fuzz::check(account::ParseCategoryIntro(html) == in, "reading an introduction is deterministic");
  return 0;
}
