#include "account/text.h"

namespace account {

namespace {

// Length of the Unicode white-space sequence at the start (or end) of s, 0 when there is none.
size_t spaceAt(std::string_view s, size_t i) {
  unsigned char c = static_cast<unsigned char>(s[i]);
  if (c == ' ' || (c >= '\t' && c <= '\r')) return 1;
  auto at = [&](std::string_view seq) { return s.substr(i, seq.size()) == seq; };
  if (c == 0xC2 && (at("\xC2\x85") || at("\xC2\xA0"))) return 2;
  if (c == 0xE1 && at("\xE1\x9A\x80")) return 3;  // U+1680
  if (c == 0xE2 && i + 2 < s.size()) {
    unsigned char c1 = static_cast<unsigned char>(s[i + 1]), c2 = static_cast<unsigned char>(s[i + 2]);
    if (c1 == 0x80 && (c2 <= 0x8A || c2 == 0xA8 || c2 == 0xA9 || c2 == 0xAF)) return 3;  // U+2000..200A, 2028, 2029, 202F
    if (c1 == 0x81 && c2 == 0x9F) return 3;                                              // U+205F
  }
  if (c == 0xE3 && at("\xE3\x80\x80")) return 3;  // U+3000
  return 0;
}

// Length of a white-space sequence that ends at s[end-1], 0 when there is none.
size_t spaceBefore(std::string_view s, size_t end) {
  for (size_t n = 1; n <= 3 && n <= end; n++) {
    if (spaceAt(s.substr(0, end), end - n) == n) return n;
  }
  return 0;
}

constexpr char kHex[] = "0123456789ABCDEF";

bool alnum(unsigned char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

template <typename Keep>
std::string escape(std::string_view s, Keep keep, bool plusForBlank) {
  std::string out;
  out.reserve(s.size());
  for (char ch : s) {
    unsigned char c = static_cast<unsigned char>(ch);
    if (keep(c)) {
      out += ch;
    } else if (plusForBlank && c == ' ') {
      out += '+';
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

}  // namespace

std::string_view TrimSpace(std::string_view s) {
  size_t b = 0, e = s.size();
  while (b < e) {
    size_t n = spaceAt(s.substr(0, e), b);
    if (!n) break;
    b += n;
  }
  while (e > b) {
    size_t n = spaceBefore(s.substr(0, e), e);
    if (!n || e - n < b) break;
    e -= n;
  }
  return s.substr(b, e - b);
}

std::string PathEscape(std::string_view s) {
  return escape(
      s,
      [](unsigned char c) {
        return alnum(c) || c == '-' || c == '_' || c == '.' || c == '~' || c == '$' || c == '&' || c == '+' ||
               c == ':' || c == '=' || c == '@';
      },
      false);
}

std::string QueryEscape(std::string_view s) {
  return escape(s, [](unsigned char c) { return alnum(c) || c == '-' || c == '_' || c == '.' || c == '~'; }, true);
}

std::string PercentDecode(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); i++) {
    if (s[i] == '%' && i + 2 < s.size()) {
      int hi = hexValue(s[i + 1]), lo = hexValue(s[i + 2]);
      if (hi >= 0 && lo >= 0) {
        out += static_cast<char>(hi * 16 + lo);
        i += 2;
        continue;
      }
    }
    out += s[i];
  }
  return out;
}

internal::Result<std::string> Segment(std::string_view value, std::string_view what) {
  if (value.empty() || value == "." || value == "..") return internal::Fail(std::string(what));
  return PathEscape(value);
}

}  // namespace account
