// Self-updater: the parts that are the same on every system.
#include "host/update.h"

#include <cctype>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "host/appconfig.h"
#include "host/exepath.h"
#include "host/jsonread.h"
#include "host/platform.h"
#include "internal/ascii.h"
#include "internal/base64.h"
#include "internal/format.h"
#include "internal/json.h"

namespace host {

using internal::Errorf;
using internal::Fail;
using internal::Result;

namespace {

// ---- version order ----

struct SplitVersion {
  // Both are views into the text given to splitVersion, so that text must outlive the struct.
  std::string_view release, pre;
  // Tells "1.2.0-" (a pre-release part that is empty) from "1.2.0" (none at all).
  bool hasPre = false;
};

// Cuts "v1.2.0-rc.1+b7" into release "1.2.0" and pre "rc.1". The build part after "+" goes first,
// because it may contain a dash itself: "1.0.0+a-b" has no pre-release.
SplitVersion splitVersion(std::string_view v) {
  if (v.starts_with('v')) v.remove_prefix(1);
  if (auto plus = v.find('+'); plus != std::string_view::npos) v = v.substr(0, plus);
  SplitVersion s;
  auto dash = v.find('-');
  s.release = v.substr(0, dash);
  if (dash != std::string_view::npos) {
    s.pre = v.substr(dash + 1);
    s.hasPre = true;
  }
  return s;
}

// An empty field is not a number, so compareNumbers only ever sees at least one digit.
bool numeric(std::string_view f) {
  if (f.empty()) return false;
  for (char c : f)
    if (c < '0' || c > '9') return false;
  return true;
}

// Numbers of any length: leading zeros dropped, then longer is greater, then by digits.
int compareNumbers(std::string_view a, std::string_view b) {
  while (a.size() > 1 && a[0] == '0') a.remove_prefix(1);
  while (b.size() > 1 && b[0] == '0') b.remove_prefix(1);
  // Comparing lengths first avoids converting to an integer, so no number can overflow: "10" beats
  // "9" by length, and "007" equals "7" once its zeros are gone.
  if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
  return a.compare(b) < 0 ? -1 : a.compare(b) > 0 ? 1 : 0;
}

// Splits at dots. Empty text gives no fields, but "1..2" gives three, the middle one empty.
std::vector<std::string_view> fields(std::string_view s) {
  std::vector<std::string_view> out;
  if (s.empty()) return out;
  while (true) {
    auto dot = s.find('.');
    out.push_back(s.substr(0, dot));
    if (dot == std::string_view::npos) return out;
    s = s.substr(dot + 1);
  }
}

// Goes field by field until one differs. "1.2" is smaller than "1.2.0", "1.10" is greater than
// "1.9", and "rc.1" is smaller than "rc.beta", since a number ranks below text.
int compareFields(std::string_view a, std::string_view b) {
  auto fa = fields(a), fb = fields(b);
  for (size_t i = 0; i < fa.size() || i < fb.size(); ++i) {
    if (i >= fa.size()) return -1;  // a missing field is smaller than a present one
    if (i >= fb.size()) return 1;
    if (fa[i] == fb[i]) continue;
    bool na = numeric(fa[i]), nb = numeric(fb[i]);
    if (na && nb) {
      // Fields that differ as text may still be equal as numbers, such as "01" and "1"; then the
      // next field decides.
      if (int c = compareNumbers(fa[i], fb[i])) return c;
    } else if (na != nb) {
      return na ? -1 : 1;
    } else {
      return fa[i] < fb[i] ? -1 : 1;
    }
  }
  return 0;
}

// ---- addresses ----

struct Address {
  // host holds the whole authority, credentials and port included; authorityHost and updateProxy
  // take it apart.
  std::string scheme, host, path, query, fragment;
  // The flags keep an empty part apart from an absent one, so text() gives back the "?" of "a?" or
  // the "//" of an address with no host.
  bool hasAuthority = false, hasQuery = false, hasFragment = false;

  std::string text() const {
    std::string s;
    if (!scheme.empty()) s += scheme + ":";
    if (hasAuthority) s += "//" + host;
    s += path;
    if (hasQuery) s += "?" + query;
    if (hasFragment) s += "#" + fragment;
    return s;
  }
};

// Splits an address without decoding anything. Blanks and control bytes are refused, which is why
// callers trim user-supplied text first. A relative name is accepted too and ends up in path
// alone.
std::optional<Address> parseAddress(std::string_view text) {
  Address a;
  for (char c : text)
    if (static_cast<unsigned char>(c) < 0x20 || c == ' ') return std::nullopt;
  // The fragment is cut off before the query is looked for, because a "?" after "#" belongs to the
  // fragment.
  if (auto h = text.find('#'); h != std::string_view::npos) {
    a.fragment = text.substr(h + 1);
    a.hasFragment = true;
    text = text.substr(0, h);
  }
  if (auto q = text.find('?'); q != std::string_view::npos) {
    a.query = text.substr(q + 1);
    a.hasQuery = true;
    text = text.substr(0, q);
  }
  auto colon = text.find(':');
  // A colon only ends a scheme when a letter starts the text. "a/b:c" stays a path because a slash
  // comes before the colon, while "a_b:c" is refused.
  if (colon != std::string_view::npos && colon > 0 && std::isalpha(static_cast<unsigned char>(text[0]))) {
    std::string_view scheme = text.substr(0, colon);
    bool ok = true;
    for (char c : scheme)
      if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.') ok = false;
    if (ok && scheme.find('/') == std::string_view::npos) {
      a.scheme = internal::AsciiLower(scheme);
      text = text.substr(colon + 1);
    } else if (text.substr(0, colon).find('/') == std::string_view::npos) {
      return std::nullopt;  // a colon in the first path element
    }
  }
  if (text.starts_with("//")) {
    text.remove_prefix(2);
    auto slash = text.find('/');
    a.host = text.substr(0, slash);
    a.hasAuthority = true;
    text = slash == std::string_view::npos ? std::string_view() : text.substr(slash);
  }
  a.path = text;
  return a;
}

// "/a/b.msi" gives "b.msi" and "/a/" gives an empty view. The result points into path.
std::string_view lastElement(std::string_view path) {
  auto slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// The extension includes its dot and starts at the last one: "Setup.MSI" gives ".msi", and "v1.2"
// gives ".2".
std::string extensionLower(std::string_view element) {
  auto dot = element.rfind('.');
  if (dot == std::string_view::npos) return "";
  return internal::AsciiLower(element.substr(dot));
}

void replaceLast(std::string& path, std::string_view element) {
  auto slash = path.rfind('/');
  path = (slash == std::string::npos ? std::string() : path.substr(0, slash + 1)) + std::string(element);
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
  return s;
}

// Reads one downloadable file, either the manifest's top-level object or one delta. With needURL
// the address and signature must be present; the size is range-checked later, in installFile.
Result<UpdateFile> readFile(const internal::json::Value& v, bool needURL) {
  UpdateFile f;
  FieldReader r(v);
  r.text("from", f.from);
  r.text("url", f.url);
  r.integer("size", f.size);
  r.text("signature", f.signature);
  if (r.error()) return Fail(*r.error());
  if (needURL && (f.url.empty() || f.signature.empty())) return Fail("incomplete manifest");
  return f;
}

std::error_code removeAll(const std::string& path) {
  std::error_code ec;
  // The empty check matters, as an empty path must never reach a recursive delete. Errors come
  // back as a code, so the cleanup destructors that call this do not throw on them.
  if (!path.empty()) std::filesystem::remove_all(fsPath(path), ec);
  return ec;
}

}  // namespace

// True only when candidate is strictly greater, so equal versions never count as an update.
bool versionNewer(std::string_view candidate, std::string_view running) {
  SplitVersion a = splitVersion(candidate), b = splitVersion(running);
  if (int c = compareFields(a.release, b.release)) return c > 0;
  // With equal releases the one without a pre-release part is greater: "1.2.0" is newer than
  // "1.2.0-rc.1", and not the other way round.
  if (a.hasPre != b.hasPre) return !a.hasPre;
  if (!a.hasPre) return false;
  return compareFields(a.pre, b.pre) > 0;
}

// Turns a configured address into the manifest's address; "" means it cannot be used. Only http
// and https with a host are accepted.
std::string manifestURL(std::string_view address, std::string_view system, std::string_view processor) {
  auto a = parseAddress(trim(address));
  if (!a || (a->scheme != "http" && a->scheme != "https") || a->host.empty()) return "";
  std::string name = "update-" + std::string(system) + "-" + std::string(processor) + ".json";
  std::string ext = extensionLower(lastElement(a->path));
  if (ext.empty()) {
    if (a->path.ends_with('/')) a->path.pop_back();
    a->path += "/" + name;
  } else if (ext == ".msi" || ext == ".pkg" || ext == ".zip" || ext == ".dmg" || ext == ".exe") {
    // An address of an installer or archive leads to the manifest lying next to it. The query is
    // kept, the fragment dropped.
    replaceLast(a->path, name);
    a->hasFragment = false;
    a->fragment.clear();
  } else if (ext != ".json") {
    return "";
  }
  return a->text();
}

std::string beside(std::string_view manifest, std::string_view name) {
  std::string_view path = name;
  std::optional<Address> n = parseAddress(name);
  if (n) path = n->path;
  while (!path.empty() && path.back() == '/') path.remove_suffix(1);
  std::string element(lastElement(path));
  if (element.empty()) element = ".";
  auto m = parseAddress(manifest);
  if (!m) return std::string(name);
  replaceLast(m->path, element);
  m->hasFragment = false;
  m->fragment.clear();
  return m->text();
}

// Looks at the path alone, so "Setup.EXE?x=1" still counts as an installer.
bool isInstaller(std::string_view address) {
  auto a = parseAddress(trim(address));
  if (!a) return false;
  std::string ext = extensionLower(lastElement(a->path));
  return ext == ".exe" || ext == ".msi";
}

namespace {

// host[:port] of an authority, without credentials; IPv6 keeps no brackets.
std::string authorityHost(std::string_view authority) {
  // The last "@" ends the credentials, as a password may contain one.
  if (auto at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
  if (authority.starts_with('[')) {
    auto close = authority.find(']');
    // The second argument is a length: in "[::1]:80" the bracket closes at index 4, so 3
    // characters, "::1", are taken.
    return std::string(authority.substr(1, close == std::string_view::npos ? std::string_view::npos : close - 1));
  }
  return std::string(authority.substr(0, authority.find(':')));
}

// Decodes the proxy's user name and password, which need escapes for characters such as "@" or
// ":". "a%40b" gives "a@b"; an incomplete escape, as in "100%", is kept as it is.
std::string percentDecoded(std::string_view s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '%' && i + 2 < s.size() && std::isxdigit(static_cast<unsigned char>(s[i + 1])) &&
        std::isxdigit(static_cast<unsigned char>(s[i + 2]))) {
      // Both digits were checked just before, so stoi cannot throw here.
      out += static_cast<char>(std::stoi(std::string(s.substr(i + 1, 2)), nullptr, 16));
      i += 2;
    } else {
      out += s[i];
    }
  }
  return out;
}

// host must already be in lower case; the entries are lowered here. "*" counts only when it is the
// whole list.
bool bypassed(const std::string& host, std::string_view list) {
  if (trim(list) == "*") return true;
  while (!list.empty()) {
    auto cut = list.find_first_of(", \t");
    std::string_view entry = trim(list.substr(0, cut));
    // The list moves on before the entry is examined, so the continue below cannot loop forever.
    list = cut == std::string_view::npos ? std::string_view() : list.substr(cut + 1);
    while (entry.starts_with('.')) entry.remove_prefix(1);
    // authorityHost returns IPv6 addresses without brackets, so they are removed here as well.
    if (entry.starts_with('[') && entry.ends_with(']')) entry = entry.substr(1, entry.size() - 2);
    if (entry.empty()) continue;
    std::string name = internal::AsciiLower(entry);
    // A subdomain must be preceded by a dot: "example.com" covers "a.example.com" but not
    // "badexample.com".
    if (host == name || (host.size() > name.size() && host.ends_with(name) && host[host.size() - name.size() - 1] == '.'))
      return true;
  }
  return false;
}

}  // namespace

// There are three outcomes: an empty optional means a direct connection, a value means that proxy,
// and an error means a proxy is configured but cannot be used. It does not silently go direct in
// the last case.
Result<std::optional<UpdateProxy>> updateProxy(std::string_view address,
                                               const std::function<std::string(const std::string&)>& env) {
  auto a = parseAddress(trim(address));
  if (!a || !a->hasAuthority) return std::optional<UpdateProxy>();
  std::string host = internal::AsciiLower(authorityHost(a->host));
  std::string noProxy = env("no_proxy");
  if (noProxy.empty()) noProxy = env("NO_PROXY");
  if (bypassed(host, noProxy)) return std::optional<UpdateProxy>();
  // As libcurl: "HTTP_PROXY" in capitals is not read, since a CGI program gets it from a request
  // header. Windows' variables ignore letter case, so there it is the same variable anyway.
  std::string value;
  if (a->scheme == "https") {
    value = env("https_proxy");
    if (value.empty()) value = env("HTTPS_PROXY");
  } else if (a->scheme == "http") {
    value = env("http_proxy");
  }
  // The general variable is a fallback for both schemes, read only when the specific one gave
  // nothing.
  if (value.empty()) value = env("all_proxy");
  if (value.empty()) value = env("ALL_PROXY");
  std::string_view v = trim(value);
  if (v.empty()) return std::optional<UpdateProxy>();
  std::string text(v);
  // Without this, "proxy:8080" would be parsed as scheme "proxy" with path "8080".
  if (text.find("://") == std::string::npos) text = "http://" + text;
  auto p = parseAddress(text);
  if (!p || p->scheme != "http" || p->host.empty())
    return Fail(Errorf("update client: proxy %q is not an HTTP proxy", std::string(v)));
  UpdateProxy out;
  std::string_view authority = p->host;
  if (auto at = authority.rfind('@'); at != std::string_view::npos) {
    std::string_view credentials = authority.substr(0, at);
    // Split at the first colon, so a password may hold further ones. Splitting comes before
    // decoding, so an escaped colon in the user name does not divide it.
    auto colon = credentials.find(':');
    out.user = percentDecoded(credentials.substr(0, colon));
    if (colon != std::string_view::npos) out.password = percentDecoded(credentials.substr(colon + 1));
    authority.remove_prefix(at + 1);
  }
  // host:port, with the brackets of an IPv6 address kept; libcurl's default port for a proxy.
  auto close = authority.rfind(']');
  auto colon = authority.rfind(':');
  // Colons inside brackets belong to an IPv6 address: "[::1]" has no port, "[::1]:8080" has one.
  bool hasPort = colon != std::string_view::npos && (close == std::string_view::npos || colon > close);
  // Refuses an empty host, as in ":8080", and a colon with no port after it, as in "proxy:".
  if ((hasPort ? colon : authority.size()) == 0 || (hasPort && colon + 1 == authority.size()))
    return Fail(Errorf("update client: proxy %q is not an HTTP proxy", std::string(v)));
  out.server = std::string(authority) + (hasPort ? "" : ":1080");
  return std::optional<UpdateProxy>(std::move(out));
}

const internal::Error& updateNotFound() {
  // One shared instance that httpOpen wraps into its 404 error, so a caller can tell a missing
  // file from other failures.
  static const internal::Error e = internal::Error::Sentinel("not found");
  return e;
}

Result<Manifest> parseManifest(std::string_view body) {
  // Checked before parsing; check() stops at the same size while receiving, but this function can
  // also be handed text from elsewhere.
  if (body.size() > (1u << 20)) return Fail("manifest larger than 1 MiB");
  auto doc = internal::json::Parse(body);
  if (!doc) return Fail(Errorf("manifest: %w", doc.error()));
  if (!doc->IsObject()) return Fail("manifest: not a JSON object");
  Manifest m;
  FieldReader r(*doc);
  r.text("version", m.version);
  r.text("notes", m.notes);
  r.text("date", m.date);
  if (r.error()) return Fail(Errorf("manifest: %w", *r.error()));
  // The full archive's fields lie in the manifest's top-level object, beside the version. Its
  // address and signature are checked together with the version below.
  auto full = readFile(*doc, false);
  if (!full) return Fail(Errorf("manifest: %w", full.error()));
  m.full = *full;
  if (m.version.empty() || m.full.url.empty() || m.full.signature.empty()) return Fail("incomplete manifest");
  // A missing "deltas", or one that is no list, just means no deltas. An incomplete entry inside
  // the list, however, rejects the whole manifest.
  if (const auto* deltas = doc->Find("deltas"); deltas && deltas->IsArray()) {
    for (const auto& d : deltas->Items()) {
      auto f = readFile(d, true);
      if (!f) return Fail(Errorf("manifest: delta: %w", f.error()));
      m.deltas.push_back(*f);
    }
  }
  return m;
}

// Turns every status but 200 into an error, where httpFetch itself reports the status in its
// result. A 404 additionally wraps updateNotFound().
Result<> httpOpen(const UpdateClient& client, const std::string& address, const BodySink& sink,
                  const ByteProgress& progress) {
  auto r = httpFetch(client, address, sink, progress);
  if (!r) return Fail(r.error());
  if (r->status == 200) return {};
  // The parsed address is a temporary that lives until the end of this statement, by which time
  // name holds its own copy.
  std::string name(lastElement(parseAddress(address) ? parseAddress(address)->path : address));
  auto e = Errorf("下载 %s 失败：%s", name, r->statusLine);
  if (r->status == 404) return Fail(Errorf("%w: %w", updateNotFound(), e));
  return Fail(e);
}

// ---- the updater ----

#ifndef VORN_UPDATE_FEED
#define VORN_UPDATE_FEED ""
#endif
#ifndef VORN_UPDATE_PUBLIC_KEY
#define VORN_UPDATE_PUBLIC_KEY ""
#endif

UpdaterConfig defaultUpdaterConfig() {
  UpdaterConfig c;
  c.feed = VORN_UPDATE_FEED;
  c.publicKey = VORN_UPDATE_PUBLIC_KEY;
  c.runningVersion = appVersion();
  // The folder of the running program counts as the installation. swapIn replaces every entry in
  // it, so it must hold nothing but the program's own files.
  if (auto exe = executablePath()) c.installDir = pathText(fsPath(*exe).parent_path());
  return c;
}

// Checks the configuration first, then tries to create a folder beside the installation, because
// workDir needs to do just that later.
bool Updater::usable() const {
  auto key = internal::Base64Decode(config_.publicKey);
  // 32 key bytes take 44 Base64 characters, padding included: 32 / 3 rounded up is 11 groups of 4.
  if (config_.feed.empty() || config_.publicKey.size() != 44 || !key || key->size() != 32) return false;
  std::error_code ec;
  auto parent = fsPath(config_.installDir).parent_path();
  auto probe = parent / ".vornapp-update-probe";
  if (!std::filesystem::create_directory(probe, ec) || ec) return false;
  std::filesystem::remove(probe, ec);
  return true;
}

Result<std::optional<Manifest>> Updater::check(const UpdateClient& client) {
  std::string body;
  auto got = httpOpen(client, manifest_, [&](std::string_view chunk) -> Result<> {
    // Checked before appending, so an endless answer is cut off instead of filling memory.
    if (body.size() + chunk.size() > (1u << 20)) return Fail("manifest larger than 1 MiB");
    body.append(chunk);
    return {};
  });
  if (!got) return Fail(got.error());
  auto m = parseManifest(body);
  if (!m) return Fail(m.error());
  // Success with an empty optional means there is nothing newer; errors are kept for failed
  // downloads and bad manifests.
  if (!versionNewer(m->version, config_.runningVersion)) return std::optional<Manifest>();
  return std::optional<Manifest>(std::move(*m));
}

namespace {

// A fresh folder beside the installation, on its file system so entries can be renamed across.
Result<std::string> workDir(const std::string& installDir) {
  auto parent = fsPath(installDir).parent_path();
  std::error_code ec;
  for (int i = 0; i < 100; ++i) {
    auto now = std::chrono::steady_clock::now().time_since_epoch().count();
    auto p = parent / ("." + pathText(fsPath(installDir).filename()) + ".update-" + std::to_string(now % 1000000007) +
                       "-" + std::to_string(i));
    // False without an error code means the name already exists, so the next number is tried. A
    // real error, such as a missing permission, ends the loop at once.
    if (std::filesystem::create_directory(p, ec)) return pathText(p);
    if (ec) return Fail(Errorf("create the staging folder: %s", ec.message()));
  }
  return Fail("create the staging folder: no free name");
}

// Reads the version from the unpacked archive, whose bytes the signature covers.
Result<std::string> archiveVersion(const std::string& stage) {
  std::ifstream in(fsPath(stage) / "appconfig.json", std::ios::binary);
  if (!in) return Fail("update archive: appconfig.json missing");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  auto doc = internal::json::Parse(text);
  if (!doc || !doc->IsObject()) return Fail("update archive: appconfig.json is not a JSON object");
  std::string version;
  FieldReader r(*doc);
  r.text("version", version);
  if (r.error() || version.empty()) return Fail("update archive: appconfig.json has no version");
  return version;
}

// Moves the installed entries aside into old and the staged ones in; undone on a failure.
Result<> swapIn(const std::filesystem::path& install, const std::filesystem::path& stage,
                const std::filesystem::path& old) {
  namespace fs = std::filesystem;
  std::error_code ec;
  fs::create_directory(old, ec);
  if (ec) return Fail(Errorf("swap: %s", ec.message()));
  // Names are recorded only after their rename succeeded, so undo moves back just what was really
  // moved.
  std::vector<fs::path> movedAside, movedIn;
  // The new entries leave first, which frees the names the old ones return to. A separate error
  // code keeps ec intact for the message that follows.
  auto undo = [&] {
    std::error_code e;
    for (auto& n : movedIn) fs::rename(install / n, stage / n, e);
    for (auto& n : movedAside) fs::rename(old / n, install / n, e);
  };
  for (auto& e : fs::directory_iterator(install, ec)) {
    auto name = e.path().filename();
    fs::rename(e.path(), old / name, ec);
    if (ec) {
      undo();
      return Fail(Errorf("swap: move aside %s: %s", pathText(name), ec.message()));
    }
    movedAside.push_back(name);
  }
  // Catches a folder that could not be opened: the loop is then skipped, with ec still set.
  if (ec) {
    undo();
    return Fail(Errorf("swap: %s", ec.message()));
  }
  for (auto& e : fs::directory_iterator(stage, ec)) {
    auto name = e.path().filename();
    fs::rename(e.path(), install / name, ec);
    if (ec) {
      undo();
      return Fail(Errorf("swap: %s: %s", pathText(name), ec.message()));
    }
    movedIn.push_back(name);
  }
  if (ec) {
    undo();
    return Fail(Errorf("swap: %s", ec.message()));
  }
  return {};
}

}  // namespace

// The order matters: download, check size and signature, unpack, check the version, then swap. The
// installation is not touched before swapIn.
Result<> Updater::installFile(const Manifest& m, const UpdateFile& f, bool delta, const UpdateClient& client,
                              const ByteProgress& progress) {
  namespace fs = std::filesystem;
  // From 1 byte to 1 GiB; the announced size also limits the download below.
  if (f.size < 1 || f.size > (int64_t{1} << 30)) return Fail(Errorf("update archive size %d out of range", f.size));
  auto work = workDir(config_.installDir);
  if (!work) return Fail(work.error());
  // Removes the work folder on every way out. After a successful swap that includes "old", with
  // the entries of the previous version.
  struct Cleanup {
    std::string dir;
    ~Cleanup() { removeAll(dir); }
  } cleanup{*work};
  fs::path base = fsPath(*work);
  std::string archive = pathText(base / "archive.tar.gz");
  {
    std::ofstream out(fsPath(archive), std::ios::binary | std::ios::trunc);
    if (!out) return Fail(Errorf("create %s", archive));
    int64_t written = 0;
    auto got = httpOpen(client, beside(manifest_, f.url), [&](std::string_view chunk) -> Result<> {
      written += static_cast<int64_t>(chunk.size());
      // Stops as soon as one byte too many arrives, before it is written.
      if (written > f.size) return Fail("update archive larger than announced");
      out.write(chunk.data(), static_cast<std::streamsize>(chunk.size()));
      if (!out) return Fail(Errorf("write %s", archive));
      if (progress) progress(written, f.size);
      return {};
    });
    if (!got) return Fail(got.error());
    // Closing flushes the last bytes, so a full disk may show only here; the file must be complete
    // before it is hashed.
    out.close();
    if (!out) return Fail(Errorf("write %s", archive));
    if (written != f.size) return Fail(Errorf("update archive has %d bytes, not %d", written, f.size));
  }
  auto digest = sha256File(archive);
  if (!digest) return Fail(digest.error());
  if (auto v = verifyDigest(config_.publicKey, *digest, f.signature); !v) return Fail(v.error());

  fs::path stage = base / "stage";
  std::error_code ec;
  if (delta) {
    // A delta holds only part of the files, so the stage starts as a copy of the installation and
    // the archive is unpacked over it. Symbolic links are copied as links.
    fs::copy(fsPath(config_.installDir), stage, fs::copy_options::recursive | fs::copy_options::copy_symlinks, ec);
  } else {
    fs::create_directory(stage, ec);
  }
  if (ec) return Fail(Errorf("staging folder: %s", ec.message()));
  if (auto u = unpackArchive(archive, pathText(stage), delta); !u) return Fail(u.error());

  // The manifest's version is not signed; the archive's own record is.
  auto version = archiveVersion(pathText(stage));
  if (!version) return Fail(version.error());
  // The archive must be the version the manifest promised and newer than the running one, so a
  // correctly signed but older archive is refused.
  if (*version != m.version || !versionNewer(*version, config_.runningVersion))
    return Fail("更新包的版本不比当前版本新");
  // The last moment to cancel; once swapIn starts it runs to its end or is undone.
  if (client.cancel && client.cancel->load()) return Fail("cancelled");
  return swapIn(fsPath(config_.installDir), stage, base / "old");
}

// Tries at most one delta, the first made from exactly the running version, then falls back to the
// full archive.
Result<> Updater::install(const Manifest& m, const UpdateClient& client, const ByteProgress& progress) {
  for (const auto& d : m.deltas) {
    if (d.from != config_.runningVersion) continue;
    auto r = installFile(m, d, true, client, progress);
    if (r) return {};
    // After a cancel or past the deadline a full download would be pointless, so the delta's error
    // is returned.
    if (client.cancel && client.cancel->load()) return Fail(r.error());
    if (std::chrono::steady_clock::now() >= client.deadline) return Fail(r.error());
    break;
  }
  return installFile(m, m.full, false, client, progress);
}

Result<std::string> downloadInstaller(const UpdateClient& client, const std::string& address,
                                      const std::function<void(double)>& progress, const SignerCheck& signer) {
  auto a = parseAddress(trim(address));
  if (!a) return Fail(Errorf("invalid address %q", address));
  std::string name(a->path);
  // The backslash counts as a separator too, so the name cannot carry folders on Windows.
  if (auto cut = name.find_last_of("/\\"); cut != std::string::npos) name = name.substr(cut + 1);
  if (name.empty()) return Fail(Errorf("invalid address %q", address));
  auto dir = makeUpdateTempDir();
  if (!dir) return Fail(dir.error());
  std::string path = pathText(fsPath(*dir) / fsPath(name));
  bool keep = false;
  // Declared before the output stream, so on an early return the stream is closed first and the
  // folder removed after it; Windows does not normally delete open files.
  struct Cleanup {
    std::string dir;
    bool& keep;
    ~Cleanup() {
      if (!keep) removeAll(dir);
    }
  } cleanup{*dir, keep};

  std::ofstream out(fsPath(path), std::ios::binary | std::ios::trunc);
  if (!out) return Fail(Errorf("open %s", path));
  int64_t received = 0, announced = -1;
  std::string pending;
  // Writes the collected bytes in one go and reports a fraction, but only when the total length is
  // known.
  auto flush = [&]() -> Result<> {
    out.write(pending.data(), static_cast<std::streamsize>(pending.size()));
    received += static_cast<int64_t>(pending.size());
    pending.clear();
    if (!out) return Fail(Errorf("write %s", path));
    if (progress && announced > 0) progress(static_cast<double>(received) / static_cast<double>(announced));
    return {};
  };
  // 256 KiB: small network chunks are gathered to this size, which saves writes and progress
  // calls.
  constexpr size_t kChunk = 262144;
  auto r = httpFetch(
      client, address,
      [&](std::string_view chunk) -> Result<> {
        pending.append(chunk);
        if (pending.size() >= kChunk) return flush();
        return {};
      },
      [&](int64_t, int64_t total) { announced = total; });
  if (!r) return Fail(Errorf("下载安装包失败：%w", r.error()));
  if (r->status != 200) return Fail(Errorf("下载安装包失败：%s", r->statusLine));
  // The final answer's length replaces the total reported during the transfer, for the last flush
  // and the completeness check.
  announced = r->length;
  if (!pending.empty())
    if (auto f = flush(); !f) return Fail(f.error());
  out.close();
  if (!out) return Fail(Errorf("close %s", path));
  // Without a known length a cut-off file cannot be noticed here; the signer check still follows.
  if (announced > 0 && received != announced) return Fail("下载安装包失败：文件不完整");
  // With no check supplied the download is refused, not accepted unchecked.
  if (auto s = signer ? signer(path) : Result<>(Fail("no signer check")); !s)
    return Fail(Errorf("下载安装包失败：%w", s.error()));
  // From here the folder survives, and removing it is up to the caller.
  keep = true;
  return path;
}

}  // namespace host
