/*
 * Turns the four routing lists into a JSON object and back. Both directions use the same four
 * keys, so a key changed in one must change in the other.
 */
#include "host/rules.h"

#include "host/jsonread.h"

namespace host {

using internal::json::Value;

namespace {

void putList(Value& obj, const char* key, const std::vector<std::string>& list) {
  if (list.empty()) return;
  Value arr = Value::Array();
  for (const auto& s : list) arr.Push(s);
  obj.Set(key, std::move(arr));
}

}  // namespace

Value rulesJson(const Rules& r) {
  Value obj = Value::Object();
  putList(obj, "directDomains", r.DirectDomains);
  putList(obj, "proxyDomains", r.ProxyDomains);
  putList(obj, "directIPs", r.DirectIPs);
  putList(obj, "proxyIPs", r.ProxyIPs);
  return obj;
}

internal::Result<> readRules(const Value& obj, Rules& r) {
  FieldReader in(obj);
  in.texts("directDomains", r.DirectDomains);
  in.texts("proxyDomains", r.ProxyDomains);
  in.texts("directIPs", r.DirectIPs);
  in.texts("proxyIPs", r.ProxyIPs);
  // Looked at only after all four lists were tried, so one bad list does not stop the later ones.
  if (in.error()) return internal::Fail(*in.error());
  return {};
}

}  // namespace host
