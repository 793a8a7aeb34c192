// Self-updater on Linux: libcurl, libcrypto and libarchive, each opened on first use.
#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <vector>

#include "host/curl_linux.h"
#include "host/platform.h"
#include "host/update.h"
#include "internal/ascii.h"
#include "internal/base64.h"
#include "internal/format.h"

namespace host {

using internal::Errorf;
using internal::Fail;
using internal::Result;

namespace {

// A library's functions, bound on first use and kept: bindAll(lib, api) binds them all, or fails with
// the first that is missing; the failure is kept as well, behind what.
template <typename Api, typename F>
Result<const Api*> bindOnce(const char* soname, const char* what, F bindAll) {
  static LazyLibrary lib(soname);
  static const Result<Api> api = [&]() -> Result<Api> {
    Api a;
    if (auto r = bindAll(lib, a); !r) return Fail(Errorf("%s: %w", what, r.error()));
    return a;
  }();
  if (!api) return Fail(api.error());
  return &*api;
}

Result<> allBound(std::initializer_list<Result<>> bound) {
  for (const auto& b : bound)
    if (!b) return Fail(b.error());
  return {};
}

// ---- libcurl ----

struct Transfer {
  const UpdateClient* client;
  const BodySink* sink;
  const ByteProgress* progress;
  std::chrono::steady_clock::time_point started;
  HttpReply reply;
  bool headersSeen = false;
  int64_t received = 0;
  std::optional<internal::Error> stop;  // why the transfer was stopped
};

size_t onHeader(char* data, size_t size, size_t n, void* user) {
  auto* t = static_cast<Transfer*>(user);
  std::string_view line(data, size * n);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  if (line.starts_with("HTTP/")) {
    // A new status line (after a 100 Continue or a redirect): "HTTP/1.1 404 Not Found".
    auto sp = line.find(' ');
    t->reply.statusLine = sp == std::string_view::npos ? std::string() : std::string(line.substr(sp + 1));
    t->headersSeen = false;
    t->reply.length = -1;
  } else if (line.empty()) {
    t->headersSeen = true;
  } else if (auto colon = line.find(':'); colon != std::string_view::npos &&
             internal::AsciiLower(line.substr(0, colon)) == "content-length") {
    std::string value(line.substr(colon + 1));
    char* end = nullptr;
    long long v = std::strtoll(value.c_str(), &end, 10);
    if (end != value.c_str() && v >= 0) t->reply.length = v;
  }
  return size * n;
}

size_t onBody(char* data, size_t size, size_t n, void* user) {
  auto* t = static_cast<Transfer*>(user);
  t->headersSeen = true;
  if (t->reply.status == 0) t->reply.status = std::atoi(t->reply.statusLine.c_str());
  if (t->reply.status != 200) return size * n;  // the error page is not the caller's
  if (*t->sink) {
    if (auto r = (*t->sink)(std::string_view(data, size * n)); !r) {
      t->stop = r.error();
      return CURL_WRITEFUNC_ERROR;
    }
  }
  t->received += static_cast<int64_t>(size * n);
  if (*t->progress) (*t->progress)(t->received, t->reply.length);
  return size * n;
}

int onProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto* t = static_cast<Transfer*>(user);
  auto now = std::chrono::steady_clock::now();
  if (t->client->cancel && t->client->cancel->load()) {
    t->stop = internal::Error("cancelled");
    return 1;
  }
  if (now >= t->client->deadline) {
    t->stop = internal::Error("update time limit reached");
    return 1;
  }
  // libcurl has no limit for the response headers alone.
  if (!t->headersSeen && now - t->started > t->client->headerTimeout) {
    t->stop = internal::Error("timeout awaiting response headers");
    return 1;
  }
  return 0;
}

}  // namespace

Result<HttpReply> httpFetch(const UpdateClient& client, const std::string& address, const BodySink& sink,
                            const ByteProgress& progress) {
  auto api = curlApi();
  if (!api) return Fail(Errorf("update client: %w", api.error()));
  const CurlApi& c = **api;
  CURL* h = c.init();
  if (!h) return Fail("update client: curl_easy_init failed");
  Transfer t{&client, &sink, &progress, std::chrono::steady_clock::now(), {}, false, 0, std::nullopt};
  c.setopt(h, CURLOPT_URL, address.c_str());
  c.setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
  c.setopt(h, CURLOPT_MAXREDIRS, 10L);
  c.setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
  c.setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  c.setopt(h, CURLOPT_NOSIGNAL, 1L);
  c.setopt(h, CURLOPT_HEADERFUNCTION, onHeader);
  c.setopt(h, CURLOPT_HEADERDATA, &t);
  c.setopt(h, CURLOPT_WRITEFUNCTION, onBody);
  c.setopt(h, CURLOPT_WRITEDATA, &t);
  c.setopt(h, CURLOPT_NOPROGRESS, 0L);
  c.setopt(h, CURLOPT_XFERINFOFUNCTION, onProgress);
  c.setopt(h, CURLOPT_XFERINFODATA, &t);
  // libcurl takes http_proxy, https_proxy, all_proxy and no_proxy from the environment itself.
  CURLcode rc = c.perform(h);
  long status = 0;
  c.getinfo(h, CURLINFO_RESPONSE_CODE, &status);
  c.cleanup(h);
  if (t.stop) return Fail(*t.stop);
  if (rc != CURLE_OK) return Fail(Errorf("GET %s: %s", address, c.strerror(rc)));
  t.reply.status = static_cast<int>(status);
  if (t.reply.statusLine.empty()) t.reply.statusLine = std::to_string(status);
  return t.reply;
}

// ---- libcrypto ----

namespace {

struct CryptoApi {
  decltype(EVP_PKEY_new_raw_public_key)* newRawPublic = nullptr;
  decltype(EVP_PKEY_free)* pkeyFree = nullptr;
  decltype(EVP_MD_CTX_new)* ctxNew = nullptr;
  decltype(EVP_MD_CTX_free)* ctxFree = nullptr;
  decltype(EVP_DigestVerifyInit)* verifyInit = nullptr;
  decltype(EVP_DigestVerify)* verify = nullptr;
  decltype(EVP_DigestInit_ex)* digestInit = nullptr;
  decltype(EVP_DigestUpdate)* digestUpdate = nullptr;
  decltype(EVP_DigestFinal_ex)* digestFinal = nullptr;
  decltype(EVP_sha256)* sha256 = nullptr;
};

Result<const CryptoApi*> cryptoApi() {
  return bindOnce<CryptoApi>("libcrypto.so.3", "update signature", [](LazyLibrary& lib, CryptoApi& a) {
    return allBound({lib.bind(a.newRawPublic, "EVP_PKEY_new_raw_public_key"), lib.bind(a.pkeyFree, "EVP_PKEY_free"),
                     lib.bind(a.ctxNew, "EVP_MD_CTX_new"), lib.bind(a.ctxFree, "EVP_MD_CTX_free"),
                     lib.bind(a.verifyInit, "EVP_DigestVerifyInit"), lib.bind(a.verify, "EVP_DigestVerify"),
                     lib.bind(a.digestInit, "EVP_DigestInit_ex"), lib.bind(a.digestUpdate, "EVP_DigestUpdate"),
                     lib.bind(a.digestFinal, "EVP_DigestFinal_ex"), lib.bind(a.sha256, "EVP_sha256")});
  });
}

}  // namespace

Result<std::string> sha256File(const std::string& path) {
  auto api = cryptoApi();
  if (!api) return Fail(api.error());
  const CryptoApi& c = **api;
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return Fail(Errorf("open %s: %s", path, std::strerror(errno)));
  EVP_MD_CTX* ctx = c.ctxNew();
  std::string digest(32, '\0');
  bool ok = ctx && c.digestInit(ctx, c.sha256(), nullptr) == 1;
  std::vector<char> buf(1 << 16);
  while (ok) {
    ssize_t n = ::read(fd, buf.data(), buf.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      ok = false;
      break;
    }
    if (n == 0) break;
    ok = c.digestUpdate(ctx, buf.data(), static_cast<size_t>(n)) == 1;
  }
  unsigned len = 0;
  ok = ok && c.digestFinal(ctx, reinterpret_cast<unsigned char*>(digest.data()), &len) == 1 && len == 32;
  if (ctx) c.ctxFree(ctx);
  ::close(fd);
  if (!ok) return Fail(Errorf("digest of %s failed", path));
  return digest;
}

Result<> verifyDigest(std::string_view publicKey, std::string_view digest, std::string_view signature) {
  auto key = internal::Base64Decode(publicKey);
  if (!key || key->size() != 32) return Fail("update public key is not an Ed25519 key");
  auto sig = internal::Base64Decode(signature);
  if (!sig || sig->size() != 64) return Fail("update signature is malformed");
  auto api = cryptoApi();
  if (!api) return Fail(api.error());
  const CryptoApi& c = **api;
  EVP_PKEY* pkey = c.newRawPublic(EVP_PKEY_ED25519, nullptr, reinterpret_cast<const unsigned char*>(key->data()),
                                  key->size());
  if (!pkey) return Fail("update public key is not an Ed25519 key");
  EVP_MD_CTX* ctx = c.ctxNew();
  int ok = ctx && c.verifyInit(ctx, nullptr, nullptr, nullptr, pkey) == 1
               ? c.verify(ctx, reinterpret_cast<const unsigned char*>(sig->data()), sig->size(),
                          reinterpret_cast<const unsigned char*>(digest.data()), digest.size())
               : -1;
  if (ctx) c.ctxFree(ctx);
  c.pkeyFree(pkey);
  if (ok != 1) return Fail("update signature does not match");
  return {};
}

// ---- libarchive ----

namespace {

struct ArchiveApi {
  decltype(archive_read_new)* readNew = nullptr;
  decltype(archive_read_support_filter_gzip)* gzip = nullptr;
  decltype(archive_read_support_format_tar)* tar = nullptr;
  decltype(archive_read_open_filename)* open = nullptr;
  decltype(archive_read_next_header)* next = nullptr;
  decltype(archive_read_data)* data = nullptr;
  decltype(archive_read_free)* free = nullptr;
  decltype(archive_error_string)* error = nullptr;
  decltype(archive_entry_pathname)* path = nullptr;
  decltype(archive_entry_filetype)* type = nullptr;
  decltype(archive_entry_perm)* perm = nullptr;
  decltype(archive_entry_symlink)* symlink = nullptr;
  decltype(archive_entry_hardlink)* hardlink = nullptr;
};

Result<const ArchiveApi*> archiveApi() {
  return bindOnce<ArchiveApi>("libarchive.so.13", "update archive", [](LazyLibrary& lib, ArchiveApi& a) {
    return allBound({lib.bind(a.readNew, "archive_read_new"), lib.bind(a.gzip, "archive_read_support_filter_gzip"),
                     lib.bind(a.tar, "archive_read_support_format_tar"),
                     lib.bind(a.open, "archive_read_open_filename"), lib.bind(a.next, "archive_read_next_header"),
                     lib.bind(a.data, "archive_read_data"), lib.bind(a.free, "archive_read_free"),
                     lib.bind(a.error, "archive_error_string"), lib.bind(a.path, "archive_entry_pathname"),
                     lib.bind(a.type, "archive_entry_filetype"), lib.bind(a.perm, "archive_entry_perm"),
                     lib.bind(a.symlink, "archive_entry_symlink"), lib.bind(a.hardlink, "archive_entry_hardlink")});
  });
}

std::vector<std::string> splitPath(std::string_view p) {
  std::vector<std::string> out;
  size_t i = 0;
  while (i <= p.size()) {
    auto j = p.find('/', i);
    if (j == std::string_view::npos) j = p.size();
    out.emplace_back(p.substr(i, j - i));
    i = j + 1;
  }
  return out;
}

std::string joinPath(const std::vector<std::string>& parts) {
  std::string s;
  for (const auto& p : parts) s += (s.empty() ? "" : "/") + p;
  return s;
}

// The entry's path as components; empty when it is absolute, holds "..", or is ".".
std::optional<std::vector<std::string>> entryPath(std::string_view p) {
  if (p.empty() || p.front() == '/') return std::nullopt;
  while (p.size() > 1 && p.back() == '/') p.remove_suffix(1);
  std::vector<std::string> out;
  for (auto& part : splitPath(p)) {
    if (part == "..") return std::nullopt;
    if (part.empty() || part == ".") continue;
    out.push_back(part);
  }
  if (out.empty()) return std::nullopt;
  return out;
}

using LinkMap = std::map<std::string, std::pair<std::vector<std::string>, std::string>>;  // path → (parts, target)

// Where a link target, taken from the folder at, ends up through the links made so far; nothing when
// it leaves the tree (or loops).
std::optional<std::vector<std::string>> resolveLink(std::vector<std::string> at, const std::string& target,
                                                    const LinkMap& links, int depth = 0) {
  if (depth > 40 || target.empty() || target.front() == '/') return std::nullopt;
  for (const auto& part : splitPath(target)) {
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      if (at.empty()) return std::nullopt;
      at.pop_back();
      continue;
    }
    at.push_back(part);
    auto it = links.find(joinPath(at));
    if (it == links.end()) continue;
    std::vector<std::string> dir = it->second.first;
    dir.pop_back();
    auto r = resolveLink(std::move(dir), it->second.second, links, depth + 1);
    if (!r) return std::nullopt;
    at = std::move(*r);
  }
  return at;
}

// The links already in dest (a delta's staging folder starts as a copy of the installation).
LinkMap existingLinks(const std::string& dest) {
  LinkMap links;
  std::error_code ec;
  auto root = fsPath(dest);
  for (auto it = std::filesystem::recursive_directory_iterator(root, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    if (!it->is_symlink(ec)) continue;
    std::string rel = pathText(it->path().lexically_relative(root));
    auto target = std::filesystem::read_symlink(it->path(), ec);
    if (ec) continue;
    links[rel] = {splitPath(rel), pathText(target)};
  }
  return links;
}

// Every link in the set still stays inside: a removal may take away a link that an older chain of
// links went through.
Result<> linksInside(const LinkMap& links) {
  for (const auto& [path, link] : links) {
    std::vector<std::string> dir = link.first;
    dir.pop_back();
    if (!resolveLink(std::move(dir), link.second, links))
      return Fail(Errorf("update archive link %q points outside the app", path));
  }
  return {};
}

// Removes the entries a delta's list names from dest (dfd). A path that is not there is skipped; one
// that is reached through anything but real folders is refused, so nothing outside is touched.
Result<> removeListed(int dfd, const std::string& dest, std::string_view list) {
  while (!list.empty()) {
    auto nl = list.find('\n');
    std::string_view line = list.substr(0, nl);
    list = nl == std::string_view::npos ? std::string_view() : list.substr(nl + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty()) continue;
    auto parts = entryPath(line);
    if (!parts) return Fail(Errorf("invalid path in update archive: %q", line));
    std::string rel;
    bool present = true;
    for (size_t i = 0; i < parts->size() && present; ++i) {
      rel += (rel.empty() ? "" : "/") + (*parts)[i];
      struct stat st{};
      if (::fstatat(dfd, rel.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno != ENOENT) return Fail(Errorf("update archive: remove %s: %s", rel, std::strerror(errno)));
        present = false;
      } else if (i + 1 < parts->size() && !S_ISDIR(st.st_mode)) {
        return Fail(Errorf("invalid path in update archive: %q", line));
      }
    }
    if (!present) continue;
    // remove_all takes links away themselves, never what they point to.
    std::error_code ec;
    std::filesystem::remove_all(fsPath(dest) / fsPath(rel), ec);
    if (ec) return Fail(Errorf("update archive: remove %s: %s", rel, ec.message()));
  }
  return {};
}

}  // namespace

Result<> unpackArchive(const std::string& archivePath, const std::string& dest, bool delta) {
  auto api = archiveApi();
  if (!api) return Fail(api.error());
  const ArchiveApi& A = **api;
  struct archive* a = A.readNew();
  if (!a) return Fail("update archive: out of memory");
  struct Closer {
    const ArchiveApi& A;
    struct archive* a;
    ~Closer() { A.free(a); }
  } closer{A, a};
  A.gzip(a);
  A.tar(a);
  if (A.open(a, archivePath.c_str(), 1 << 16) != ARCHIVE_OK)
    return Fail(Errorf("update archive: %s", A.error(a) ? A.error(a) : "cannot open"));
  LinkMap links = existingLinks(dest);
  std::vector<char> buf(1 << 16);
  int dfd = ::open(dest.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd < 0) return Fail(Errorf("open %s: %s", dest, std::strerror(errno)));
  struct FdCloser {
    int fd;
    ~FdCloser() { ::close(fd); }
  } dclose{dfd};

  while (true) {
    struct archive_entry* e = nullptr;
    int r = A.next(a, &e);
    if (r == ARCHIVE_EOF) break;
    if (r != ARCHIVE_OK && r != ARCHIVE_WARN)
      return Fail(Errorf("update archive: %s", A.error(a) ? A.error(a) : "broken"));
    const char* rawName = A.path(e);
    std::string name = rawName ? rawName : "";
    auto parts = entryPath(name);
    if (!parts) return Fail(Errorf("invalid path in update archive: %q", name));
    auto type = A.type(e);
    if (A.hardlink(e) || (type != AE_IFREG && type != AE_IFDIR && type != AE_IFLNK))
      return Fail(Errorf("unsupported entry in update archive: %q", name));
    std::string rel = joinPath(*parts);
    if (delta && type == AE_IFREG && rel == kDeltaRemovals) {
      std::string list;
      for (la_ssize_t n; (n = A.data(a, buf.data(), buf.size())) != 0;) {
        if (n < 0) return Fail(Errorf("update archive: %s", A.error(a) ? A.error(a) : "broken"));
        list.append(buf.data(), static_cast<size_t>(n));
        if (list.size() > (1u << 20)) return Fail("update archive: removal list larger than 1 MiB");
      }
      if (auto r = removeListed(dfd, dest, list); !r) return Fail(r.error());
      links = existingLinks(dest);
      if (auto r = linksInside(links); !r) return Fail(r.error());
      continue;
    }

    // Every parent must be a real folder of ours, never a link: nothing is written through one.
    std::string parentRel;
    for (size_t i = 0; i + 1 < parts->size(); ++i) {
      parentRel += (parentRel.empty() ? "" : "/") + (*parts)[i];
      struct stat st{};
      if (::fstatat(dfd, parentRel.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno != ENOENT || ::mkdirat(dfd, parentRel.c_str(), 0755) != 0)
          return Fail(Errorf("update archive: create %s: %s", parentRel, std::strerror(errno)));
      } else if (!S_ISDIR(st.st_mode)) {
        return Fail(Errorf("invalid path in update archive: %q", name));
      }
    }
    struct stat existing{};
    bool exists = ::fstatat(dfd, rel.c_str(), &existing, AT_SYMLINK_NOFOLLOW) == 0;
    if (exists && S_ISLNK(existing.st_mode)) return Fail(Errorf("invalid path in update archive: %q", name));
    mode_t perm = static_cast<mode_t>(A.perm(e)) & 0777;  // no setuid, setgid or sticky bits

    if (type == AE_IFDIR) {
      if (exists && !S_ISDIR(existing.st_mode)) return Fail(Errorf("invalid path in update archive: %q", name));
      if (!exists && ::mkdirat(dfd, rel.c_str(), perm | 0700) != 0)
        return Fail(Errorf("update archive: create %s: %s", rel, std::strerror(errno)));
      continue;
    }
    if (type == AE_IFLNK) {
      std::string target = A.symlink(e) ? A.symlink(e) : "";
      auto trial = links;
      trial[rel] = {*parts, target};
      // This link and every earlier one, with the whole set: a new link may make an old chain escape.
      auto inside = [&](const std::pair<std::vector<std::string>, std::string>& link) {
        std::vector<std::string> dir = link.first;
        dir.pop_back();
        return resolveLink(std::move(dir), link.second, trial).has_value();
      };
      bool ok = inside(trial[rel]);
      for (const auto& [p, link] : trial) ok = ok && inside(link);
      if (!ok) return Fail(Errorf("update archive link %q points outside the app", name));
      if (exists && ::unlinkat(dfd, rel.c_str(), S_ISDIR(existing.st_mode) ? AT_REMOVEDIR : 0) != 0)
        return Fail(Errorf("update archive: replace %s: %s", rel, std::strerror(errno)));
      if (::symlinkat(target.c_str(), dfd, rel.c_str()) != 0)
        return Fail(Errorf("update archive: link %s: %s", rel, std::strerror(errno)));
      links = std::move(trial);
      continue;
    }
    if (exists && !S_ISREG(existing.st_mode)) return Fail(Errorf("invalid path in update archive: %q", name));
    // A temporary name and a rename: a half-written file never takes the place of a good one.
    std::string tmp = rel + ".vornapp-part";
    int fd = ::openat(dfd, tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return Fail(Errorf("update archive: create %s: %s", rel, std::strerror(errno)));
    bool ok = true;
    while (ok) {
      la_ssize_t n = A.data(a, buf.data(), buf.size());
      if (n < 0) {
        ::close(fd);
        ::unlinkat(dfd, tmp.c_str(), 0);
        return Fail(Errorf("update archive: %s", A.error(a) ? A.error(a) : "broken"));
      }
      if (n == 0) break;
      for (la_ssize_t off = 0; off < n && ok;) {
        ssize_t w = ::write(fd, buf.data() + off, static_cast<size_t>(n - off));
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) ok = false;
        else off += w;
      }
    }
    ok = ok && ::fchmod(fd, perm) == 0;
    ok = ::close(fd) == 0 && ok;
    if (!ok || ::renameat(dfd, tmp.c_str(), dfd, rel.c_str()) != 0) {
      int err = errno;
      ::unlinkat(dfd, tmp.c_str(), 0);
      return Fail(Errorf("update archive: write %s: %s", rel, std::strerror(err)));
    }
  }
  return {};
}

Result<std::string> makeUpdateTempDir() {
  const char* tmp = std::getenv("TMPDIR");
  std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/vornapp-update-XXXXXX";
  if (!::mkdtemp(pattern.data())) return Fail(Errorf("create %s: %s", pattern, std::strerror(errno)));
  return pattern;
}

SignerCheck platformSignerCheck() {
  // Installers are Windows programs; here nothing downloaded is ever trusted to run.
  return [](const std::string&) -> Result<> { return Fail("installers are not supported on this system"); };
}

Result<> openInstaller(const std::string&) { return Fail("installers are not supported on this system"); }

}  // namespace host
