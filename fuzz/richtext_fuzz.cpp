// The announcement reader (account/richtext richBlocks): any HTML gives blocks of UTF-8 runs whose only
// white space is single-byte blanks, picture blocks with a web address and nothing else, links that are
// web addresses, and the same blocks on a second reading.
#include "account/richtext.h"
#include "fuzz/check.h"
#include "internal/text.h"

namespace {

// No white space but U+0020 in a cleaned run.
bool onlyBlanks(std::string_view s) {
  for (size_t i = 0; i < s.size();) {
    uint32_t cp = 0;
    size_t n = internal::utf8::Decode(s, i, cp);
    if (n == 0 || (cp != ' ' && internal::IsSpace(cp))) return false;
    i += n;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view html = fuzz::text(data, size);
  auto blocks = account::richBlocks(html);
  for (const auto& b : blocks) {
    if (!b.image.empty()) {
      fuzz::check(b.runs.empty() && !b.heading && !b.item, "a picture block has no runs and no marks", b.image);
      fuzz::check(account::isWebURL(b.image), "a picture's address is a web address", b.image);
      continue;
    }
    fuzz::check(!b.runs.empty(), "a text block has a run");
    fuzz::check(!b.runs.front().text.starts_with(' '), "a block starts with no blank", b.runs.front().text);
    fuzz::check(!b.runs.back().text.ends_with(' '), "a block ends with no blank", b.runs.back().text);
    for (const auto& r : b.runs) {
      fuzz::check(fuzz::validUTF8(r.text), "run texts are UTF-8", r.text);
      fuzz::check(onlyBlanks(r.text), "a run holds no white space but blanks", r.text);
      fuzz::check(r.text.find("   ") == std::string::npos, "a run holds at most two blanks in a row", r.text);
      fuzz::check(r.href.empty() || account::isWebURL(r.href), "a link is a web address", r.href);
    }
  }
  fuzz::check(account::richBlocks(html) == blocks, "reading announcement text is deterministic");
  std::string line = account::noticeLine(account::Announcement{.ID = 0, .Title = "", .Content = std::string(html), .CreatedAt = ""});
  fuzz::check(fuzz::validUTF8(line) && internal::TrimSpace(line) == line, "the summary is trimmed UTF-8", line);
  return 0;
}
