#pragma once
// The self-updater: version order, manifest and archive addresses, the update HTTP client, the
// Ed25519 signature check, safe unpacking into a staging folder and the swap into the installation.
// libcurl, libcrypto and libarchive are opened on first use (LazyLibrary), never at start.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/error.h"

namespace host {

// Whether candidate is strictly newer than running: a leading "v" and everything from the first "+"
// are ignored; release fields compare as numbers when both are numeric, else as texts; a release
// without a pre-release part is greater than one with it.
bool versionNewer(std::string_view candidate, std::string_view running);

// The manifest address for a download address; "" when there is none.
std::string manifestURL(std::string_view address, std::string_view system, std::string_view processor);
// The file named by name's last path element, in the manifest's folder.
std::string beside(std::string_view manifest, std::string_view name);
// The address's last path element ends in ".exe" or ".msi" (any letter case).
bool isInstaller(std::string_view address);

// The identifiable error of a 404 answer.
const internal::Error& updateNotFound();

struct UpdateFile {
  std::string from;  // deltas only: the installed version it upgrades
  std::string url;
  int64_t size = 0;
  std::string signature;  // Base64 Ed25519 over the SHA-256 digest
};

struct Manifest {
  std::string version, notes, date;
  UpdateFile full;
  std::vector<UpdateFile> deltas;
};
// At most 1 MiB of JSON; a manifest without "version", "url" or "signature" is incomplete.
internal::Result<Manifest> parseManifest(std::string_view body);

// The one client of the update traffic: proxies from the environment, a limit for the response
// headers, no overall limit but the install's shared deadline, and a cancel flag.
struct UpdateClient {
  std::chrono::milliseconds headerTimeout{30000};
  std::chrono::steady_clock::time_point deadline = std::chrono::steady_clock::time_point::max();
  const std::atomic<bool>* cancel = nullptr;
};

struct HttpReply {
  int status = 0;
  std::string statusLine;  // "404 Not Found"
  int64_t length = -1;     // the announced length; -1 when none
};
// A body chunk; a failure stops the transfer and is returned unchanged.
using BodySink = std::function<internal::Result<>(std::string_view)>;
using ByteProgress = std::function<void(int64_t done, int64_t total)>;

// One GET. The sink sees the body of a 200 answer only; a transport failure is the error.
internal::Result<HttpReply> httpFetch(const UpdateClient& client, const std::string& address, const BodySink& sink,
                                      const ByteProgress& progress = {});
// A GET that must answer 200: any other status gives "下载 %s 失败：%s", behind "not found" for 404.
internal::Result<> httpOpen(const UpdateClient& client, const std::string& address, const BodySink& sink,
                            const ByteProgress& progress = {});

// A proxy for the update client: "host:port" and its credentials.
struct UpdateProxy {
  std::string server;
  std::string user, password;
};
// The proxy the environment names for address, by libcurl's rules: "no_proxy" ("*", or host names
// that match themselves and their subdomains), then "http_proxy" or "https_proxy"/"HTTPS_PROXY" by the
// address's scheme, then "all_proxy"/"ALL_PROXY"; a proxy without a port uses 1080. Nothing for a
// direct connection; a proxy that is not HTTP is an error (the Windows client speaks only to those).
internal::Result<std::optional<UpdateProxy>> updateProxy(std::string_view address,
                                                         const std::function<std::string(const std::string&)>& env);

// The SHA-256 digest of a file (32 bytes).
internal::Result<std::string> sha256File(const std::string& path);
// Checks an Ed25519 signature (Base64) of a 32-byte digest under a public key (44 Base64 characters).
internal::Result<> verifyDigest(std::string_view publicKey, std::string_view digest, std::string_view signature);

// A delta's list of entries to remove: one path a line, relative to the installation folder. It is
// an entry of the signed archive, since the manifest is not signed; removals happen where it stands
// in the archive, so a delta puts it first when it turns a folder into a file or the other way.
inline constexpr std::string_view kDeltaRemovals = ".update-removed";

// Unpacks a gzip tar into dest (which exists). Only regular files, folders and symbolic links that
// stay inside dest, also through links made earlier; nothing is written through a link; setuid,
// setgid and sticky bits are dropped. A delta's removal list (kDeltaRemovals) is not unpacked: the
// entries it names are removed from dest under the same path rules, never through a link. On a
// refusal dest may hold part of the archive: callers unpack into a staging folder.
internal::Result<> unpackArchive(const std::string& archive, const std::string& dest, bool delta = false);

struct UpdaterConfig {
  std::string feed;       // decides only whether the updater counts as configured
  std::string publicKey;  // Ed25519, 44 Base64 characters
  std::string installDir;
  std::string runningVersion;
};

// The build's feed and key (VORN_UPDATE_FEED, VORN_UPDATE_PUBLIC_KEY), the program's own folder and
// its version.
UpdaterConfig defaultUpdaterConfig();

// The framework's self-updater over a manifest source.
class Updater {
 public:
  explicit Updater(UpdaterConfig config) : config_(std::move(config)) {}
  // Feed and key configured, and a folder can be made beside the installation.
  bool usable() const;
  void setSource(std::string manifest) { manifest_ = std::move(manifest); }
  // The manifest, when its version is strictly newer than the running one.
  internal::Result<std::optional<Manifest>> check(const UpdateClient& client);
  // The delta for the running version when offered (the full archive when it fails for any reason
  // but cancellation), checked, staged and swapped in. The archive's "appconfig.json" must name the
  // manifest's version, which must be newer than the running one.
  internal::Result<> install(const Manifest& manifest, const UpdateClient& client, const ByteProgress& progress);

 private:
  internal::Result<> installFile(const Manifest& m, const UpdateFile& f, bool delta, const UpdateClient& client,
                                 const ByteProgress& progress);
  UpdaterConfig config_;
  std::string manifest_;
};

// The file name the installer check downloads into; a fresh "vornapp-update-XXXXXX" folder under the
// system's temporary folder.
internal::Result<std::string> makeUpdateTempDir();

// Whether a downloaded installer is signed by the running program's signer ("" when it is).
using SignerCheck = std::function<internal::Result<>(const std::string& path)>;
SignerCheck platformSignerCheck();

// Opens a downloaded installer through the shell's "open", in its own folder, with no arguments.
internal::Result<> openInstaller(const std::string& path);

// Downloads an installer in 256 KiB chunks, checks its signer; the file's path. On any failure the
// file and its folder are removed.
internal::Result<std::string> downloadInstaller(const UpdateClient& client, const std::string& address,
                                                const std::function<void(double)>& progress,
                                                const SignerCheck& signer);

}  // namespace host
