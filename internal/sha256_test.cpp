/*
 * Compares digests from Sha256 with known ones as text: hex turns the 32 bytes into 64 lower-case
 * digits, so a failure prints readable values. One test runs a table of inputs, the other a single
 * string holding all 256 byte values.
 */
#include "internal/sha256.h"

#include <gtest/gtest.h>

#include <string>

namespace internal {
namespace {

std::string hex(const Digest256& d) {
  static const char digits[] = "0123456789abcdef";
  std::string s;
  for (uint8_t b : d) {
    // The high half goes first, so 0x0a becomes "0a" with its leading zero kept.
    s += digits[b >> 4];
    s += digits[b & 15];
  }
  return s;
}

TEST(Sha256, KnownVectors) {
  // FIPS 180-4 examples, plus lengths around the padding edges (55, 56 and 64 bytes), checked against
  // sha256sum.
  struct Case {
    std::string data, digest;
  } cases[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {std::string(55, 'a'), "9f4390f8d30c2dd92ec9f095b65e2b9ae9b0a925a5258e241c9f1e910f734318"},
      {std::string(56, 'a'), "b35439a4ac6f0948b6d6f9e3c6af0f5f590ce20f1bde7090ef7970686ec6738a"},
      {std::string(64, 'a'), "ffe054fe7ae0cb6dc65c3af9b61d5209f439851db43d0ba5997337df154668eb"},
      {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  for (const auto& c : cases) EXPECT_EQ(hex(Sha256(c.data)), c.digest) << c.data.size() << " bytes";
}

TEST(Sha256, HashesEveryByteValue) {
  std::string all;
  // The counter is an int because an 8-bit one would wrap from 255 to 0 and loop forever. The
  // string starts with a NUL and goes on past 0x7f, so stopping at a NUL or sign-extending a char
  // would change the digest.
  for (int i = 0; i < 256; i++) all += static_cast<char>(i);
  EXPECT_EQ(hex(Sha256(all)), "40aff2e9d2d8922e47afd4648e6967497158785fbd1da870e7110266bf944880");
}

}  // namespace
}  // namespace internal
