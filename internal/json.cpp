#include "internal/json.h"

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "internal/format.h"
#include "internal/utf8.h"

namespace internal::json {

const char* TypeName(Type t) {
  switch (t) {
    case Type::Null: return "null";
    case Type::Bool: return "bool";
    case Type::Number: return "number";
    case Type::String: return "string";
    case Type::Array: return "array";
    case Type::Object: return "object";
  }
  return "?";
}

namespace {

// Shortest round-trip text; integral values print without a fraction.
std::string numberText(double d) { return FormatFloat(d, 21); }

bool asciiEqualFold(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); i++) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

}  // namespace

namespace detail {

void Release(Arena* a) noexcept {
  if (a->shared.load(std::memory_order_relaxed) && a->refs.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
  // The arena lives in its first chunk, the last of the list.
  for (Arena::Chunk* c = a->chunks; c;) {
    Arena::Chunk* next = c->next;
    ::operator delete(c);
    c = next;
  }
}

// Builds the document bottom-up: each value is written as its 16 bytes, the elements of an open list or
// object wait on a stack and are copied into one arena block when it closes. Values are plain bytes
// until the document is handed out, so a failed parse just drops the arena.
class Parser {
 public:
  Parser(std::string_view s, size_t maxBytes) : s_(s), left_(maxBytes), bounded_(maxBytes > 0) {}
  Parser(const Parser&) = delete;
  Parser& operator=(const Parser&) = delete;
  ~Parser() {
    if (arena_) Release(arena_);
  }

  Result<Value> Document() {
    skipWS();
    if (!value(0)) return std::unexpected(std::move(err_));
    skipWS();
    if (pos_ != s_.size()) return fail("invalid character after top-level value");
    Value v;
    std::memcpy(v.b_, stack_[0].b, sizeof(Slot));
    if (arena_ && blocks_ > 0) {
      arena_->refs.store(blocks_, std::memory_order_relaxed);
      arena_ = nullptr;
    }
    return v;
  }

 private:
  static constexpr int kMaxDepth = 1000;
  // Objects up to this many members find a repeated key by looking at each; larger ones index them.
  static constexpr size_t kLinear = 32;
  static constexpr size_t kNone = SIZE_MAX;

  struct Slot {
    alignas(8) unsigned char b[16];
  };
  static_assert(sizeof(Member) == 2 * sizeof(Slot));

  std::string_view s_;
  size_t pos_ = 0;
  size_t left_;  // of the byte budget
  bool bounded_;
  Error err_;
  // Elements of the open lists, and keys and values of the open objects: each value parsed goes on top
  // (the first slots of stack_, top_ of them in use).
  std::vector<Slot> stack_;
  size_t top_ = 0;
  std::string scratch_;  // a string that needed unescaping or repair
  Arena* arena_ = nullptr;
  char* cur_ = nullptr;
  char* end_ = nullptr;
  size_t blocks_ = 0;  // arena blocks the document uses

  // Takes n bytes of the budget; false once it is spent.
  bool charge(size_t n) {
    if (!bounded_) return true;
    if (n > left_) return false;
    left_ -= n;
    return true;
  }

  std::unexpected<Error> fail(std::string_view what) {
    if (pos_ >= s_.size()) return Fail("unexpected end of JSON input");
    char c = s_[pos_];
    std::string shown = (c >= 0x20 && c < 0x7f) ? std::string(1, c) : Sprintf("\\x%02x", static_cast<unsigned char>(c));
    return Fail(Sprintf("%s: '%s' at offset %d", what, shown, pos_));
  }
  bool failed(std::unexpected<Error> e) {
    err_ = std::move(e.error());
    return false;
  }
  bool failed(std::string_view what) { return failed(fail(what)); }
  bool failedEnd() { return failed(Fail("unexpected end of JSON input")); }
  bool tooLarge() { return failed(std::unexpected(ErrTooLarge)); }

  // n bytes (a multiple of 8) of the arena. Chunks are sized from the input so that a document takes
  // few of them and wastes little of the last; a block larger than half a chunk gets one of its own.
  void* alloc(size_t n) {
    if (static_cast<size_t>(end_ - cur_) >= n) {
      void* p = cur_;
      cur_ += n;
      return p;
    }
    size_t size = arena_ ? std::max<size_t>(s_.size() / 4, 4096) : s_.size() + s_.size() / 2 + 256;
    size = (size + 7) & ~size_t{7};
    if (arena_ && n > size / 2) return chunk(n);
    size = std::max(size, n);
    char* p = static_cast<char*>(chunk(size));
    cur_ = p + n;
    end_ = p + size;
    return p;
  }
  void* chunk(size_t n) {
    bool first = !arena_;
    size_t head = sizeof(Arena::Chunk) + (first ? sizeof(Arena) : 0);
    auto* c = static_cast<Arena::Chunk*>(::operator new(head + n));
    if (first) arena_ = new (c + 1) Arena;
    c->next = arena_->chunks;
    arena_->chunks = c;
    return reinterpret_cast<char*>(c) + head;
  }

  static void scalar(Slot& out, Type t, unsigned char b0 = 0) {
    std::memset(out.b, 0, sizeof out.b);
    out.b[0] = b0;
    out.b[15] = static_cast<unsigned char>(t);
  }
  // A text record; keys leave byte 15 zero. Inline texts are zero-padded, so equal keys have equal bytes.
  [[gnu::always_inline]] void text(Slot& out, std::string_view t, unsigned char tag) {
    if (t.size() > kInline) return longText(out, t, tag);
    if constexpr (std::endian::native == std::endian::little) {
      // With 16 bytes of input behind it: two loads, masked.
      if (t.data() >= s_.data() && t.data() + 16 <= s_.data() + s_.size()) {
        static constexpr auto masks = [] {
          std::array<std::pair<uint64_t, uint64_t>, kInline + 1> m{};
          for (size_t n = 0; n <= kInline; n++) {
            m[n].first = n >= 8 ? ~uint64_t{0} : (uint64_t{1} << 8 * n) - 1;
            m[n].second = n <= 8 ? 0 : (uint64_t{1} << 8 * (n - 8)) - 1;
          }
          return m;
        }();
        size_t n = t.size();
        uint64_t lo, hi;
        std::memcpy(&lo, t.data(), 8);
        std::memcpy(&hi, t.data() + 8, 8);
        lo &= masks[n].first;
        hi = (hi & masks[n].second) | uint64_t{n} << 48 | uint64_t{tag} << 56;
        std::memcpy(out.b, &lo, 8);
        std::memcpy(out.b + 8, &hi, 8);
        return;
      }
    }
    std::memset(out.b, 0, sizeof out.b);
    std::memcpy(out.b, t.data(), t.size());
    out.b[14] = static_cast<unsigned char>(t.size());
    out.b[15] = tag;
  }
  [[gnu::noinline]] void longText(Slot& out, std::string_view t, unsigned char tag) {
    char* p = static_cast<char*>(alloc((sizeof(Arena*) + t.size() + 7) & ~size_t{7}));
    std::memcpy(p, &arena_, sizeof arena_);
    p += sizeof arena_;
    std::memcpy(p, t.data(), t.size());
    std::memset(out.b, 0, sizeof out.b);
    std::memcpy(out.b, &p, sizeof p);
    uint64_t n = t.size();
    for (int i = 0; i < 6; i++, n >>= 8) out.b[8 + i] = static_cast<unsigned char>(n);
    out.b[14] = kArena;
    out.b[15] = tag;
    blocks_++;
  }
  // The stack's slots from base, as the block of a list of count elements, replaced by the list.
  template <class L>
  void list(size_t base, size_t count, Type t) {
    using Header = typename L::Header;
    size_t slots = top_ - base;
    char* p = static_cast<char*>(alloc(sizeof(Arena*) + sizeof(Header) + slots * sizeof(Slot)));
    std::memcpy(p, &arena_, sizeof arena_);
    auto* h = reinterpret_cast<Header*>(p + sizeof arena_);
    h->size = count;
    h->cap = count | L::kInArena;
    std::memcpy(static_cast<void*>(h + 1), stack_.data() + base, slots * sizeof(Slot));
    top_ = base;
    Slot& out = push();
    std::memset(out.b, 0, sizeof out.b);
    std::memcpy(out.b, &h, sizeof h);
    out.b[15] = static_cast<unsigned char>(t);
    blocks_++;
  }

  // The arena blocks a parsed value uses.
  static size_t blocksIn(const unsigned char* b) {
    switch (static_cast<Type>(b[15])) {
      case Type::String:
      case Type::Number: return b[14] == kArena;
      case Type::Array: {
        const auto& l = *reinterpret_cast<const ItemList*>(b);
        size_t n = l.p_ ? 1 : 0;
        for (const Value& x : l) n += blocksIn(x.b_);
        return n;
      }
      case Type::Object: {
        const auto& l = *reinterpret_cast<const MemberList*>(b);
        size_t n = l.p_ ? 1 : 0;
        for (const Member& m : l) n += (m.first.b_[14] == kArena) + blocksIn(m.second.b_);
        return n;
      }
      default: return 0;
    }
  }

  [[gnu::always_inline]] void skipWS() {
    while (pos_ < s_.size()) {
      char c = s_[pos_];
      if (c > ' ' || (c != ' ' && c != '\t' && c != '\n' && c != '\r')) return;
      pos_++;
    }
  }

  bool literal(std::string_view word) {
    if (s_.substr(pos_, word.size()) != word) return false;
    pos_ += word.size();
    return true;
  }

  Slot& push() {
    if (top_ == stack_.size()) stack_.resize(std::max<size_t>(64, 2 * stack_.size()));
    return stack_[top_++];
  }

  // Parses a value onto the stack.
  bool value(int depth) {
    if (depth > kMaxDepth) return failed(Fail("exceeded max depth"));
    if (pos_ >= s_.size()) return failedEnd();
    if (!charge(sizeof(Value))) return tooLarge();
    char c = s_[pos_];
    switch (c) {
      case '{': return object(depth);
      case '[': return array(depth);
      case '"': {
        std::string_view str;
        if (!quickString(str)) return false;
        if (!charge(str.size())) return tooLarge();
        text(push(), str, static_cast<unsigned char>(Type::String));
        return true;
      }
      case 't':
        if (literal("true")) return scalar(push(), Type::Bool, 1), true;
        return failed("invalid character in literal true");
      case 'f':
        if (literal("false")) return scalar(push(), Type::Bool), true;
        return failed("invalid character in literal false");
      case 'n':
        if (literal("null")) return scalar(push(), Type::Null), true;
        return failed("invalid character in literal null");
      default:
        if (c == '-' || (c >= '0' && c <= '9')) return number();
        return failed("invalid character looking for beginning of value");
    }
  }

  bool number() {
    // Locals, not members, in the loops.
    const char* d = s_.data();
    size_t n = s_.size(), i = pos_, start = pos_;
    auto digits = [&] {
      size_t from = i;
      while (i < n && static_cast<unsigned char>(d[i] - '0') < 10) i++;
      return i - from;
    };
    auto bad = [&](std::string_view what) {
      pos_ = i;
      return failed(what);
    };
    if (d[i] == '-') i++;
    if (i < n && d[i] == '0') {
      i++;
    } else if (digits() == 0) {
      return bad("invalid character in numeric literal");
    }
    if (i < n && d[i] == '.') {
      i++;
      if (digits() == 0) return bad("invalid character after decimal point in numeric literal");
    }
    if (i < n && (d[i] == 'e' || d[i] == 'E')) {
      i++;
      if (i < n && (d[i] == '+' || d[i] == '-')) i++;
      if (digits() == 0) return bad("invalid character in exponent of numeric literal");
    }
    pos_ = i;
    if (!charge(i - start)) return tooLarge();
    text(push(), s_.substr(start, i - start), static_cast<unsigned char>(Type::Number));
    return true;
  }

  bool hex4(uint32_t& v) {
    if (pos_ + 4 > s_.size()) return failedEnd();
    v = 0;
    for (int k = 0; k < 4; k++) {
      char c = s_[pos_];
      v <<= 4;
      if (c >= '0' && c <= '9') v |= c - '0';
      else if (c >= 'a' && c <= 'f') v |= c - 'a' + 10;
      else if (c >= 'A' && c <= 'F') v |= c - 'A' + 10;
      else return failed("invalid character in \\u hexadecimal character escape");
      pos_++;
    }
    return true;
  }

  // The first byte at or after i that is a quote, a backslash, a control or a non-ASCII byte.
  [[gnu::always_inline]] size_t plainRun(size_t i) const {
    const char* d = s_.data();
    size_t n = s_.size();
#if defined(__SSE2__)
    const __m128i quote = _mm_set1_epi8('"'), slash = _mm_set1_epi8('\\'), space = _mm_set1_epi8(0x20);
    // Signed bytes: below 0x20 takes in the controls and every byte from 0x80.
    auto stops = [&](size_t at) {
      __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d + at));
      __m128i stop = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(x, quote), _mm_cmpeq_epi8(x, slash)), _mm_cmplt_epi8(x, space));
      return static_cast<unsigned>(_mm_movemask_epi8(stop));
    };
    // Most texts are short: one look, then two at a time.
    if (i + 16 <= n) {
      if (unsigned m = stops(i)) return i + static_cast<size_t>(__builtin_ctz(m));
      i += 16;
    }
    while (i + 32 <= n) {
      unsigned m = stops(i) | stops(i + 16) << 16;
      if (m) return i + static_cast<size_t>(__builtin_ctz(m));
      i += 32;
    }
    if (i + 16 <= n) {
      if (unsigned m = stops(i)) return i + static_cast<size_t>(__builtin_ctz(m));
      i += 16;
    }
#else
    while (i + 8 <= n) {
      uint64_t w;
      std::memcpy(&w, d + i, 8);
      constexpr uint64_t ones = 0x0101010101010101, high = 0x8080808080808080;
      auto zeroByte = [&](uint64_t x) { return (x - ones) & ~x & high; };
      uint64_t stop = (w & high) | ((w - 0x20 * ones) & ~w & high) | zeroByte(w ^ ('"' * ones)) | zeroByte(w ^ ('\\' * ones));
      if (stop) break;
      i += 8;
    }
#endif
    while (i < n) {
      unsigned char c = static_cast<unsigned char>(d[i]);
      if (c == '"' || c == '\\' || c < 0x20 || c >= 0x80) break;
      i++;
    }
    return i;
  }

  // The length of the valid UTF-8 sequence at i, as utf8::Decode gives it, else 0; two- and three-byte
  // forms (most of the non-ASCII text here) without the call.
  size_t utf8At(size_t i) const {
    const auto* d = reinterpret_cast<const unsigned char*>(s_.data());
    unsigned char c = d[i];
    size_t left = s_.size() - i;
    if (c >= 0xC2 && c <= 0xDF) return left >= 2 && (d[i + 1] & 0xC0) == 0x80 ? 2 : 0;
    if (c >= 0xE0 && c <= 0xEF) {
      if (left < 3 || (d[i + 1] & 0xC0) != 0x80 || (d[i + 2] & 0xC0) != 0x80) return 0;
      if (c == 0xE0 && d[i + 1] < 0xA0) return 0;   // overlong
      if (c == 0xED && d[i + 1] >= 0xA0) return 0;  // a surrogate
      return 3;
    }
    uint32_t cp;
    return utf8::Decode(s_, i, cp);
  }

  // As string, with plain ASCII text (the common case) handled here.
  [[gnu::always_inline]] bool quickString(std::string_view& out) {
    size_t start = pos_ + 1;
    size_t end = plainRun(start);
    if (end < s_.size() && s_[end] == '"') {
      out = s_.substr(start, end - start);
      pos_ = end + 1;
      return true;
    }
    return string(out);
  }

  // The string at pos_ (its opening quote). out points into the input when the text needs no change,
  // else into scratch_; either way it is valid until the next call.
  bool string(std::string_view& out) {
    pos_++;  // opening quote
    size_t start = pos_;
    // Most strings are plain text: keep a view of the input until an escape or bad UTF-8 turns up.
    while (true) {
      pos_ = plainRun(pos_);
      if (pos_ >= s_.size()) return failedEnd();
      unsigned char c = static_cast<unsigned char>(s_[pos_]);
      if (c == '"') {
        out = s_.substr(start, pos_ - start);
        pos_++;
        return true;
      }
      if (c == '\\') break;
      if (c < 0x20) return failed("invalid character in string literal");
      size_t n = utf8At(pos_);
      if (n == 0) break;
      pos_ += n;
    }
    scratch_.assign(s_.substr(start, pos_ - start));
    std::string& text = scratch_;
    while (true) {
      if (pos_ >= s_.size()) return failedEnd();
      unsigned char c = static_cast<unsigned char>(s_[pos_]);
      if (c == '"') {
        pos_++;
        out = text;
        return true;
      }
      if (c < 0x20) return failed("invalid character in string literal");
      if (c == '\\') {
        pos_++;
        if (pos_ >= s_.size()) return failedEnd();
        char e = s_[pos_++];
        switch (e) {
          case '"': text += '"'; break;
          case '\\': text += '\\'; break;
          case '/': text += '/'; break;
          case 'b': text += '\b'; break;
          case 'f': text += '\f'; break;
          case 'n': text += '\n'; break;
          case 'r': text += '\r'; break;
          case 't': text += '\t'; break;
          case 'u': {
            uint32_t cp = 0;
            if (!hex4(cp)) return false;
            if (cp >= 0xD800 && cp < 0xDC00) {
              if (s_.substr(pos_, 2) == "\\u") {
                size_t save = pos_;
                pos_ += 2;
                uint32_t lo = 0;
                if (!hex4(lo)) return false;
                if (lo >= 0xDC00 && lo < 0xE000) {
                  cp = 0x10000 + ((cp - 0xD800) << 10) + (lo - 0xDC00);
                } else {
                  pos_ = save;
                  cp = 0xFFFD;
                }
              } else {
                cp = 0xFFFD;
              }
            } else if (cp >= 0xDC00 && cp < 0xE000) {
              cp = 0xFFFD;
            }
            utf8::Append(text, cp);
            break;
          }
          default:
            pos_--;
            return failed("invalid character in string escape code");
        }
        continue;
      }
      if (c < 0x80) {
        size_t end = plainRun(pos_);
        text.append(s_.substr(pos_, end - pos_));
        pos_ = end;
        continue;
      }
      uint32_t cp;
      size_t n = utf8::Decode(s_, pos_, cp);
      if (n == 0) {
        utf8::Append(text, 0xFFFD);
        pos_++;
      } else {
        text.append(s_.substr(pos_, n));
        pos_ += n;
      }
    }
  }

  bool array(int depth) {
    pos_++;
    skipWS();
    if (pos_ < s_.size() && s_[pos_] == ']') {
      pos_++;
      scalar(push(), Type::Array);
      return true;
    }
    size_t base = top_;
    while (true) {
      skipWS();
      if (!value(depth + 1)) return false;
      skipWS();
      if (pos_ >= s_.size()) return failedEnd();
      if (s_[pos_] == ',') {
        pos_++;
        continue;
      }
      if (s_[pos_] == ']') {
        pos_++;
        list<ItemList>(base, top_ - base, Type::Array);
        return true;
      }
      return failed("invalid character after array element");
    }
  }

  // A bit of a 64-bit filter for a key's record.
  static uint64_t keyBit(const Slot& k) {
    uint64_t lo, hi;
    std::memcpy(&lo, k.b, 8);
    std::memcpy(&hi, k.b + 8, 8);
    return uint64_t{1} << (((lo ^ hi) * 0x9E3779B97F4A7C15) >> 58);
  }

  // Keys are the even slots from base: the first n members' one with this inline key record, else kNone.
  size_t findInline(size_t base, size_t n, const Slot& k) const {
    uint64_t lo, hi;
    std::memcpy(&lo, k.b, 8);
    std::memcpy(&hi, k.b + 8, 8);
    for (const Slot *p = stack_.data() + base, *e = p + 2 * n; p != e; p += 2) {
      uint64_t a, b;
      std::memcpy(&a, p->b, 8);
      std::memcpy(&b, p->b + 8, 8);
      if (a == lo && b == hi) return static_cast<size_t>(p - (stack_.data() + base)) / 2;
    }
    return kNone;
  }
  // The same for a long key (in a small object), or any key in a large one.
  size_t findKey(size_t base, size_t n, std::string_view k, std::vector<uint32_t>& index) {
    if (n <= kLinear) {
      for (size_t i = 0; i < n; i++) {
        const unsigned char* b = stack_[base + 2 * i].b;
        if (b[14] == kArena && TextOf(b) == k) return i;
      }
      return kNone;
    }
    if (index.size() < 2 * (n + 1)) {
      index.assign(std::bit_ceil(std::max<size_t>(4 * n, 128)), 0);
      for (size_t i = 0; i < n; i++) *indexSlot(index, base, TextOf(stack_[base + 2 * i].b)) = static_cast<uint32_t>(i + 1);
    }
    uint32_t* at = indexSlot(index, base, k);
    return *at ? *at - 1 : kNone;
  }
  // The index entry for k: its member's number plus one, or the free entry where it would go.
  uint32_t* indexSlot(std::vector<uint32_t>& index, size_t base, std::string_view k) {
    size_t mask = index.size() - 1;  // a power of two
    for (size_t i = std::hash<std::string_view>()(k) & mask;; i = (i + 1) & mask) {
      uint32_t e = index[i];
      if (!e || TextOf(stack_[base + 2 * (e - 1)].b) == k) return &index[i];
    }
  }

  bool object(int depth) {
    pos_++;
    skipWS();
    if (pos_ < s_.size() && s_[pos_] == '}') {
      pos_++;
      scalar(push(), Type::Object);
      return true;
    }
    size_t base = top_;
    std::vector<uint32_t> index;  // of large objects' keys, so that finding a repeated one stays linear
    uint64_t seen = 0;
    while (true) {
      skipWS();
      if (pos_ >= s_.size()) return failedEnd();
      if (s_[pos_] != '"') return failed("invalid character looking for beginning of object key string");
      std::string_view keyText;
      if (!quickString(keyText)) return false;
      // The member's key beside its value.
      if (!charge(sizeof(Member) - sizeof(Value) + keyText.size())) return tooLarge();
      size_t n = (top_ - base) / 2;
      size_t found = kNone;
      if (keyText.size() <= kInline && n <= kLinear) {
        // Put in place first: most keys are new, which the filter mostly tells without a look.
        Slot& key = push();
        text(key, keyText, 0);
        uint64_t bit = keyBit(key);
        if ((seen & bit) && (found = findInline(base, n, key)) != kNone) top_--;
        seen |= bit;
      } else {
        found = findKey(base, n, keyText, index);
        if (found == kNone) {
          text(push(), keyText, 0);
          if (!index.empty()) *indexSlot(index, base, keyText) = static_cast<uint32_t>(n + 1);
        }
      }
      skipWS();
      if (pos_ >= s_.size()) return failedEnd();
      if (s_[pos_] != ':') return failed("invalid character after object key");
      pos_++;
      skipWS();
      if (!value(depth + 1)) return false;
      // A repeated key keeps its first place and takes the later value, as most readers do.
      if (found != kNone) {
        Slot& old = stack_[base + 2 * found + 1];
        blocks_ -= blocksIn(old.b);
        old = stack_[--top_];
      }
      skipWS();
      if (pos_ >= s_.size()) return failedEnd();
      if (s_[pos_] == ',') {
        pos_++;
        continue;
      }
      if (s_[pos_] == '}') {
        pos_++;
        list<MemberList>(base, (top_ - base) / 2, Type::Object);
        return true;
      }
      return failed("invalid character after object key:value pair");
    }
  }
};

}  // namespace detail

namespace {

void write(const Value& v, int indent, int level, std::string& out) {
  auto newline = [&](int lvl) {
    out += '\n';
    out.append(static_cast<size_t>(indent) * lvl, ' ');
  };
  switch (v.type()) {
    case Type::Null: out += "null"; break;
    case Type::Bool: out += v.Bool() ? "true" : "false"; break;
    case Type::Number: out += v.Text(); break;
    case Type::String: out += QuoteString(v.Text()); break;
    case Type::Array:
      if (v.Items().empty()) {
        out += "[]";
        break;
      }
      out += '[';
      for (size_t i = 0; i < v.Items().size(); i++) {
        if (i) out += ',';
        if (indent) newline(level + 1);
        write(v.Items()[i], indent, level + 1, out);
      }
      if (indent) newline(level);
      out += ']';
      break;
    case Type::Object:
      if (v.Members().empty()) {
        out += "{}";
        break;
      }
      out += '{';
      for (size_t i = 0; i < v.Members().size(); i++) {
        if (i) out += ',';
        if (indent) newline(level + 1);
        out += QuoteString(v.Members()[i].first);
        out += indent ? ": " : ":";
        write(v.Members()[i].second, indent, level + 1, out);
      }
      if (indent) newline(level);
      out += '}';
      break;
  }
}

}  // namespace


namespace detail {

void SetText(unsigned char* b, std::string_view s) {
  if (s.size() <= kInline) {
    std::memcpy(b, s.data(), s.size());
    b[14] = static_cast<unsigned char>(s.size());
    return;
  }
  char* p = new char[s.size()];
  std::memcpy(p, s.data(), s.size());
  std::memcpy(b, &p, sizeof p);
  uint64_t n = s.size();
  for (int i = 0; i < 6; i++, n >>= 8) b[8 + i] = static_cast<unsigned char>(n);
  b[14] = kHeap;
}

}  // namespace detail

Value::Value(double d) {
  if (std::isfinite(d)) {
    setText(Type::Number, numberText(d));
  } else {
    b_[15] = static_cast<unsigned char>(Type::Null);
  }
}

Value::Value(const Value& o) {
  switch (o.type()) {
    case Type::String:
    case Type::Number: detail::SetText(b_, detail::TextOf(o.b_)); break;
    case Type::Array: new (b_) ItemList(o.items()); break;
    case Type::Object: new (b_) MemberList(o.members()); break;
    default: std::memcpy(b_, o.b_, 15); break;
  }
  b_[15] = o.b_[15];
}

Value& Value::operator=(const Value& o) {
  if (this != &o) *this = Value(o);
  return *this;
}

Value& Value::operator=(Value&& o) noexcept {
  if (this != &o) {
    Value held(std::move(o));  // o may live inside this value
    destroy();
    take(held);
  }
  return *this;
}

std::optional<int64_t> Value::Int() const {
  if (!IsNumber()) return std::nullopt;
  std::string_view t = Text();
  int64_t v;
  auto r = std::from_chars(t.data(), t.data() + t.size(), v);
  if (r.ec != std::errc() || r.ptr != t.data() + t.size()) return std::nullopt;
  return v;
}

std::optional<uint64_t> Value::Uint() const {
  std::string_view t = Text();
  if (!IsNumber() || t.empty() || t[0] == '-') return std::nullopt;
  uint64_t v;
  auto r = std::from_chars(t.data(), t.data() + t.size(), v);
  if (r.ec != std::errc() || r.ptr != t.data() + t.size()) return std::nullopt;
  return v;
}

std::optional<double> Value::Double() const {
  if (!IsNumber()) return std::nullopt;
  std::string_view t = Text();
  double v;
  auto r = std::from_chars(t.data(), t.data() + t.size(), v);
  if (r.ec != std::errc() || r.ptr != t.data() + t.size() || !std::isfinite(v)) return std::nullopt;
  return v;
}

const ItemList& Value::Items() const {
  static const ItemList none;
  return IsArray() ? items() : none;
}

ItemList& Value::Items() {
  // Another type has no elements; what is added to this stand-in is dropped at the next call.
  static thread_local ItemList none;
  if (IsArray()) {
    items().share();
    return items();
  }
  none.clear();
  return none;
}

Value& Value::Push(Value v) {
  if (!IsArray()) *this = Array();
  items().share();
  return items().emplace_back(std::move(v));
}

const MemberList& Value::Members() const {
  static const MemberList none;
  return IsObject() ? members() : none;
}

MemberList& Value::Members() {
  static thread_local MemberList none;
  if (IsObject()) {
    members().share();
    return members();
  }
  none.clear();
  return none;
}

const Value* Value::Find(std::string_view key) const {
  if (!IsObject()) return nullptr;
  for (const auto& m : members())
    if (m.first == key) return &m.second;
  for (const auto& m : members())
    if (asciiEqualFold(m.first, key)) return &m.second;
  return nullptr;
}

Value& Value::Set(std::string_view key, Value v) {
  if (!IsObject()) *this = Object();
  members().share();
  for (auto& m : members()) {
    if (m.first == key) {
      m.second = std::move(v);
      return m.second;
    }
  }
  return members().emplace_back(key, std::move(v)).second;
}

bool Value::operator==(const Value& o) const {
  if (type() != o.type()) return false;
  switch (type()) {
    case Type::Null: return true;
    case Type::Bool: return Bool() == o.Bool();
    case Type::Number: {
      if (Text() == o.Text()) return true;
      auto a = Double(), b = o.Double();
      return a && b && *a == *b;
    }
    case Type::String: return Text() == o.Text();
    case Type::Array: return items() == o.items();
    case Type::Object: return members() == o.members();
  }
  return false;
}

const Error ErrTooLarge = Error::Sentinel("JSON document too large");

Result<Value> Parse(std::string_view text) { return detail::Parser(text, 0).Document(); }

Result<Value> Parse(std::string_view text, const ParseOptions& opts) {
  return detail::Parser(text, opts.MaxBytes).Document();
}

std::string Write(const Value& v, int indent) {
  std::string out;
  write(v, indent, 0, out);
  return out;
}

std::string QuoteString(std::string_view s) {
  std::string out = "\"";
  for (size_t i = 0; i < s.size();) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
          if (c < 0x20) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\u%04x", c);
            out += buf;
          } else {
            out += static_cast<char>(c);
          }
      }
      i++;
      continue;
    }
    uint32_t cp;
    size_t n = utf8::Decode(s, i, cp);
    if (n == 0) {
      out += "\\ufffd";
      i++;
    } else if (cp == 0x2028 || cp == 0x2029) {
      out += cp == 0x2028 ? "\\u2028" : "\\u2029";
      i += n;
    } else {
      out.append(s.substr(i, n));
      i += n;
    }
  }
  out += '"';
  return out;
}

}  // namespace internal::json
