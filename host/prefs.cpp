/*
 * Turns a Prefs record into JSON text and back. encodePrefs writes the fields in a fixed order and
 * leaves empty ones out apart from the rule objects; nothing is lost, because decodePrefs starts
 * from a default record and fills in what it finds. The token changes form on the way: it is
 * protected and Base64-encoded when written, and when read is either opened by openToken or handed
 * back still sealed. Reading goes on past a bad value and reports the first failure.
 * normalizePrefs is a separate step that neither decoder runs.
 */
#include "host/prefs.h"

#include "host/jsonread.h"
#include "internal/base64.h"
#include "internal/format.h"
#include "internal/json.h"

namespace host {

using internal::json::Value;

namespace {

void putText(Value& obj, const char* key, const std::string& v) {
  if (!v.empty()) obj.Set(key, v);
}

void putFlag(Value& obj, const char* key, bool v) {
  if (v) obj.Set(key, true);
}

void putInt(Value& obj, const char* key, int64_t v) {
  if (v != 0) obj.Set(key, v);
}

}  // namespace

// Both steps must succeed for the opened text to be used; a token that happens to be valid Base64
// but does not unprotect comes back unchanged.
std::string openToken(const std::string& stored, const Protector& protector) {
  if (stored.empty()) return stored;
  if (auto bytes = internal::Base64Decode(stored)) {
    if (auto plain = protector.unprotect(*bytes)) return *plain;
  }
  return stored;  // an older file kept the token in plain text
}

void normalizePrefs(Prefs& p) {
  if (p.Mode.empty()) p.Mode = "rule";
  // The comparison is exact, so "Tunnel" also becomes "proxy"; a mode that is not empty, such as
  // "direct", is left alone.
  if (p.Kind != "proxy" && p.Kind != "port" && p.Kind != "tunnel" && p.Kind != "both") p.Kind = "proxy";
}

std::string encodePrefs(const Prefs& p, const Protector& protector, std::string_view sealedToken) {
  Value obj = Value::Object();
  putText(obj, "email", p.Email);
  // A token in the record takes precedence even if protecting it fails; sealedToken is not a
  // fallback for that case.
  if (!p.AppToken.empty()) {
    if (auto sealed = protector.protect(p.AppToken)) obj.Set("app_token", internal::Base64Encode(*sealed));
  } else if (!sealedToken.empty()) {
    obj.Set("app_token", std::string(sealedToken));
  }
  if (p.Service) {
    Value s = Value::Object();
    // Set is used directly here, so a present service has all four keys even when its id is 0 or
    // its texts are empty.
    s.Set("id", p.Service->ID);
    s.Set("status", p.Service->Status);
    s.Set("service_name", p.Service->Name);
    s.Set("next_due_date", p.Service->NextDueDate);
    obj.Set("service", std::move(s));
  }
  putText(obj, "kind", p.Kind);
  putText(obj, "mode", p.Mode);
  putFlag(obj, "allow_ipv6", p.AllowIPv6);
  putFlag(obj, "hide_tray", p.HideTray);
  putFlag(obj, "auto_connect", p.AutoConnect);
  putInt(obj, "proxy_port", p.ProxyPort);
  putText(obj, "selected", p.Selected);
  obj.Set("rules", rulesJson(p.Rules));
  obj.Set("imported_rules", rulesJson(p.ImportedRules));
  putText(obj, "imported_from", p.ImportedFrom);
  putText(obj, "look", p.Look);
  // An optional that holds false is still written, which keeps "turned off" distinct from "not
  // set".
  if (p.Pinned) obj.Set("pinned", *p.Pinned);
  if (!p.Favorites.empty()) {
    Value list = Value::Array();
    for (const auto& f : p.Favorites) list.Push(f);
    obj.Set("favorites", std::move(list));
  }
  if (p.RememberPassword) obj.Set("remember_password", *p.RememberPassword);
  putText(obj, "password", p.Password);
  putInt(obj, "notice_seen", p.NoticeSeen);
  putText(obj, "port_warn_off", p.PortWarnOff);
  putText(obj, "notice_off", p.NoticeOff);
  if (!p.DediNames.empty()) {
    Value names = Value::Object();
    for (const auto& [node, remark] : p.DediNames) names.Set(node, remark);  // std::map: sorted keys
    obj.Set("dedi_names", std::move(names));
  }
  putFlag(obj, "resume_connection", p.ResumeConnection);
  return internal::json::Write(obj, 2);
}

Prefs decodePrefs(std::string_view text, const Protector& protector, std::optional<internal::Error>* failure) {
  std::string sealed;
  // Passing a string pointer picks the overload that leaves the token sealed; it is opened once
  // the rest has been read.
  Prefs p = decodePrefs(text, &sealed, failure);
  p.AppToken = openToken(sealed, protector);
  return p;
}

Prefs decodePrefs(std::string_view text, std::string* sealedToken, std::optional<internal::Error>* failure) {
  Prefs p;
  auto set = [&](const internal::Error& e) {
    // Only the first error is stored, and a caller may pass nullptr to ignore errors.
    if (failure && !*failure) *failure = e;
  };
  auto doc = internal::json::Parse(text);
  if (!doc) {
    set(doc.error());
    return p;
  }
  if (doc->IsNull()) return p;
  if (!doc->IsObject()) {
    set(internal::Errorf("preferences: want an object, got %s", internal::json::TypeName(doc->type())));
    return p;
  }
  FieldReader in(*doc);
  in.text("email", p.Email);
  std::string token;
  in.text("app_token", token);
  if (sealedToken) *sealedToken = std::move(token);
  if (const Value* s = in.object("service")) {
    FieldReader sv(*s);
    host::Service service;
    sv.integer("id", service.ID);
    sv.text("status", service.Status);
    sv.text("service_name", service.Name);
    sv.text("next_due_date", service.NextDueDate);
    // A bad field inside the service is passed up, yet the rest is kept: an id given as text
    // leaves ID at 0 and the status is still taken.
    if (sv.error()) in.fail(*sv.error());
    p.Service = service;
  }
  in.text("kind", p.Kind);
  in.text("mode", p.Mode);
  in.flag("allow_ipv6", p.AllowIPv6);
  in.flag("hide_tray", p.HideTray);
  in.flag("auto_connect", p.AutoConnect);
  in.integer("proxy_port", p.ProxyPort);
  in.text("selected", p.Selected);
  if (const Value* r = in.object("rules")) {
    if (auto ok = readRules(*r, p.Rules); !ok) in.fail(ok.error());
  }
  if (const Value* r = in.object("imported_rules")) {
    if (auto ok = readRules(*r, p.ImportedRules); !ok) in.fail(ok.error());
  }
  in.text("imported_from", p.ImportedFrom);
  in.text("look", p.Look);
  in.flag("pinned", p.Pinned);
  in.texts("favorites", p.Favorites);
  in.flag("remember_password", p.RememberPassword);
  in.text("password", p.Password);
  in.integer("notice_seen", p.NoticeSeen);
  in.text("port_warn_off", p.PortWarnOff);
  in.text("notice_off", p.NoticeOff);
  in.textMap("dedi_names", p.DediNames);
  in.flag("resume_connection", p.ResumeConnection);
  if (in.error()) set(*in.error());
  return p;
}

}  // namespace host
