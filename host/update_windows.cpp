// Self-updater on Windows: the archive updater is not offered there (installers are used instead);
// the installer's signer check fails closed until the trust verification is wired in.
#include <windows.h>

#include "host/platform.h"
#include "host/update.h"

namespace host {

using internal::Fail;
using internal::Result;

Result<HttpReply> httpFetch(const UpdateClient&, const std::string&, const BodySink&, const ByteProgress&) {
  return Fail("update downloads are not supported on this system yet");
}

Result<std::string> sha256File(const std::string&) { return Fail("update signatures are not supported on this system yet"); }

Result<> verifyDigest(std::string_view, std::string_view, std::string_view) {
  return Fail("update signatures are not supported on this system yet");
}

Result<> unpackArchive(const std::string&, const std::string&, bool) {
  return Fail("update archives are not supported on this system yet");
}

Result<std::string> makeUpdateTempDir() {
  wchar_t dir[MAX_PATH + 1];
  DWORD n = GetTempPathW(MAX_PATH + 1, dir);
  if (n == 0 || n > MAX_PATH) return Fail("no temporary folder");
  std::string base = narrow(std::wstring_view(dir, n));
  for (int i = 0; i < 100; ++i) {
    std::string p = base + "vornapp-update-" + std::to_string(GetTickCount64()) + "-" + std::to_string(i);
    if (CreateDirectoryW(widen(p).c_str(), nullptr)) return p;
  }
  return Fail("create the download folder: no free name");
}

SignerCheck platformSignerCheck() {
  // Fails closed: no installer is trusted without a verified signer.
  return [](const std::string&) -> Result<> { return Fail("the installer's signer cannot be verified"); };
}

}  // namespace host
