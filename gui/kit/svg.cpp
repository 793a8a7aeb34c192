/*
 * Checks SVG text with Expat and takes only the root element's name and size from it; the toolkit
 * parses the same text again when a picture is first drawn. parseSvg feeds the whole document
 * through onStart, which fills a Root, and then turns the attribute strings into floats.
 * parseOwnedSvg puts the text on the heap first, because the picture keeps only a view of it.
 */
#include "gui/kit/svg.h"

#include <expat.h>

#include <charconv>
#include <climits>
#include <optional>
#include <vector>

#include "internal/format.h"

namespace gui {
namespace {

struct Root {
  bool seen = false;
  std::string name;
  std::optional<std::string> viewBox, width, height;
};

void onStart(void* user, const XML_Char* name, const XML_Char** attrs) {
  auto* root = static_cast<Root*>(user);
  // Expat calls this for each start tag in document order, so only the first one, the root, is
  // recorded.
  if (root->seen) return;
  root->seen = true;
  root->name = name;
  for (size_t i = 0; attrs[i] && attrs[i + 1]; i += 2) {
    std::string_view key = attrs[i];
    if (key == "viewBox") root->viewBox = attrs[i + 1];
    else if (key == "width") root->width = attrs[i + 1];
    else if (key == "height") root->height = attrs[i + 1];
  }
}

bool blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == ','; }

// Numbers separated by blanks or commas.
std::vector<float> numbers(std::string_view s) {
  std::vector<float> out;
  size_t i = 0;
  while (i < s.size()) {
    while (i < s.size() && blank(s[i])) i++;
    if (i == s.size()) break;
    float v = 0;
    auto [end, ec] = std::from_chars(s.data() + i, s.data() + s.size(), v);
    // One bad token voids the whole list: "100%" reads 100, then fails at "%", so length gives no
    // value.
    if (ec != std::errc()) return {};
    out.push_back(v);
    i = size_t(end - s.data());
  }
  return out;
}

// A length attribute such as "24" or "24px".
std::optional<float> length(const std::optional<std::string>& s) {
  if (!s) return std::nullopt;
  std::string_view t = *s;
  if (t.ends_with("px")) t.remove_suffix(2);
  auto n = numbers(t);
  if (n.size() != 1) return std::nullopt;
  return n[0];
}

}  // namespace

internal::Result<SvgPicture> parseSvg(std::string_view data) {
  if (data.empty()) return internal::Fail("empty document");
  // XML_Parse takes the length as an int.
  if (data.size() > INT_MAX) return internal::Fail("document too large");
  XML_Parser parser = XML_ParserCreate("UTF-8");
  if (!parser) return internal::Fail("out of memory");
  Root root;
  XML_SetUserData(parser, &root);
  XML_SetStartElementHandler(parser, onStart);
  bool ok = XML_Parse(parser, data.data(), int(data.size()), XML_TRUE) == XML_STATUS_OK;
  std::string err;
  // The error code and line live in the parser, so they are read before it is freed.
  if (!ok)
    err = internal::Sprintf("%s at line %d", XML_ErrorString(XML_GetErrorCode(parser)),
                            int64_t(XML_GetCurrentLineNumber(parser)));
  XML_ParserFree(parser);
  if (!ok) return internal::Fail(err);
  std::string_view name = root.name;
  if (auto colon = name.rfind(':'); colon != std::string_view::npos) name.remove_prefix(colon + 1);
  if (name != "svg") return internal::Fail(internal::Sprintf("root element is <%s>, not <svg>", root.name));

  SvgPicture pic;
  pic.data = data;
  if (root.viewBox) {
    auto box = numbers(*root.viewBox);
    // Written as !(v > 0) so that NaN, which from_chars accepts, is refused too.
    if (box.size() != 4 || !(box[2] > 0) || !(box[3] > 0)) return internal::Fail("bad viewBox");
    pic.x = box[0], pic.y = box[1], pic.width = box[2], pic.height = box[3];
  } else {
    auto w = length(root.width), h = length(root.height);
    if (!w || !h || !(*w > 0) || !(*h > 0)) return internal::Fail("no size: neither viewBox nor width and height");
    pic.width = *w, pic.height = *h;
  }
  return pic;
}

const ui::Svg& SvgPicture::drawable() const {
  static const ui::Svg none;
  if (!drawn_) return none;  // moved from
  if (!drawn_->tried && !data.empty()) {
    // Set before parsing, so a document the toolkit refuses is not parsed again on each call.
    drawn_->tried = true;
    if (auto svg = ui::Svg::Parse(data)) drawn_->svg = std::move(*svg);
  }
  return drawn_->svg;
}

internal::Result<SvgPicture> parseOwnedSvg(std::string text) {
  auto owned = std::make_shared<const std::string>(std::move(text));
  auto pic = parseSvg(*owned);
  if (!pic) return pic;
  // Moving the pointer leaves the string in place, so pic->data stays valid.
  pic->owned = std::move(owned);
  return pic;
}

}  // namespace gui
