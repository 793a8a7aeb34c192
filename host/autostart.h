#pragma once
// Starting the program when the user signs in, and telling such a start from any other.
//   Windows: the value "com.vornlumen.main" under HKCU "Software\Microsoft\Windows\CurrentVersion\Run".
//   Linux: "com.vornlumen.main.desktop" in the "autostart" folder of $XDG_CONFIG_HOME (or ~/.config).
// Either starts our executable with the marker argument kAutostartArg.
#include <span>
#include <string>
#include <string_view>

#include "host/platform.h"
#include "internal/error.h"

namespace host {

inline constexpr std::string_view kAutostartArg = "--autostart";
inline constexpr std::string_view kAutostartName = "com.vornlumen.main";

struct AutostartOptions {
  Env env;                 // empty: the process environment (Linux: XDG_CONFIG_HOME, HOME)
  std::string executable;  // empty: the running executable
};

// Registers (on) or removes (off) the start at sign-in; removing what is not there is no error.
internal::Result<> setOpenAtLogin(bool on, const AutostartOptions& options = {});

// Whether a start at sign-in is registered (Linux: our entry exists and the desktop has not been told
// to skip it with "Hidden=true" or "X-GNOME-Autostart-enabled=false").
internal::Result<bool> openAtLogin(const AutostartOptions& options = {});

// Whether the marker argument is among the arguments after the program path.
bool startedAtLogin(std::span<const std::string> args);

// The running executable's full path.
internal::Result<std::string> ownExecutable();

#ifndef _WIN32
// The autostart entry's path.
internal::Result<std::string> autostartPath(const Env& env);
// The text of the entry for executable: Type, Name and an Exec line with the path quoted.
std::string desktopEntry(const std::string& executable);
// One argument of an Exec line: quoted, with the characters that quoting and field codes need escaped,
// then escaped as a desktop-file string value.
std::string execArg(std::string_view arg);
#endif

}  // namespace host
