/*
 * Escapes and decodes URL text byte by byte, so a UTF-8 character becomes one %XX for each of its
 * bytes. PathEscape and QueryEscape share one loop and differ in the bytes they keep and in how
 * they write a blank. Segment adds the refusal of values that cannot stand as a path segment.
 */
#include "account/text.h"

namespace account {

namespace {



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
    // Unsigned, because a negative char would give a negative index into kHex. Byte 0xE8 splits
    // into 14 and 8 and becomes %E8.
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
    // Both digits must lie inside the text: "%41" passes with 2 < 3, while "%4" is copied as it
    // is.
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
