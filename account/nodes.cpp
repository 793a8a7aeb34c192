/*
 * Fetches the node-statistics board and turns loosely typed JSON into NodeStats. Client::NodeStats
 * sends the request, sorts out transport and status failures, and passes the parsed body to
 * ReadNodeStats, which removes envelopes and has readStat fill one record per server through the
 * Flex readers. Values are read leniently but structure is not: a misshapen value becomes a
 * default, while an entry or list of the wrong kind rejects the whole document.
 */
#include "account/nodes.h"

#include "account/call.h"
#include "account/text.h"
#include "internal/ascii.h"
#include "internal/format.h"

namespace account {

using internal::Fail;
using internal::Result;
using internal::json::Type;

namespace {

const internal::Error& errNodeStats() {
  static const internal::Error e("节点状态暂时无法获取");
  return e;
}

// The value's text with the quotes a quoted value carries removed from either end.
std::string unquoted(const JSON& v) {
  std::string_view s;
  // Declared outside the branch because s may be a view into it until the final copy.
  std::string raw;
  if (v.IsString()) {
    s = v.Text();
  } else {
    raw = internal::json::Write(v);
    s = TrimSpace(raw);
  }
  while (!s.empty() && s.front() == '"') s.remove_prefix(1);
  while (!s.empty() && s.back() == '"') s.remove_suffix(1);
  return std::string(s);
}

bool readStat(const JSON& v, NodeStat& n) {
  // A null entry still counts as a node and keeps its defaults. In an object, a missing key also
  // leaves the default.
  if (v.IsNull()) return true;
  if (!v.IsObject()) return false;
  auto str = [&](const char* key, std::string& out) {
    if (const JSON* m = v.Find(key)) out = FlexStr(*m);
  };
  auto num = [&](const char* key, double& out) {
    if (const JSON* m = v.Find(key)) out = FlexNum(*m);
  };
  auto flag = [&](const char* key, bool& out) {
    if (const JSON* m = v.Find(key)) out = FlexBool(*m);
  };
  str("name", n.Name);
  str("location", n.Location);
  flag("online4", n.Online4);
  flag("online6", n.Online6);
  str("uptime", n.Uptime);
  num("load", n.Load);
  num("network_rx", n.NetworkRx);
  num("network_tx", n.NetworkTx);
  num("network_in", n.NetworkIn);
  num("network_out", n.NetworkOut);
  num("cpu", n.CPU);
  num("memory_total", n.MemoryTotal);
  num("memory_used", n.MemoryUsed);
  num("swap_total", n.SwapTotal);
  num("swap_used", n.SwapUsed);
  num("hdd_total", n.HDDTotal);
  num("hdd_used", n.HDDUsed);
  num("month_in", n.MonthIn);
  num("month_out", n.MonthOut);
  num("last_month_in", n.LastMonthIn);
  num("last_month_out", n.LastMonthOut);
  flag("has_last_month", n.HasLastMonth);
  str("since", n.Since);
  return true;
}

}  // namespace

std::string FlexStr(const JSON& v) {
  if (v.IsNull()) return "";
  if (v.IsString()) return std::string(v.Text());
  return std::string(TrimSpace(internal::json::Write(v)));
}

double FlexNum(const JSON& v) {
  if (v.IsNull()) return 0;
  std::string s = unquoted(v);
  if (s.empty()) return 0;
  // Text that does not parse as a number gives 0, as "busy" does.
  return ParseFloat(s).value_or(0);
}

bool FlexBool(const JSON& v) {
  std::string s = internal::AsciiLower(unquoted(v));
  return s == "true" || s == "1" || s == "yes";
}

std::optional<NodeStats> ReadNodeStats(const JSON& doc) {
  // Bare ({"servers": ..., "updated": ...}) or inside the envelope; an envelope nests at most once
  // per level, so the loop ends with the document's depth.
  const JSON* d = &doc;
  while (true) {
    if (!d->IsObject()) return std::nullopt;
    const JSON* code = d->Find("code");
    std::optional<int64_t> c;
    if (code && !code->IsNull()) {
      c = code->Int();
      // A quoted "0" ends here too; the code is one value that is not read leniently.
      if (!c) return std::nullopt;  // a code of the wrong kind: not a document we can read
    }
    const JSON* data = d->Find("data");
    const JSON* servers = d->Find("servers");
    // Unwraps only when there is a code and no servers at this level. {"code":1,"servers":[]} is
    // therefore read as a bare document and its code is ignored. d moves to a child owned by doc,
    // so nothing is copied.
    if (c && data && !servers) {
      if (*c != 0) return std::nullopt;
      d = data;
      continue;
    }
    NodeStats out;
    if (const JSON* u = d->Find("updated"); u && !u->IsNull()) {
      std::string_view s;
      // A number is accepted through its JSON form, so 12 gives "12". Quotes and spaces are then
      // stripped in any mixture from both ends.
      std::string raw = u->IsString() ? std::string(u->Text()) : internal::json::Write(*u);
      s = raw;
      while (!s.empty() && (s.front() == '"' || s.front() == ' ')) s.remove_prefix(1);
      while (!s.empty() && (s.back() == '"' || s.back() == ' ')) s.remove_suffix(1);
      out.Updated = std::string(s);
    }
    // Missing or null servers mean an empty board, not a failure.
    if (!servers || servers->IsNull()) return out;
    if (!servers->IsArray()) return std::nullopt;
    out.Servers.resize(servers->Items().size());
    for (size_t i = 0; i < out.Servers.size(); i++)
      if (!readStat(servers->Items()[i], out.Servers[i])) return std::nullopt;
    return out;
  }
}

Result<account::NodeStats> Client::NodeStats() {
  auto r = send("GET", "/v1/node-stats", {});
  if (!r) {
    // An error with text is shown as a network error; an empty one would leave nothing after the
    // prefix, so the general message is used. Status 0 below follows the same rule.
    if (!r.error().Empty()) return Fail("网络错误：" + r.error().Text());
    return Fail(errNodeStats());
  }
  if (r->StatusCode == 0) {
    if (!r->Error.empty()) return Fail("网络错误：" + r->Error);
    return Fail(errNodeStats());
  }
  // This includes 401: an expired login is not reported as such here.
  if (r->StatusCode < 200 || r->StatusCode > 299) return Fail(errNodeStats());
  auto doc = internal::json::Parse(r->Body);
  if (!doc) return Fail(errNodeStats());
  auto stats = ReadNodeStats(*doc);
  if (!stats) return Fail(errNodeStats());
  return std::move(*stats);
}

}  // namespace account
