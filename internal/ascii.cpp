/*
 * Maps case one byte at a time through two range-checked helpers, so converted copies keep the
 * input's length and comparison needs no copy.
 */
#include "internal/ascii.h"

namespace internal {

namespace {

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

}  // namespace

std::string AsciiLower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = lower(c);
  return out;
}

std::string AsciiUpper(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = upper(c);
  return out;
}

bool EqualFold(std::string_view a, std::string_view b) {
  // Besides settling unequal lengths early, this keeps b[i] in bounds below, where i runs to a's
  // size.
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); i++)
    if (lower(a[i]) != lower(b[i])) return false;
  return true;
}

}  // namespace internal
