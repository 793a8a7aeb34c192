// internal/json: any text either fails or gives a document that survives writing, compact or indented.
#include "fuzz/check.h"
#include "internal/json.h"

// The order of the checks matters: a failed check aborts, so *again is read only once again is
// known to hold a document.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto doc = internal::json::Parse(fuzz::text(data, size));
  if (!doc) {
    fuzz::check(!doc.error().Text().empty(), "a parse error has a text");
    return 0;
  }
  std::string compact = internal::json::Write(*doc);
  fuzz::check(fuzz::validUTF8(compact), "written JSON is UTF-8", compact);
  auto again = internal::json::Parse(compact);
  fuzz::check(again.has_value(), "written JSON parses", compact);
  fuzz::check(*again == *doc, "parse, write, parse gives the same document", compact);
  // Equal documents could still be written differently, so the texts are compared too.
  fuzz::check(internal::json::Write(*again) == compact, "writing is stable", compact);
  // Indentation may change only the layout, never the document read back.
  std::string indented = internal::json::Write(*doc, 2);
  auto fromIndented = internal::json::Parse(indented);
  fuzz::check(fromIndented.has_value() && *fromIndented == *doc, "indented JSON reads back the same", indented);
  return 0;
}
