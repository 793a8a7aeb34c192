/*
 * Renders printf-like templates whose arguments carry their own kind, so a missing or unsuitable
 * argument leaves a "%!" marker in the text instead of failing. Format reads flags, argument
 * index, width, precision and verb in that order, turns one argument into text through intText,
 * FormatFloat, Quote or plain, and passes it to pad. Verbs share one running argument position,
 * which an index such as "[2]" moves.
 */
#include "internal/format.h"

#include "internal/ascii.h"
#include "internal/utf8.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <vector>

namespace internal {

namespace {

// Length of the UTF-8 sequence starting at s[i], or 0 when it is not a valid sequence.
size_t seqLen(std::string_view s, size_t i) {
  uint32_t cp;
  return utf8::Decode(s, i, cp);
}

// A width or precision of -1 means none was given, which differs from an explicit 0.
struct Spec {
  bool minus = false, plus = false, zero = false, space = false;
  int width = -1;
  int prec = -1;
};

// Width counts code points, not bytes: UTF-8 continuation bytes are skipped. Zeros go after the
// sign, so "-42" at width 5 becomes "-0042". Left alignment wins over zero fill, and text that is
// already wide enough is never cut.
std::string pad(std::string s, const Spec& sp, bool numeric) {
  if (sp.width < 0) return s;
  size_t runes = 0;
  for (size_t i = 0; i < s.size(); i++)
    if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) runes++;
  if (runes >= static_cast<size_t>(sp.width)) return s;
  size_t fill = sp.width - runes;
  if (sp.minus) return s + std::string(fill, ' ');
  if (sp.zero && numeric) {
    size_t at = (!s.empty() && (s[0] == '-' || s[0] == '+')) ? 1 : 0;
    return s.insert(at, std::string(fill, '0'));
  }
  return std::string(fill, ' ') + s;
}

// Signed values keep a minus in every base, so -255 in base 16 is "-ff", not its two's complement.
std::string intText(const Arg& a, int base, bool upper) {
  char buf[80];
  char* end;
  if (a.kind() == Arg::Kind::Int) {
    end = std::to_chars(buf, buf + sizeof buf, a.i(), base).ptr;
  } else {
    end = std::to_chars(buf, buf + sizeof buf, a.u(), base).ptr;
  }
  std::string s(buf, end);
  return upper ? AsciiUpper(s) : s;
}

std::string hexText(std::string_view s, bool upper) {
  static const char* lo = "0123456789abcdef";
  static const char* up = "0123456789ABCDEF";
  const char* d = upper ? up : lo;
  std::string out;
  // The bytes must be unsigned here: a negative char would give a negative table index.
  for (unsigned char c : s) {
    out += d[c >> 4];
    out += d[c & 15];
  }
  return out;
}

std::string plain(const Arg& a) {
  switch (a.kind()) {
    case Arg::Kind::Int:
    case Arg::Kind::Uint:
      return intText(a, 10, false);
    case Arg::Kind::Float:
      // With this threshold 1e20 is written out in full and 1e21 becomes "1e+21".
      return FormatFloat(a.f(), 21);
    case Arg::Kind::Bool:
      return a.b() ? "true" : "false";
    case Arg::Kind::Str:
      return std::string(a.s());
    case Arg::Kind::Err:
      return a.e().Text();
  }
  return {};
}

// Shows the verb, the kind and the value: "%d" given the string hi yields "%!d(string=hi)".
std::string bad(char verb, const Arg& a) {
  const char* type = "?";
  switch (a.kind()) {
    case Arg::Kind::Int: type = "int"; break;
    case Arg::Kind::Uint: type = "uint"; break;
    case Arg::Kind::Float: type = "float64"; break;
    case Arg::Kind::Bool: type = "bool"; break;
    case Arg::Kind::Str: type = "string"; break;
    case Arg::Kind::Err: type = "error"; break;
  }
  return std::string("%!") + verb + "(" + type + "=" + plain(a) + ")";
}

}  // namespace

// Cuts between sequences, never inside a valid one. An invalid byte counts as one rune, so the
// loop always advances.
std::string_view TruncateRunes(std::string_view s, size_t n) {
  size_t i = 0;
  for (size_t count = 0; i < s.size() && count < n; count++) {
    size_t l = seqLen(s, i);
    i += l ? l : 1;
  }
  return s.substr(0, i);
}

std::string Quote(std::string_view s) {
  std::string out = "\"";
  for (size_t i = 0; i < s.size();) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    size_t l = seqLen(s, i);
    // An invalid byte is escaped by its value, for instance \xff, and the scan resumes at the very
    // next byte.
    if (l == 0) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\x%02x", c);
      out += buf;
      i++;
      continue;
    }
    // Valid multi-byte characters are copied unescaped; the switch below sees single-byte ones
    // only.
    if (l > 1) {
      out.append(s.substr(i, l));
      i += l;
      continue;
    }
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\a': out += "\\a"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\v': out += "\\v"; break;
      default:
        if (c < 0x20 || c == 0x7f) {
          char buf[8];
          std::snprintf(buf, sizeof buf, "\\x%02x", c);
          out += buf;
        } else {
          out += static_cast<char>(c);
        }
    }
    i++;
  }
  out += '"';
  return out;
}

// Takes the shortest digits that read back as the same double, then places the decimal point
// itself. The exponent form is used below 1e-4 and from ten to the power exponentThreshold on.
std::string FormatFloat(double v, int exponentThreshold) {
  if (std::isnan(v)) return "NaN";
  if (std::isinf(v)) return v > 0 ? "+Inf" : "-Inf";
  if (v == 0) return std::signbit(v) ? "-0" : "0";
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
  std::string sci(buf, r.ptr);  // like -1.2345e+06
  bool neg = sci[0] == '-';
  if (neg) sci.erase(0, 1);
  size_t e = sci.find('e');
  std::string mant = sci.substr(0, e);
  // stoi accepts the sign and leading zeros, so "+06" gives 6.
  int exp = std::stoi(sci.substr(e + 1));
  std::string digits;
  for (char c : mant)
    if (c != '.') digits += c;
  std::string out;
  if (exp < -4 || exp >= exponentThreshold) {
    out = digits.substr(0, 1);
    if (digits.size() > 1) out += "." + digits.substr(1);
    char eb[16];
    std::snprintf(eb, sizeof eb, "e%c%02d", exp < 0 ? '-' : '+', exp < 0 ? -exp : exp);
    out += eb;
  } else if (exp < 0) {
    // For 0.00012 the digits are "12" and exp is -4, so three zeros follow the point.
    out = "0." + std::string(-exp - 1, '0') + digits;
  } else if (static_cast<size_t>(exp) + 1 >= digits.size()) {
    // For 1200 the digits are "12" and exp is 3, so 3 + 1 - 2 = 2 zeros are appended.
    out = digits + std::string(exp + 1 - digits.size(), '0');
  } else {
    // For 12.345 exp is 1, so two digits stand before the point.
    out = digits.substr(0, exp + 1) + "." + digits.substr(exp + 1);
  }
  return neg ? "-" + out : out;
}

std::string Format(std::string_view fmt, std::initializer_list<Arg> args, Error* cause) {
  std::vector<const Arg*> list;
  // Pointers into the caller's argument list, valid only during this call.
  for (const Arg& a : args) list.push_back(&a);
  std::string out;
  size_t next = 0;
  bool reordered = false;
  for (size_t i = 0; i < fmt.size(); i++) {
    char c = fmt[i];
    if (c != '%') {
      out += c;
      continue;
    }
    if (++i >= fmt.size()) {
      out += "%!(NOVERB)";
      break;
    }
    Spec sp;
    // A leading 0 is taken as a flag here, so "%05d" means zero fill with width 5.
    for (; i < fmt.size(); i++) {
      char f = fmt[i];
      if (f == '-') sp.minus = true;
      else if (f == '+') sp.plus = true;
      else if (f == '0') sp.zero = true;
      else if (f == ' ') sp.space = true;
      else break;
    }
    if (i < fmt.size() && fmt[i] == '[') {
      // Without a closing bracket the "[" itself is taken as the verb and ends up in bad.
      size_t close = fmt.find(']', i);
      if (close != std::string_view::npos) {
        int idx = 0;
        std::from_chars(fmt.data() + i + 1, fmt.data() + close, idx);
        // Indexes start at 1: "%[2]d" reads list[1], and the next verb goes on with list[2]. An
        // index of 0 or one that is no number points past the end and prints MISSING.
        next = idx > 0 ? idx - 1 : list.size();
        reordered = true;
        i = close + 1;
      }
    }
    while (i < fmt.size() && fmt[i] >= '0' && fmt[i] <= '9') sp.width = (sp.width < 0 ? 0 : sp.width * 10) + (fmt[i++] - '0');
    if (i < fmt.size() && fmt[i] == '.') {
      i++;
      // A point without digits means precision 0.
      sp.prec = 0;
      while (i < fmt.size() && fmt[i] >= '0' && fmt[i] <= '9') sp.prec = sp.prec * 10 + (fmt[i++] - '0');
    }
    if (i >= fmt.size()) {
      out += "%!(NOVERB)";
      break;
    }
    char verb = fmt[i];
    if (verb == '%') {
      out += '%';
      continue;
    }
    if (next >= list.size()) {
      out += std::string("%!") + verb + "(MISSING)";
      continue;
    }
    const Arg& a = *list[next++];
    std::string piece;
    // Stays false for markers and hex strings, so the zero flag fills those with blanks.
    bool numeric = false;
    switch (verb) {
      case 'd':
        if (a.kind() == Arg::Kind::Int || a.kind() == Arg::Kind::Uint) {
          piece = intText(a, 10, false);
          if (sp.plus && piece[0] != '-') piece = "+" + piece;
          numeric = true;
        } else {
          piece = bad(verb, a);
        }
        break;
      case 'x':
      case 'X':
        if (a.kind() == Arg::Kind::Int || a.kind() == Arg::Kind::Uint) {
          piece = intText(a, 16, verb == 'X');
          numeric = true;
        } else if (a.kind() == Arg::Kind::Str) {
          piece = hexText(a.s(), verb == 'X');
        } else {
          piece = bad(verb, a);
        }
        break;
      case 'g':
      case 'f':
      case 'e':
        if (a.kind() == Arg::Kind::Float || a.kind() == Arg::Kind::Int || a.kind() == Arg::Kind::Uint) {
          double v = a.kind() == Arg::Kind::Float ? a.f()
                     : a.kind() == Arg::Kind::Int ? static_cast<double>(a.i())
                                                  : static_cast<double>(a.u());
          if (verb == 'g' && sp.prec < 0) {
            piece = FormatFloat(v);
          } else {
            char buf[512];
            char f[16];
            // Builds a format such as "%.2f", with six decimals by default. The longest double in
            // that default form takes 317 characters, which fits in buf.
            std::snprintf(f, sizeof f, "%%.%d%c", sp.prec < 0 ? 6 : sp.prec, verb);
            std::snprintf(buf, sizeof buf, f, v);
            piece = buf;
          }
          if (sp.plus && piece[0] != '-') piece = "+" + piece;
          numeric = true;
        } else {
          piece = bad(verb, a);
        }
        break;
      case 's':
      case 'v':
      case 'w':
        if (verb == 'w') {
          if (a.kind() != Arg::Kind::Err) {
            piece = bad(verb, a);
            break;
          }
          // Only the first non-empty "%w" error becomes the cause; later ones are just printed, as
          // all are when cause is null.
          if (cause && cause->Empty()) *cause = a.e();
        }
        if (verb == 's' && a.kind() != Arg::Kind::Str && a.kind() != Arg::Kind::Err) {
          piece = bad(verb, a);
          break;
        }
        piece = plain(a);
        // Precision limits the code points: "%.3s" turns "hello" into "hel".
        if (sp.prec >= 0) piece = std::string(TruncateRunes(piece, sp.prec));
        break;
      case 'q':
        if (a.kind() == Arg::Kind::Str || a.kind() == Arg::Kind::Err) {
          piece = Quote(a.kind() == Arg::Kind::Str ? a.s() : std::string_view(a.e().Text()));
        } else {
          piece = bad(verb, a);
        }
        break;
      case 't':
        piece = a.kind() == Arg::Kind::Bool ? plain(a) : bad(verb, a);
        break;
      default:
        piece = bad(verb, a);
    }
    out += pad(std::move(piece), sp, numeric);
  }
  // Leftover arguments are listed, so "%d" with 1 and 2 gives "1%!(EXTRA 2)". Once an index was
  // used, the position no longer tells which arguments were read, so the check is skipped.
  if (!reordered && next < list.size()) {
    out += "%!(EXTRA ";
    for (size_t k = next; k < list.size(); k++) {
      if (k > next) out += ", ";
      out += plain(*list[k]);
    }
    out += ")";
  }
  return out;
}

}  // namespace internal
