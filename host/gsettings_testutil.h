/*
 * Carries the desktop's proxy configuration between three forms: the GSettings keys, a plain
 * struct that compares by value, and a flat JSON object. Each conversion handles the root keys
 * first and then loops over the child schemas, with one shared index order pairing a child's name
 * with its struct member. A test can thus save the settings, change or reset them, compare, and
 * write the saved value back.
 */
#pragma once
// Tests' own view of GNOME's proxy settings, read and written straight through GSettings.
#include <gio/gio.h>

#include <array>
#include <string>
#include <vector>

#include "internal/json.h"

namespace host::testing {

struct GnomeEndpoint {
  std::string host;
  int port = 0;
  bool operator==(const GnomeEndpoint&) const = default;
};

// The initial values equal the schema's defaults, so a fresh object matches what readGnome returns
// after resetGnome.
struct GnomeProxy {
  std::string mode = "none";
  std::string autoconfigUrl;
  std::vector<std::string> ignoreHosts = {"localhost", "127.0.0.0/8", "::1"};
  GnomeEndpoint http{"", 8080}, https, socks;
  bool operator==(const GnomeProxy&) const = default;
};

inline constexpr std::array<const char*, 3> kGnomeChildren = {"http", "https", "socks"};

// The index must follow kGnomeChildren: 0 is http, 1 https, anything else socks. It needs a
// mutable struct, so writeGnome and gnomeJson take theirs by value.
inline GnomeEndpoint& endpointOf(GnomeProxy& p, size_t i) { return i == 0 ? p.http : i == 1 ? p.https : p.socks; }

inline GnomeProxy readGnome() {
  GnomeProxy p;
  GSettings* root = g_settings_new("org.gnome.system.proxy");
  // GSettings returns an allocated copy, freed once the std::string has its own.
  gchar* s = g_settings_get_string(root, "mode");
  p.mode = s;
  g_free(s);
  s = g_settings_get_string(root, "autoconfig-url");
  p.autoconfigUrl = s;
  g_free(s);
  gchar** list = g_settings_get_strv(root, "ignore-hosts");
  // Without this the preset hosts would stay in front of the stored ones.
  p.ignoreHosts.clear();
  for (gchar** h = list; *h; h++) p.ignoreHosts.emplace_back(*h);
  g_strfreev(list);
  for (size_t i = 0; i < kGnomeChildren.size(); i++) {
    GSettings* c = g_settings_get_child(root, kGnomeChildren[i]);
    s = g_settings_get_string(c, "host");
    endpointOf(p, i).host = s;
    g_free(s);
    endpointOf(p, i).port = g_settings_get_int(c, "port");
    g_object_unref(c);
  }
  g_object_unref(root);
  return p;
}

inline void writeGnome(GnomeProxy p) {
  GSettings* root = g_settings_new("org.gnome.system.proxy");
  g_settings_set_string(root, "mode", p.mode.c_str());
  g_settings_set_string(root, "autoconfig-url", p.autoconfigUrl.c_str());
  std::vector<const char*> list;
  for (const auto& h : p.ignoreHosts) list.push_back(h.c_str());
  // The array has no length argument, so a null marks its end; the other pointers borrow from p's
  // strings.
  list.push_back(nullptr);
  g_settings_set_strv(root, "ignore-hosts", list.data());
  for (size_t i = 0; i < kGnomeChildren.size(); i++) {
    GSettings* c = g_settings_get_child(root, kGnomeChildren[i]);
    g_settings_set_string(c, "host", endpointOf(p, i).host.c_str());
    g_settings_set_int(c, "port", endpointOf(p, i).port);
    g_object_unref(c);
  }
  g_object_unref(root);
  // Writes are queued asynchronously; this blocks until they are done, so a test process that
  // exits next does not lose them.
  g_settings_sync();
}

// Every key back at the schema's default.
inline void resetGnome() {
  GSettings* root = g_settings_new("org.gnome.system.proxy");
  for (const char* key : {"mode", "autoconfig-url", "ignore-hosts"}) g_settings_reset(root, key);
  for (const char* child : kGnomeChildren) {
    GSettings* c = g_settings_get_child(root, child);
    g_settings_reset(c, "host");
    g_settings_reset(c, "port");
    g_object_unref(c);
  }
  g_object_unref(root);
  g_settings_sync();
}

// Child keys are flattened with a dot: an https port of 8443 becomes "https.port" with 8443.
inline internal::json::Value gnomeJson(GnomeProxy p) {
  using internal::json::Value;
  Value v = Value::Object();
  v.Set("mode", p.mode);
  v.Set("autoconfig-url", p.autoconfigUrl);
  Value hosts = Value::Array();
  for (const auto& h : p.ignoreHosts) hosts.Push(h);
  v.Set("ignore-hosts", hosts);
  for (size_t i = 0; i < kGnomeChildren.size(); i++) {
    v.Set(std::string(kGnomeChildren[i]) + ".host", endpointOf(p, i).host);
    v.Set(std::string(kGnomeChildren[i]) + ".port", endpointOf(p, i).port);
  }
  return v;
}

// Absent keys do not keep the struct's defaults: an empty object gives mode "", no ignored hosts
// and http port 0, not "none", three hosts and 8080.
inline GnomeProxy gnomeFromJson(const internal::json::Value& v) {
  GnomeProxy p;
  auto text = [&](const char* k) {
    const auto* m = v.Find(k);
    return m && m->IsString() ? std::string(m->Text()) : std::string();
  };
  p.mode = text("mode");
  p.autoconfigUrl = text("autoconfig-url");
  p.ignoreHosts.clear();
  if (const auto* h = v.Find("ignore-hosts"))
    for (const auto& item : h->Items()) p.ignoreHosts.emplace_back(item.Text());
  for (size_t i = 0; i < kGnomeChildren.size(); i++) {
    endpointOf(p, i).host = text((std::string(kGnomeChildren[i]) + ".host").c_str());
    const auto* port = v.Find(std::string(kGnomeChildren[i]) + ".port");
    endpointOf(p, i).port = port && port->Int() ? static_cast<int>(*port->Int()) : 0;
  }
  return p;
}

}  // namespace host::testing
