#pragma once
// The unlock board's pictures: fetched from the account service and kept on disk in the data folder's
// "unlock-icons" for 7 days. An outdated copy is preferred to an error.
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>
#include <string_view>

#include "host/headers.h"  // headerValue, for the content type of an iconReply
#include "internal/error.h"

namespace host {

// One answer of the account service to a picture request.
struct iconReply {
  int64_t status = 0;
  std::string contentType;  // "" when the answer had none
  std::string body;
};
// GETs a path of the account service; an error is a transport failure.
using IconGet = std::function<internal::Result<iconReply>(const std::string& path)>;

inline constexpr size_t iconMaxBytes = 512 * 1024;
inline constexpr std::chrono::seconds iconFresh{7 * 24 * 3600};

// A path under "/v1/unlock-data/" without "..", "%", blanks, control bytes or DEL, so no decoding on
// the way changes what it names.
bool safeIconPath(std::string_view path);
// The cache file's name of a path: the first 12 bytes of its SHA-256 digest in hex, then ".png".
std::string iconFileName(std::string_view path);
// The 32-byte SHA-256 digest.
std::string sha256(std::string_view bytes);

// The picture at path: a fresh cached copy, else downloaded with get (status 200, an "image/" type, 1
// byte to 512 KiB) and cached, else the cached copy whatever its age, else the download's error.
internal::Result<std::string> unlockIconCached(const std::string& dataDir, const std::string& path,
                                               const IconGet& get);

}  // namespace host
