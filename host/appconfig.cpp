/*
 * Parses the embedded JSON into one shared configuration and answers version queries, asking an
 * installed function first and falling back to the parsed version.
 */
#include "host/appconfig.h"

#include <atomic>

#include "host/appconfig_data.h"
#include "internal/json.h"

namespace host {

namespace {

std::atomic<FrameworkVersion> frameworkVersion{nullptr};

AppConfig parseConfig() {
  AppConfig c;
  // The build checks the document, so a failure here cannot happen in a built program.
  auto doc = internal::json::Parse(kAppConfigJson);
  if (!doc) return c;
  auto text = [&](const char* key) {
    const auto* v = doc->Find(key);
    // A missing or non-string member gives an empty string.
    return v && v->IsString() ? std::string(v->Text()) : std::string();
  };
  c.ProductName = text("productName");
  c.Slug = text("slug");
  c.Identifier = text("identifier");
  c.Version = text("version");
  return c;
}

}  // namespace

const AppConfig& appConfig() {
  // Concurrent first calls still parse only once.
  static const AppConfig config = parseConfig();
  return config;
}

void setFrameworkVersion(FrameworkVersion source) { frameworkVersion.store(source); }

std::string appVersion() {
  if (auto source = frameworkVersion.load()) {
    // Asked anew on each call, so a version set later is picked up.
    std::string v = source();
    if (!v.empty()) return v;
  }
  return appConfig().Version;
}

}  // namespace host
