// The unlock board's picture cache. Every write goes to a temporary name of its own and is renamed
// into place, so two downloads of one path never write through each other's file.
#include "host/unlockicon.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "host/atomicfile.h"
#include "internal/format.h"
#include "internal/sha256.h"

namespace host {

using internal::Fail;
using internal::Result;
using internal::Sprintf;

namespace {

constexpr std::string_view iconPrefix = "/v1/unlock-data/";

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
  internal::Digest256 d = internal::Sha256(bytes);
  return std::string(reinterpret_cast<const char*>(d.data()), d.size());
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
