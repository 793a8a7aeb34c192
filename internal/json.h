#pragma once
// A small JSON document model: objects keep their key order, numbers keep their text so integers
// are read exactly and "1.0" is never taken for an integer.
//
// A value is 16 bytes. Texts (strings, numbers, keys) of up to 14 bytes live inside it, longer ones in
// a block of their exact size; a list or an object is one block of its elements, of exact size when
// parsed. A parsed document keeps its blocks in one arena, freed with the last value that uses it; while
// nothing reached the document through a non-const accessor, dropping the top value frees it at once.
#include <atomic>
#include <charconv>
#include <concepts>
#include <cstdint>
#include <cstring>
#include <new>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

#include "internal/error.h"

namespace internal::json {

enum class Type : uint8_t { Null, Bool, Number, String, Array, Object };

// The name of a type as error texts use it ("string", "number", ...).
const char* TypeName(Type t);

namespace detail {

// Bytes 0..14 of a 16-byte record holding a text: inline (byte 14 is the length) or a pointer to a
// block (bytes 0..7) with the length in bytes 8..13 and byte 14 kHeap, or kArena for a parsed text
// (its arena's address in the 8 bytes before the text).
inline constexpr size_t kInline = 14;
inline constexpr unsigned char kHeap = 0xff;
inline constexpr unsigned char kArena = 0xfe;

// The blocks of one parsed document (json.cpp).
struct Arena;
// Drops one block: the whole arena while it is not shared, else one reference.
void Release(Arena* a) noexcept;
// From now on each block holds a reference: parts of the document may be moved out or replaced.
inline void Share(Arena* a) noexcept;
inline bool Shared(const Arena* a) noexcept;
class Parser;

void SetText(unsigned char* b, std::string_view s);

inline std::string_view TextOf(const unsigned char* b) {
  if (b[14] <= kInline) return {reinterpret_cast<const char*>(b), b[14]};
  const char* p;
  std::memcpy(&p, b, sizeof p);
  uint64_t n = 0;
  for (int i = 5; i >= 0; i--) n = n << 8 | b[8 + i];
  return {p, static_cast<size_t>(n)};
}

inline void FreeText(unsigned char* b) {
  if (b[14] <= kInline) return;
  char* p;
  std::memcpy(&p, b, sizeof p);
  if (b[14] == kHeap) {
    delete[] p;
    return;
  }
  Arena* a;
  std::memcpy(&a, p - sizeof a, sizeof a);
  Release(a);
}

struct Arena {
  std::atomic<size_t> refs{0};  // blocks in use, counted once shared
  std::atomic<bool> shared{false};
  struct Chunk {
    Chunk* next;
  };
  Chunk* chunks = nullptr;
};

inline void Share(Arena* a) noexcept {
  if (!a->shared.load(std::memory_order_relaxed)) a->shared.store(true, std::memory_order_relaxed);
}
inline bool Shared(const Arena* a) noexcept { return a->shared.load(std::memory_order_relaxed); }

}  // namespace detail

// An object's key: a text in 16 bytes, read as a std::string_view.
class Key {
 public:
  Key() { b_[14] = 0; }
  Key(std::string_view s) { detail::SetText(b_, s); }
  Key(const std::string& s) : Key(std::string_view(s)) {}
  Key(const char* s) : Key(std::string_view(s)) {}
  Key(const Key& o) : Key(o.view()) {}
  Key(Key&& o) noexcept {
    std::memcpy(b_, o.b_, sizeof b_);
    o.b_[14] = 0;
  }
  Key& operator=(const Key& o) {
    if (this != &o) *this = Key(o);
    return *this;
  }
  Key& operator=(Key&& o) noexcept {
    if (this != &o) {
      detail::FreeText(b_);
      std::memcpy(b_, o.b_, sizeof b_);
      o.b_[14] = 0;
    }
    return *this;
  }
  ~Key() { detail::FreeText(b_); }

  std::string_view view() const { return detail::TextOf(b_); }
  operator std::string_view() const { return view(); }
  operator std::string() const { return std::string(view()); }
  const char* data() const { return view().data(); }
  size_t size() const { return view().size(); }
  bool empty() const { return size() == 0; }

  friend bool operator==(const Key& a, const Key& b) { return a.view() == b.view(); }
  friend bool operator==(const Key& a, std::string_view b) { return a.view() == b; }
  friend bool operator==(const Key& a, const std::string& b) { return a.view() == b; }
  friend bool operator==(const Key& a, const char* b) { return a.view() == b; }
  friend auto operator<=>(const Key& a, const Key& b) { return a.view() <=> b.view(); }
  // Joining with texts, as error paths do.
  friend std::string operator+(std::string a, const Key& b) { return a.append(b.view()); }
  friend std::string operator+(const Key& a, std::string_view b) { return std::string(a.view()).append(b); }

 private:
  friend class detail::Parser;
  alignas(8) unsigned char b_[16] = {};
};

// A growable list in one heap block (size and capacity, then the elements); empty holds no block. A
// parsed list's block is in its document's arena (capacity's top bit, the arena's address before the
// block).
template <class T>
class List {
 public:
  using value_type = T;
  using size_type = size_t;
  using reference = T&;
  using const_reference = const T&;
  using iterator = T*;
  using const_iterator = const T*;

  List() = default;
  List(const List& o) {
    reserve(o.size());
    for (const T& x : o) emplace_back(x);
  }
  List(List&& o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
  List& operator=(const List& o) {
    if (this != &o) *this = List(o);
    return *this;
  }
  List& operator=(List&& o) noexcept {
    if (this != &o) {
      List old(std::move(*this));
      p_ = std::exchange(o.p_, nullptr);
    }
    return *this;
  }
  ~List() { release(); }

  size_t size() const { return p_ ? p_->size : 0; }
  size_t capacity() const { return p_ ? p_->cap & ~kInArena : 0; }
  bool empty() const { return size() == 0; }
  T* data() { return p_ ? reinterpret_cast<T*>(p_ + 1) : nullptr; }
  const T* data() const { return p_ ? reinterpret_cast<const T*>(p_ + 1) : nullptr; }
  T* begin() { return data(); }
  T* end() { return data() + size(); }
  const T* begin() const { return data(); }
  const T* end() const { return data() + size(); }
  T& operator[](size_t i) { return data()[i]; }
  const T& operator[](size_t i) const { return data()[i]; }
  T& at(size_t i) {
    if (i >= size()) throw std::out_of_range("json list index");
    return data()[i];
  }
  const T& at(size_t i) const {
    if (i >= size()) throw std::out_of_range("json list index");
    return data()[i];
  }
  T& front() { return data()[0]; }
  const T& front() const { return data()[0]; }
  T& back() { return data()[size() - 1]; }
  const T& back() const { return data()[size() - 1]; }

  // Exactly n places, when more than now.
  void reserve(size_t n) {
    if (n <= capacity()) return;
    auto* h = static_cast<Header*>(::operator new(sizeof(Header) + n * sizeof(T)));
    h->size = size();
    h->cap = n;
    T* to = reinterpret_cast<T*>(h + 1);
    for (size_t i = 0; i < size(); i++) {
      new (to + i) T(std::move(data()[i]));
      data()[i].~T();
    }
    if (p_) freeBlock();
    p_ = h;
  }
  void push_back(const T& v) { emplace_back(v); }
  void push_back(T&& v) { emplace_back(std::move(v)); }
  template <class... A>
  T& emplace_back(A&&... a) {
    if (size() == capacity()) {
      T v(std::forward<A>(a)...);  // a may be one of the elements
      reserve(capacity() < 4 ? 4 : capacity() * 2);
      new (end()) T(std::move(v));
    } else {
      new (end()) T(std::forward<A>(a)...);
    }
    p_->size++;
    return back();
  }
  void pop_back() {
    share();
    back().~T();
    p_->size--;
  }
  void clear() {
    while (!empty()) pop_back();
  }

  friend bool operator==(const List& a, const List& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); i++)
      if (!(a[i] == b[i])) return false;
    return true;
  }

 private:
  friend class Value;
  friend class detail::Parser;
  static constexpr size_t kInArena = size_t{1} << 63;
  struct Header {
    size_t size, cap;
  };
  detail::Arena* arena() const {
    detail::Arena* a;
    std::memcpy(&a, reinterpret_cast<const char*>(p_) - sizeof a, sizeof a);
    return a;
  }
  // Called before the elements can be changed or moved out.
  void share() {
    if (p_ && (p_->cap & kInArena)) detail::Share(arena());
  }
  // The block only; its elements are gone.
  void freeBlock() {
    if (p_->cap & kInArena) {
      detail::Arena* a = arena();
      detail::Share(a);
      detail::Release(a);
    } else {
      ::operator delete(p_);
    }
  }
  void release() {
    if (!p_) return;
    if ((p_->cap & kInArena) && !detail::Shared(arena())) {
      detail::Release(arena());  // the document's top value: nothing else holds a part of it
    } else {
      clear();
      freeBlock();
    }
    p_ = nullptr;
  }
  Header* p_ = nullptr;
};

class Value;
using Member = std::pair<Key, Value>;
using ItemList = List<Value>;
using MemberList = List<Member>;

class Value {
 public:
  using Member = json::Member;

  Value() { b_[15] = static_cast<unsigned char>(Type::Null); }
  Value(std::nullptr_t) : Value() {}
  Value(bool b) {
    b_[0] = b;
    b_[15] = static_cast<unsigned char>(Type::Bool);
  }
  template <std::integral T>
    requires(!std::same_as<T, bool>)
  Value(T n) {
    char buf[24];
    auto r = std::to_chars(buf, buf + sizeof buf, n);
    setText(Type::Number, std::string_view(buf, static_cast<size_t>(r.ptr - buf)));
  }
  Value(double d);
  Value(const char* s) { setText(Type::String, s); }
  Value(const std::string& s) { setText(Type::String, s); }
  Value(std::string_view s) { setText(Type::String, s); }

  Value(const Value& o);
  Value(Value&& o) noexcept { take(o); }
  Value& operator=(const Value& o);
  Value& operator=(Value&& o) noexcept;
  ~Value() { destroy(); }

  static Value Array() {
    Value v;
    v.b_[15] = static_cast<unsigned char>(Type::Array);
    new (v.b_) ItemList();
    return v;
  }
  static Value Object() {
    Value v;
    v.b_[15] = static_cast<unsigned char>(Type::Object);
    new (v.b_) MemberList();
    return v;
  }
  // A number from its JSON text, as the parser keeps it.
  static Value Number(std::string_view text) {
    Value v;
    v.setText(Type::Number, text);
    return v;
  }

  Type type() const { return static_cast<Type>(b_[15]); }
  bool IsNull() const { return type() == Type::Null; }
  bool IsBool() const { return type() == Type::Bool; }
  bool IsNumber() const { return type() == Type::Number; }
  bool IsString() const { return type() == Type::String; }
  bool IsArray() const { return type() == Type::Array; }
  bool IsObject() const { return type() == Type::Object; }

  bool Bool() const { return type() == Type::Bool && b_[0]; }
  // String text, or the number's JSON text; empty for other types. Lives as long as the value.
  std::string_view Text() const {
    return type() == Type::String || type() == Type::Number ? detail::TextOf(b_) : std::string_view();
  }
  // The number as an integer when its text is an integer in range (no fraction, no exponent).
  std::optional<int64_t> Int() const;
  std::optional<uint64_t> Uint() const;
  // The number as a finite double (nullopt when it overflows).
  std::optional<double> Double() const;

  // The elements of a list; empty for other types.
  const ItemList& Items() const;
  ItemList& Items();
  Value& Push(Value v);

  // The members of an object; empty for other types.
  const MemberList& Members() const;
  MemberList& Members();
  // The member with exactly this key, else the first whose key matches without regard to ASCII case.
  const Value* Find(std::string_view key) const;
  // Sets (replacing an exact match) or appends.
  Value& Set(std::string_view key, Value v);
  size_t Size() const { return IsArray() ? items().size() : IsObject() ? members().size() : 0; }

  bool operator==(const Value& o) const;

 private:
  friend class detail::Parser;
  void setText(Type t, std::string_view s) {
    b_[15] = static_cast<unsigned char>(t);
    detail::SetText(b_, s);
  }
  ItemList& items() { return *std::launder(reinterpret_cast<ItemList*>(b_)); }
  const ItemList& items() const { return *std::launder(reinterpret_cast<const ItemList*>(b_)); }
  MemberList& members() { return *std::launder(reinterpret_cast<MemberList*>(b_)); }
  const MemberList& members() const { return *std::launder(reinterpret_cast<const MemberList*>(b_)); }
  void destroy() noexcept {
    switch (type()) {
      case Type::String:
      case Type::Number: detail::FreeText(b_); break;
      case Type::Array: items().~ItemList(); break;
      case Type::Object: members().~MemberList(); break;
      default: break;
    }
    b_[15] = static_cast<unsigned char>(Type::Null);
  }
  // Moves o's contents here (this holds nothing) and leaves o null.
  void take(Value& o) noexcept {
    switch (o.type()) {
      case Type::Array:
        new (b_) ItemList(std::move(o.items()));
        o.items().~ItemList();
        break;
      case Type::Object:
        new (b_) MemberList(std::move(o.members()));
        o.members().~MemberList();
        break;
      default: std::memcpy(b_, o.b_, 15); break;
    }
    b_[15] = o.b_[15];
    o.b_[15] = static_cast<unsigned char>(Type::Null);
  }

  // Bytes 0..14: the text of a string or number, the bool in byte 0, or the ItemList / MemberList;
  // byte 15: the Type.
  alignas(8) unsigned char b_[16] = {};
};

static_assert(sizeof(Value) == 16);
static_assert(sizeof(Key) == 16);

// Parse one JSON document (surrounding white space allowed). Errors read like "invalid character 'x' at
// offset 12".
Result<Value> Parse(std::string_view text);

// Bounds for text from a caller that is not trusted.
struct ParseOptions {
  // The most memory the document may take, in bytes: every value's record plus the text of its
  // strings, numbers and keys. Zero: no bound.
  size_t MaxBytes = 0;
};

// "JSON document too large": the document would take more than ParseOptions::MaxBytes. Test with
// internal::Is.
extern const Error ErrTooLarge;

// Parse with bounds; reading stops at the first value past the budget.
Result<Value> Parse(std::string_view text, const ParseOptions& opts);

// Compact text when indent is 0; otherwise one member per line, indented by indent spaces per level.
std::string Write(const Value& v, int indent = 0);

// A JSON string literal for s (invalid UTF-8 becomes U+FFFD).
std::string QuoteString(std::string_view s);

}  // namespace internal::json
