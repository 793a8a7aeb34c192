/*
 * Keeps the start at sign-in as one desktop entry file whose path comes from the environment.
 * Switching on builds the text with desktopEntry and execArg and hands it to writeFileAtomic;
 * switching off unlinks the file. Asking reads the file back line by line, since a desktop may
 * leave the entry in place and only mark it as disabled.
 */
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "host/appconfig.h"
#include "host/atomicfile.h"
#include "host/autostart.h"
#include "internal/format.h"

namespace host {

using internal::Fail;
using internal::Result;
using internal::Sprintf;

Result<std::string> ownExecutable() {
  std::error_code ec;
  auto p = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return Fail(Sprintf("find own executable: %s", ec.message()));
  return p.string();
}

Result<std::string> autostartPath(const Env& env) {
  auto config = roamingDir(env);
  if (!config) return Fail(config.error());
  return Sprintf("%s/autostart/%s.desktop", *config, kAutostartName);
}

// For the argument a"b% the first pass gives "a\"b%%" and the second doubles the backslash:
// "a\\"b%%". A reader undoes the layers in reverse, so the two passes cannot be swapped.
std::string execArg(std::string_view arg) {
  // Quoting first (with "%" doubled for the field codes), then the string-value escapes on top.
  std::string quoted = "\"";
  for (char c : arg) {
    if (c == '%') {
      quoted += "%%";
      continue;
    }
    // Inside double quotes these four characters need a backslash of their own.
    if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
    quoted += c;
  }
  quoted += '"';
  std::string out;
  for (char c : quoted) {
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\t': out += "\\t"; break;
      case '\r': out += "\\r"; break;
      default: out += c;
    }
  }
  return out;
}

std::string desktopEntry(const std::string& executable) {
  return Sprintf("[Desktop Entry]\nType=Application\nName=%s\nExec=%s %s\n", appConfig().ProductName,
                 execArg(executable), kAutostartArg);
}

namespace {

Env envOf(const AutostartOptions& options) { return options.env ? options.env : systemEnv(); }

}  // namespace

Result<> setOpenAtLogin(bool on, const AutostartOptions& options) {
  auto path = autostartPath(envOf(options));
  if (!path) return Fail(path.error());
  if (!on) {
    // ENOENT counts as success: the entry is already gone.
    if (::unlink(path->c_str()) != 0 && errno != ENOENT)
      return Fail(Sprintf("remove %s: %s", *path, std::strerror(errno)));
    return {};
  }
  std::string exe = options.executable;
  if (exe.empty()) {
    auto own = ownExecutable();
    if (!own) return Fail(own.error());
    exe = *own;
  }
  // A desktop file holds no other control characters, even escaped.
  for (unsigned char c : exe)
    if ((c < 0x20 && c != '\n' && c != '\t' && c != '\r') || c == 0x7f)
      return Fail(Sprintf("%q cannot be started from a desktop entry", exe));
  // The path always holds a slash, because autostartPath puts "/autostart/" into it.
  std::string dir = path->substr(0, path->rfind('/'));
  if (auto made = makeDirs(dir, 0700); !made) return Fail(made.error());
  return writeFileAtomic(*path, desktopEntry(exe), 0644);
}

// Only the [Desktop Entry] group counts. Enabled is the default, and one disabling line is final,
// since nothing sets the flag back to true.
Result<bool> openAtLogin(const AutostartOptions& options) {
  auto path = autostartPath(envOf(options));
  if (!path) return Fail(path.error());
  std::error_code ec;
  auto st = std::filesystem::status(*path, ec);
  // Only a missing file means "off". Other status errors fall through to the open below, which
  // reports a file it cannot read.
  if (st.type() == std::filesystem::file_type::not_found) return false;
  std::ifstream in(*path);
  if (!in) return Fail(Sprintf("read %s: cannot open", *path));
  bool inEntry = false, enabled = true;
  for (std::string line; std::getline(in, line);) {
    // Accepts files with CRLF line ends; otherwise "true\r" would not match "true".
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.starts_with('[')) {
      inEntry = line == "[Desktop Entry]";
      continue;
    }
    if (!inEntry) continue;
    size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    std::string key = line.substr(0, eq), value = line.substr(eq + 1);
    while (!key.empty() && key.back() == ' ') key.pop_back();
    while (!value.empty() && value.front() == ' ') value.erase(0, 1);
    if (key == "Hidden" && value == "true") enabled = false;
    if (key == "X-GNOME-Autostart-enabled" && value == "false") enabled = false;
  }
  // getline also ends the loop at a normal end of file; bad() singles out a real read error.
  if (in.bad()) return Fail(Sprintf("read %s: I/O error", *path));
  return enabled;
}

}  // namespace host
