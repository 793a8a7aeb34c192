// The unlock board's picture cache. Every write goes to a temporary name of its own and is renamed
// into place, so two downloads of one path never write through each other's file.
#include "host/unlockicon.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "host/atomicfile.h"
#include "internal/format.h"

namespace host {

using internal::Fail;
using internal::Result;
using internal::Sprintf;

namespace {

constexpr std::string_view iconPrefix = "/v1/unlock-data/";

uint32_t rotr(uint32_t x, int n) { return (x >> n) | (x << (32 - n)); }

// The file's bytes; nothing when it cannot be read or is empty.
std::string readAll(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return {};
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return {};
  return bytes;
}

Result<std::string> stale(const std::filesystem::path& file, internal::Error err) {
  std::string bytes = readAll(file);
  if (!bytes.empty()) return bytes;
  return Fail(std::move(err));
}

}  // namespace

std::string sha256(std::string_view bytes) {
  static constexpr uint32_t k[64] = {
      0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
      0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
      0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
      0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
      0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
      0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
      0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
      0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2};
  std::array<uint32_t, 8> h = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                               0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
  std::string msg(bytes);
  uint64_t bits = uint64_t(bytes.size()) * 8;
  msg += char(0x80);
  while (msg.size() % 64 != 56) msg += char(0);
  for (int i = 7; i >= 0; i--) msg += char(bits >> (8 * i));
  for (size_t block = 0; block < msg.size(); block += 64) {
    uint32_t w[64];
    for (int i = 0; i < 16; i++) {
      const auto* p = reinterpret_cast<const unsigned char*>(msg.data() + block + 4 * size_t(i));
      w[i] = uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
    }
    for (int i = 16; i < 64; i++) {
      uint32_t s0 = rotr(w[i - 15], 7) ^ rotr(w[i - 15], 18) ^ (w[i - 15] >> 3);
      uint32_t s1 = rotr(w[i - 2], 17) ^ rotr(w[i - 2], 19) ^ (w[i - 2] >> 10);
      w[i] = w[i - 16] + s0 + w[i - 7] + s1;
    }
    auto v = h;
    for (int i = 0; i < 64; i++) {
      uint32_t s1 = rotr(v[4], 6) ^ rotr(v[4], 11) ^ rotr(v[4], 25);
      uint32_t ch = (v[4] & v[5]) ^ (~v[4] & v[6]);
      uint32_t t1 = v[7] + s1 + ch + k[i] + w[i];
      uint32_t s0 = rotr(v[0], 2) ^ rotr(v[0], 13) ^ rotr(v[0], 22);
      uint32_t maj = (v[0] & v[1]) ^ (v[0] & v[2]) ^ (v[1] & v[2]);
      uint32_t t2 = s0 + maj;
      v = {t1 + t2, v[0], v[1], v[2], v[3] + t1, v[4], v[5], v[6]};
    }
    for (int i = 0; i < 8; i++) h[size_t(i)] += v[size_t(i)];
  }
  std::string out;
  for (uint32_t x : h)
    for (int i = 3; i >= 0; i--) out += char(x >> (8 * i));
  return out;
}

std::string headerValue(const std::map<std::string, std::vector<std::string>>& headers, std::string_view name) {
  for (const auto& [key, values] : headers) {
    if (key.size() != name.size() || values.empty()) continue;
    bool same = true;
    for (size_t i = 0; i < key.size() && same; i++)
      same = std::tolower(static_cast<unsigned char>(key[i])) == std::tolower(static_cast<unsigned char>(name[i]));
    if (same) return values.front();
  }
  return "";
}

bool safeIconPath(std::string_view path) {
  if (!path.starts_with(iconPrefix) || path.find("..") != std::string_view::npos) return false;
  for (unsigned char c : path)
    if (c < 0x21 || c == 0x7F || c == '%' || c == '\\') return false;
  return true;
}

std::string iconFileName(std::string_view path) {
  std::string digest = sha256(path), name;
  for (size_t i = 0; i < 12; i++) name += Sprintf("%02x", int64_t(static_cast<unsigned char>(digest[i])));
  return name + ".png";
}

Result<std::string> unlockIconCached(const std::string& dataDir, const std::string& path, const IconGet& get) {
  namespace fs = std::filesystem;
  if (!safeIconPath(path)) return Fail("bad icon path");
  fs::path dir = fs::path(dataDir) / "unlock-icons";
  fs::path file = dir / iconFileName(path);
  std::error_code ec;
  auto written = fs::last_write_time(file, ec);
  if (!ec) {
    auto age = fs::file_time_type::clock::now() - written;
    if (age < iconFresh) {
      std::string bytes = readAll(file);
      if (!bytes.empty()) return bytes;
    }
  }
  auto reply = get(path);
  if (!reply) return stale(file, reply.error());
  if (reply->status != 200 || !reply->contentType.starts_with("image/"))
    return stale(file, internal::Errorf("icon: HTTP %d %s", reply->status, reply->contentType));
  if (reply->body.empty() || reply->body.size() > iconMaxBytes)
    return stale(file, internal::Errorf("icon: read %d bytes: <nil>", int64_t(std::min(reply->body.size(), iconMaxBytes + 1))));
  // A failure to keep the copy costs only the next download.
  if (fs::create_directories(dir, ec)) fs::permissions(dir, fs::perms(0755), ec);
  if (fs::is_directory(dir, ec)) (void)writeFileAtomic(file.string(), reply->body, 0644);
  return std::move(reply->body);
}

}  // namespace host
