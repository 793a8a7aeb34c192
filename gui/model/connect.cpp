// Connection control of the UI: connect and disconnect, kind, mode, node and proxy-port changes, and
// the latency probes of the node list.
#include <charconv>
#include <memory>
#include <semaphore>

#include "gui/model/devlimit.h"
#include "gui/model/model.h"
#include "gui/kit/text.h"
#include "internal/format.h"

namespace gui {

using internal::Sprintf;

// "both" contains "tunnel" and "proxy", while "port" matches only itself.
bool kindHas(std::string_view kind, std::string_view k) { return kind == k || kind == "both"; }

// Splits the kind into two switches, sets one and joins them again: "tunnel" with "proxy" on gives
// "both", "both" with "tunnel" off gives "proxy", and switching off the last one gives "port". A k
// other than "tunnel" counts as "proxy".
std::string kindWith(std::string_view kind, std::string_view k, bool on) {
  bool tunnel = kindHas(kind, "tunnel");
  bool proxy = kindHas(kind, "proxy");
  if (k == "tunnel") {
    tunnel = on;
  } else {
    proxy = on;
  }
  if (tunnel && proxy) return "both";
  if (tunnel) return "tunnel";
  if (proxy) return "proxy";
  return "port";
}

// True for "proxy", "both" and "port", false for "tunnel" and for an empty kind.
bool kindPort(std::string_view kind) { return !kind.empty() && kind != "tunnel"; }

// A press while a connect or disconnect is running does nothing.
void Model::toggle() {
  switch (State) {
    case ConnState::Disconnected:
      if (Selected.empty()) {
        Toast("暂无可用服务器");
        return;
      }
      // For the "port" kind the warning opens in place of the connect, unless PortWarnOff holds
      // today's date.
      if (Kind == "port" && PortWarnOff != today()) {
        portWarn.open = true;
        portWarn.today = false;
        return;
      }
      connect();
      return;
    case ConnState::Connected: {
      State = ConnState::Disconnecting;
      int64_t seq = ++conn.seq;
      auto b = B;
      auto post = resultPost();
      Go([b, post, seq] {
        auto r = b->Disconnect();
        post([seq, r](Model& m) {
          if (seq != m.conn.seq) return;  // signed out meanwhile: the state was already reset
          m.State = ConnState::Disconnected;
          m.RxRate = m.TxRate = 0;
          if (!r) m.Toast("断开失败：" + r.error().Text());
        });
      });
      return;
    }
    default:
      return;
  }
}

// Starts a connection, or a reconnect when called while connected, as setKind and setProxyPort do.
// The task works on copies of the node and settings and changes the model only through posted
// results.
void Model::connect() {
  ConnState before = State;
  State = ConnState::Connecting;
  conn.err.clear();
  Settings snap = settings();
  std::string node = Selected;
  // A reconnect skips the device check, and so does a connect without a chosen service. The old
  // state is read first because State is overwritten at once.
  bool guard = before != ConnState::Connected && Service.has_value();
  int64_t serviceID = guard ? Service->ID : 0;
  if (guard) devLimit.checking = true;
  auto shop = B->Shop();
  int64_t seq = ++conn.seq;
  // seq also moves on when a disconnect starts, while latest keeps the number of the last connect.
  // Comparing with both tells a result that is merely outdated from one that a newer connect has
  // replaced.
  conn.latest = seq;

  auto b = B;
  auto post = resultPost();
  auto go = Go;
  Go([b, post, go, shop, guard, serviceID, snap, node, seq] {
    if (guard) {
      DeviceCheck c = overDeviceLimit(b, shop, serviceID, go);
      if (c.over) {
        logLine(b.get(), Sprintf("[connect] %d devices over the limit of %d: not connecting", c.count, c.limit));
        post([c, seq](Model& m) {
          // Compared with latest, not seq: the flag must also be cleared when this attempt was
          // abandoned, but not while a newer connect's check may be using it.
          if (seq == m.conn.latest) m.devLimit.checking = false;
          if (seq != m.conn.seq) return;
          m.State = ConnState::Disconnected;
          m.ConnKind.clear();
          if (m.phase != Phase::Main) return;  // the session ended meanwhile: no dialog for the next one
          m.devLimit.open = true;
          m.devLimit.limit = c.limit;
          m.devLimit.used = c.count;
        });
        return;
      }
      post([seq](Model& m) {
        if (seq == m.conn.latest) m.devLimit.checking = false;
      });
    }
    auto r = b->Connect(node, snap);
    post([seq, snap, r](Model& m) { m.applyConnect(seq, snap, r); });
  });
}

void Model::applyConnect(int64_t seq, const Settings& snap, const internal::Result<>& r) {
  // A connect with the virtual adapter may have installed the helper service.
  if (kindHas(snap.Kind, "tunnel")) forgetHelper();
  // Only a successful result with no newer connect is taken down; a disconnect after a newer
  // connect could end that one's connection.
  if (seq != conn.seq) {
    // Signed out while connecting: the connection that came up belongs to nobody. Unless a newer
    // connect owns the connection by now, take it down again.
    if (r && seq == conn.latest) {
      auto b = B;
      Go([b] { (void)b->Disconnect(); });
    }
    return;
  }
  // A failed reconnect ends here too, so the state becomes Disconnected even if a connection was
  // up before.
  if (!r) {
    State = ConnState::Disconnected;
    ConnKind.clear();
    conn.err = r.error().Text();
    Toast("连接失败：" + conn.err);
    return;
  }
  State = ConnState::Connected;
  ConnKind = snap.Kind;
  Since = now();
  RxTotal = TxTotal = 0;
  if (snap.Mode != Mode) {
    // The mode was changed while connecting; the connection came up with the old one.
    sendMode(Selected, Mode);
  }
}

void Model::sendMode(const std::string& node, const std::string& mode) {
  auto b = B;
  auto post = resultPost();
  Go([b, post, node, mode] {
    auto r = b->Select(node, mode);
    if (!r) post([r](Model& m) { m.Toast("切换模式失败：" + r.error().Text()); });
  });
}

void Model::setKind(const std::string& kind) {
  if (kind == Kind || busy(State)) return;
  Kind = kind;
  B->SaveSettings(settings());
  if (State == ConnState::Connected) connect();
}

void Model::toggleKind(const std::string& kind) { setKind(kindWith(Kind, kind, !kindHas(Kind, kind))); }

// Accepted in every state, unlike a kind or node change. While connecting it is only saved, and
// applyConnect sends it once the connection is up.
void Model::setMode(const std::string& mode) {
  if (mode == Mode) return;
  Mode = mode;
  B->SaveSettings(settings());
  if (State != ConnState::Connected) return;
  sendMode(Selected, mode);
}

// While connected the node is switched without a reconnect, and Since restarts only when that
// succeeds.
void Model::choose(const std::string& name) {
  if (name == Selected || busy(State)) return;
  Selected = name;
  if (State != ConnState::Connected) return;
  auto b = B;
  auto post = resultPost();
  std::string mode = Mode;
  Go([b, post, name, mode] {
    auto r = b->Select(name, mode);
    post([r](Model& m) {
      if (!r) {
        m.Toast("切换失败：" + r.error().Text());
        return;
      }
      m.Since = m.now();
    });
  });
}

namespace {

// A decimal integer as strconv reads one: an optional sign and digits, nothing else.
std::optional<int64_t> parseInt(std::string_view s) {
  // from_chars takes a minus sign but no plus, so one plus is removed first: "+8080" gives 8080.
  if (!s.empty() && s[0] == '+') s.remove_prefix(1);
  if (s.empty() || s[0] == '+') return std::nullopt;
  int64_t v = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  // Text left after the digits, as in "80a", and a number too large for int64_t are both refused.
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return v;
}

}  // namespace

void Model::setProxyPort() {
  std::string_view text = trimSpace(portText);
  int64_t port = 0;
  if (!text.empty()) {
    auto v = parseInt(text);
    // Returns before the edit state is cleared, so the rejected text stays in the field.
    if (!v || *v < 1024 || *v > 65535) {
      Toast("端口需为 1024–65535 之间的数字");
      return;
    }
    // 7897 is stored as 0, the same as an empty field.
    port = *v == 7897 ? 0 : *v;
  }
  portEdited = false;
  portGiven.clear();
  // An unchanged port is neither saved nor reconnected, for example "7897" entered while the
  // setting is 0.
  if (port == PortSetting) {
    portText.clear();
    return;
  }
  PortSetting = port;
  portText.clear();
  B->SaveSettings(settings());
  switch (State) {
    case ConnState::Connecting:
    case ConnState::Disconnecting:
      Toast("代理端口已保存，下次连接生效");
      break;
    case ConnState::Connected:
      connect();
      Toast("代理端口已保存，正在重新连接");
      break;
    default:
      Toast("代理端口已保存");
      break;
  }
}

void Model::probe(const std::string& name) {
  latency& l = conn.latencies[name];
  if (l.probing) return;
  l.probing = true;
  auto b = B;
  auto post = resultPost();
  Go([b, post, name] {
    auto r = b->Probe(name);
    post([name, r](Model& m) {
      // Looked up again by name, because the map may have been emptied since the probe began.
      latency& e = m.conn.latencies[name];
      e.ms = r ? *r : 0;
      // An error counts as failed with 0 ms; a negative result also counts as failed but keeps its
      // value.
      e.failed = !r || *r < 0;
      e.probing = false;
    });
  });
}

void Model::probeTab() {
  std::vector<std::string> names;
  for (const auto& s : Servers) {
    bool take;
    if (nodeTab == "dedi") {
      take = s.Dedi;
    } else if (nodeTab == "fav") {
      auto it = Favorites.find(s.Name);
      take = it != Favorites.end() && it->second;
    } else {
      take = !s.Dedi;
    }
    if (take) names.push_back(s.Name);
  }
  probeNames(names);
}

// All nodes are marked as probing before the first probe starts, so a name listed twice is taken
// once and waiting nodes are not probed again.
void Model::probeNames(const std::vector<std::string>& names) {
  std::vector<std::string> picked;
  for (const auto& n : names) {
    latency& l = conn.latencies[n];
    if (l.probing) continue;
    l.probing = true;
    picked.push_back(n);
  }
  if (picked.empty()) return;
  auto b = B;
  auto post = resultPost();
  auto go = Go;
  // At most four probes of one batch at a time; a slot is freed once its result is posted.
  auto slots = std::make_shared<std::counting_semaphore<4>>(4);
  // The loop runs in its own task because acquire blocks: with ten names, the fifth waits until
  // one of the first four is done. The shared pointer keeps the semaphore alive for probes that
  // outlast the loop.
  Go([b, post, go, slots, picked] {
    for (const auto& name : picked) {
      slots->acquire();
      go([b, post, slots, name] {
        auto r = b->Probe(name);
        post([name, r](Model& m) {
          latency& e = m.conn.latencies[name];
          e.ms = r ? *r : 0;
          e.failed = !r || *r < 0;
          e.probing = false;
        });
        slots->release();
      });
    }
  });
}

}  // namespace gui
