#pragma once
// The application configuration built into the program (host/appconfig.json, embedded at build time).
#include <string>

namespace host {

struct AppConfig {
  std::string ProductName;  // "沃恩加速器"
  std::string Slug;         // "vornapp"
  std::string Identifier;   // "com.vornlumen.main"
  std::string Version;      // "1.1.26"
};

// The embedded document, read once.
const AppConfig& appConfig();

// Where the UI framework's application version comes from once the framework exists: a function that
// returns it ("" while it is not set). The window layer installs it; until then no framework version exists.
using FrameworkVersion = std::string (*)();
void setFrameworkVersion(FrameworkVersion source);

// The framework's application version when that is set, else the configuration's "version".
std::string appVersion();

}  // namespace host
