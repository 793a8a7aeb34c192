#include "host/sysproxy.h"

#include <filesystem>
#include <fstream>
#include <limits>
#include <optional>
#include <sstream>

#include "host/atomicfile.h"
#include "host/jsonread.h"
#include "host/platform.h"
#include "internal/format.h"
#include "internal/json.h"

namespace host {

namespace fs = std::filesystem;
using internal::Fail;
using internal::Result;
using internal::json::Value;

std::string encodeSavedProxy(const SavedProxy& saved) {
  Value obj = Value::Object();
  obj.Set("port", saved.Port);
  obj.Set("enable", saved.User.Enable);
  if (!saved.User.Server.empty()) obj.Set("server", saved.User.Server);
  if (!saved.User.Override.empty()) obj.Set("override", saved.User.Override);
  if (!saved.User.AutoConfigURL.empty()) obj.Set("autoConfigURL", saved.User.AutoConfigURL);
  if (saved.Writing) obj.Set("writing", true);
  return internal::json::Write(obj);
}

Result<SavedProxy> decodeSavedProxy(std::string_view text) {
  auto doc = internal::json::Parse(text);
  if (!doc) return Fail(internal::Errorf("%s: %w", kSysProxyFile, doc.error()));
  if (!doc->IsObject())
    return Fail(internal::Errorf("%s: want an object, got %s", kSysProxyFile, internal::json::TypeName(doc->type())));
  SavedProxy saved;
  FieldReader r(*doc);
  r.integer("port", saved.Port);
  int64_t enable = 0;
  r.integer("enable", enable);
  if (enable < 0 || enable > std::numeric_limits<uint32_t>::max())
    r.fail(internal::Errorf("\"enable\": %d is not an unsigned 32-bit value", enable));
  saved.User.Enable = static_cast<uint32_t>(enable);
  r.text("server", saved.User.Server);
  r.text("override", saved.User.Override);
  r.text("autoConfigURL", saved.User.AutoConfigURL);
  r.flag("writing", saved.Writing);
  if (r.error()) return Fail(internal::Errorf("%s: %w", kSysProxyFile, *r.error()));
  return saved;
}

std::string ourServer(int port) { return "127.0.0.1:" + std::to_string(port); }

namespace {

std::string_view trimSpace(std::string_view s) {
  constexpr std::string_view space = " \t\r\n\v\f";
  size_t b = s.find_first_not_of(space);
  if (b == std::string_view::npos) return {};
  size_t e = s.find_last_not_of(space);
  return s.substr(b, e - b + 1);
}

// The file's text; nullopt when it does not exist; an error when it exists but cannot be read.
Result<std::optional<std::string>> readIfExists(const std::string& path) {
  fs::path p = fsPath(path);
  std::error_code ec;
  auto st = fs::status(p, ec);
  if (st.type() == fs::file_type::not_found) return std::optional<std::string>();
  if (ec) return Fail(internal::Errorf("read %s: %s", path, ec.message()));
  std::ifstream in(p, std::ios::binary);
  if (!in) return Fail(internal::Errorf("read %s: cannot open", path));
  std::ostringstream text;
  if (in.peek() != std::ifstream::traits_type::eof()) text << in.rdbuf();
  if (in.bad()) return Fail(internal::Errorf("read %s: I/O error", path));
  return std::optional<std::string>(text.str());
}

}  // namespace

SystemProxy::SystemProxy(std::string dataDir, std::shared_ptr<ProxySettings> settings)
    : dataDir_(std::move(dataDir)), settings_(std::move(settings)) {}

std::string SystemProxy::filePath() const { return pathText(fsPath(dataDir_) / fsPath(kSysProxyFile)); }

void SystemProxy::removeFile() {
  std::error_code ec;
  fs::remove(fsPath(filePath()), ec);
}

Result<> SystemProxy::setSystemProxy(int port) {
  if (port <= 0 || port > 65535) return Fail(internal::Errorf("bad proxy port %d", port));
  std::lock_guard lock(mu_);
  auto current = settings_->read();
  if (!current) return Fail(current.error());

  const std::string path = filePath();
  std::optional<SavedProxy> saved;  // the file's record once this port is in it
  int previousPort = 0;
  auto text = readIfExists(path);
  if (text && !*text) {
    saved = SavedProxy{0, *current};  // the first time: the user's own values, kept until given back
  } else if (text) {
    if (auto decoded = decodeSavedProxy(**text)) saved = *decoded;
    // A damaged file holds nothing to keep; the restore removes it.
  }
  if (saved) {
    previousPort = saved->Port;
    saved->Port = port;
    // The file names the port and the write under way before the settings change: the settings are
    // several values written one by one, and a kill between two must still be recognised as ours.
    saved->Writing = true;
    if (auto w = writeFileAtomic(path, encodeSavedProxy(*saved), 0600); !w) return Fail(w.error());
  }

  auto set = settings_->setOurs(port);
  if (set) {
    if (saved) {
      saved->Writing = false;
      (void)writeFileAtomic(path, encodeSavedProxy(*saved), 0600);  // if this fails, the mark only stays
    }
    return {};
  }
  if (!saved) return Fail(set.error());

  // Some of the program's values may be in place: the user's go back.
  if (settings_->put(saved->User)) {
    removeFile();
    return Fail(set.error());
  }
  // The file stays, still marked, for a later restore; with the port the settings name, when it is
  // the one before.
  if (auto now = settings_->read(); now && previousPort > 0 && trimSpace(now->Server) == ourServer(previousPort)) {
    saved->Port = previousPort;
    (void)writeFileAtomic(path, encodeSavedProxy(*saved), 0600);
  }
  return Fail(set.error());
}

void SystemProxy::restoreSystemProxy(const std::function<bool()>& keep) {
  std::lock_guard lock(mu_);
  if (keep && keep()) return;
  const std::string path = filePath();
  auto text = readIfExists(path);
  if (!text || !*text) return;
  auto saved = decodeSavedProxy(**text);
  if (!saved) {
    removeFile();
    return;
  }
  auto now = settings_->read();
  if (!now) return;  // try again next time rather than lose the user's values
  if (saved->Port <= 0 || (!saved->Writing && trimSpace(now->Server) != ourServer(saved->Port))) {
    // Changed since by the user or another program: theirs now.
    removeFile();
    return;
  }
  if (!saved->Writing) {
    // Putting back is several writes too: a kill among them must leave a file that still says so.
    saved->Writing = true;
    (void)writeFileAtomic(path, encodeSavedProxy(*saved), 0600);
  }
  if (settings_->put(saved->User)) removeFile();
}

}  // namespace host
