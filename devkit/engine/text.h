#pragma once
// Texts handed out by the engine: allocated here, released only through vorn_FreeCString, and
// counted so tests can see every one come back exactly once.
#include <cstdint>
#include <string_view>

namespace devkit::engine {

// A NUL-terminated copy owned by the engine until released.
char* Out(std::string_view s);
// Releases a text from Out; anything else is counted as foreign and left alone.
void Release(char* p);

struct TextCounts {
  int64_t outstanding = 0;  // handed out, not yet released
  int64_t released = 0;
  int64_t foreign = 0;      // release calls for pointers this engine never handed out (or already freed)
};
TextCounts Counts();

}  // namespace devkit::engine
