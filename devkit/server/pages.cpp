/*
 * Builds complete HTML pages as strings: a checkout page whose content depends on the order's
 * status, a plain message page and a support chat with its own script. Values from outside pass
 * through one of two escapers before they are joined in: HtmlEscape for text and attributes,
 * ScriptString for values inside the script. Nothing is stored between calls; the chat's state
 * lives in the browser.
 */
#include "devkit/server/pages.h"

#include <cstdio>

namespace devkit {
namespace {

// Shared by PayPage and MessagePage; ChatPage carries its own rules because it fills the whole
// window.
const char* kStyle = R"(<style>
body{margin:0;font-family:system-ui,"PingFang SC","Microsoft YaHei","Noto Sans CJK SC",sans-serif;background:#f3f5fa;color:#1c2638}
.card{max-width:420px;margin:48px auto;background:#fff;border-radius:18px;box-shadow:0 16px 48px rgba(15,20,35,.12);padding:28px 32px}
h1{font-size:20px;margin:0 0 4px}.sub{color:#758197;font-size:13px;margin-bottom:20px}
.amount{font-size:36px;font-weight:700;margin:16px 0}.amount small{font-size:18px}
.row{display:flex;justify-content:space-between;font-size:14px;padding:8px 0;border-top:1px solid #eef0f5}
.row span:first-child{color:#758197}
button{width:100%;height:46px;margin-top:22px;border:0;border-radius:12px;background:#3b6cf6;color:#fff;font-size:16px;cursor:pointer}
.note{color:#8490a2;font-size:12px;margin-top:14px;text-align:center}
.ok{color:#16a34a}.bad{color:#dc2626}
</style>)";

}  // namespace

// Both kinds of quotes are replaced, so the result also fits inside a quoted attribute. Bytes of
// UTF-8 characters pass through unchanged. Apply it once per value: a second pass would turn
// "&lt;" into "&amp;lt;".
std::string HtmlEscape(std::string_view s) {
  std::string out;
  for (char c : s) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      default: out.push_back(c);
    }
  }
  return out;
}

// Returns the value with its surrounding quotes, so callers add none. Input is expected to be
// UTF-8; bytes not handled below are copied as they are.
std::string ScriptString(std::string_view s) {
  std::string out = "\"";
  for (size_t i = 0; i < s.size(); ++i) {
    // Unsigned, because with a signed char the bytes of Chinese text would be negative and fall
    // under the control-character test below.
    unsigned char c = static_cast<unsigned char>(s[i]);
    // U+2028 and U+2029 end a line inside a script.
    if (c == 0xE2 && i + 2 < s.size() && static_cast<unsigned char>(s[i + 1]) == 0x80 &&
        (static_cast<unsigned char>(s[i + 2]) == 0xA8 || static_cast<unsigned char>(s[i + 2]) == 0xA9)) {
      out += static_cast<unsigned char>(s[i + 2]) == 0xA8 ? "\\u2028" : "\\u2029";
      // Together with the loop's own increment this skips all three bytes of the character.
      i += 2;
      continue;
    }
    if (c == '"' || c == '\\') {
      out.push_back('\\');
      out.push_back(static_cast<char>(c));
    } else if (c < 0x20 || c == '<' || c == '>' || c == '&') {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\u%04x", c);
      out += buf;
    } else {
      out.push_back(static_cast<char>(c));
    }
  }
  return out + "\"";
}

// Missing fields read as empty text, but a field of another JSON type makes value throw, so
// amounts must be strings such as "12.50", not numbers.
std::string PayPage(const Json& o, std::string_view path) {
  // Escapes on the way out, so its results can be joined into the page directly.
  auto text = [&](const char* k) { return HtmlEscape(o.value(k, std::string())); };
  // Kept unescaped because it is only compared, not shown.
  std::string status = o.value("status", std::string());
  std::string label = text("plan_name");
  // The separator appears only when there is a cycle name to follow it.
  if (!o.value("cycle_name", std::string()).empty()) label += " · " + text("cycle_name");
  std::string page = "<!doctype html><html lang=\"zh-CN\"><head><meta charset=\"utf-8\"><title>沃恩加速器 收银台</title>";
  page += kStyle;
  page += "</head><body><div class=\"card\"><h1>沃恩加速器 收银台</h1><div class=\"sub\">订单号 " +
          text("out_trade_no") + "</div>";
  page += "<div>" + label + "</div><div class=\"amount\"><small>¥</small>" + text("pay_amount") + "</div>";
  page += "<div class=\"row\"><span>付款方式</span><span>" + text("payment_name") + "</span></div>";
  page += "<div class=\"row\"><span>订单金额</span><span>¥" + text("amount") + "</span></div>";
  // Compared as text: only the exact form "0.00", which YuanText gives for zero, or a missing
  // field hides the row. The fee row below works the same way.
  if (o.value("balance_amount", std::string("0.00")) != "0.00")
    page += "<div class=\"row\"><span>余额抵扣</span><span>-¥" + text("balance_amount") + "</span></div>";
  if (o.value("fee_amount", std::string("0.00")) != "0.00")
    page += "<div class=\"row\"><span>手续费</span><span>¥" + text("fee_amount") + "</span></div>";
  // Only a pending order gets the form, so a page loaded after payment offers no second button.
  if (status == "pending") {
    // The form posts to the path the caller passes in, which goes into an attribute and is
    // therefore escaped like any text.
    page += "<form method=\"post\" action=\"" + HtmlEscape(path) +
            "\"><button type=\"submit\" id=\"pay\">确认支付（模拟）</button></form>";
    page += "<div class=\"note\">开发服务器的模拟收银台，不会产生真实扣款。</div>";
  } else if (status == "paid") {
    page += "<h1 class=\"ok\" style=\"margin-top:22px\">支付成功</h1><div class=\"note\">可以关闭此页面，客户端会自动刷新。</div>";
  } else {
    // Reached for any status other than pending and paid, a missing one included.
    page += "<h1 class=\"bad\" style=\"margin-top:22px\">订单已关闭</h1><div class=\"note\">请回到客户端重新下单。</div>";
  }
  page += "</div></body></html>";
  return page;
}

// The title is used twice, in the browser tab and as the heading.
std::string MessagePage(std::string_view title, std::string_view text) {
  return std::string("<!doctype html><html lang=\"zh-CN\"><head><meta charset=\"utf-8\"><title>") +
         HtmlEscape(title) + "</title>" + kStyle + "</head><body><div class=\"card\"><h1>" + HtmlEscape(title) +
         "</h1><div class=\"sub\">" + HtmlEscape(text) + "</div></div></body></html>";
}

std::string ChatPage(std::string_view channel, std::string_view email, std::string_view name) {
  // This text lands in the page's HTML, so it needs HtmlEscape; the same name goes through
  // ScriptString further down, where it is part of the script.
  std::string greet = name.empty() ? "您好" : "您好，" + HtmlEscape(name);
  // The script keeps the highest message id it has seen in last and asks only for messages after
  // it, every 3 seconds and after each send. A sent message is not drawn at once but appears when
  // a poll brings it back, so the server's list decides what is shown and in which order. Texts
  // are set through textContent, so markup in a message shows as plain characters. A failed poll
  // is ignored and the next one tries again with the same id. Without an endpoint option the
  // requests go to the page's own origin.
  std::string page = R"(<!doctype html><html lang="zh-CN"><head><meta charset="utf-8"><title>在线客服</title>
<style>
body{margin:0;font-family:system-ui,"PingFang SC","Microsoft YaHei","Noto Sans CJK SC",sans-serif;background:#fff;color:#1c2638;display:flex;flex-direction:column;height:100vh}
header{padding:14px 16px;border-bottom:1px solid #eef0f5;font-weight:600}header small{color:#8490a2;font-weight:400;margin-left:8px}
main{flex:1;overflow:auto;padding:12px 16px;background:#f7f8fb}
.m{max-width:78%;margin:8px 0;padding:9px 12px;border-radius:12px;font-size:14px;line-height:1.5;white-space:pre-wrap}
.agent{background:#fff;border:1px solid #e6e9f0}.user{background:#3b6cf6;color:#fff;margin-left:auto}
form{display:flex;gap:8px;padding:10px 12px;border-top:1px solid #eef0f5}
input{flex:1;height:36px;border:1px solid #d6dbe6;border-radius:10px;padding:0 10px;font-size:14px}
button{border:0;border-radius:10px;background:#3b6cf6;color:#fff;padding:0 16px;font-size:14px}
img{max-width:120px;border-radius:10px;display:block;margin-top:6px}
</style></head><body>
<header>在线客服<small>工作时间 9:00-24:00</small></header>
<main id="log"><div class="m agent">)" + greet +
                     R"(，我是客服小沃，请问有什么可以帮您？<img src="/v1/uploads/agent.png" alt=""></div></main>
<form id="send"><input id="text" placeholder="请输入您的问题…" autocomplete="off" maxlength="2000"><button type="submit">发送</button></form>
<script>
window.AIChatbox = {
  mountPage: function (opts) {
    var ep = opts.endpoint || (location.origin + "/v1/chat");
    var who = opts.email || "";
    var last = 0, log = document.getElementById("log");
    function add(m) {
      var d = document.createElement("div");
      d.className = "m " + (m.from === "user" ? "user" : "agent");
      d.textContent = m.text;
      log.appendChild(d);
      log.scrollTop = log.scrollHeight;
    }
    function poll() {
      return fetch(ep + "/messages?email=" + encodeURIComponent(who) + "&after=" + last)
        .then(function (r) { return r.json(); })
        .then(function (d) { (d.messages || []).forEach(function (m) { add(m); last = Math.max(last, m.id); }); })
        .catch(function () {});
    }
    document.getElementById("send").addEventListener("submit", function (e) {
      e.preventDefault();
      var box = document.getElementById("text"), t = box.value.trim();
      if (!t) return;
      box.value = "";
      fetch(ep + "/messages", {method: "POST", headers: {"Content-Type": "application/json"},
                               body: JSON.stringify({email: who, channel: opts.channel, text: t})}).then(poll);
    });
    setInterval(poll, 3000);
    poll();
  }
};
AIChatbox.mountPage({
        channel: )" + ScriptString(channel) +
                     ",\n        email: " + ScriptString(email) + ",\n        name: " + ScriptString(name) +
                     "\n});\n</script></body></html>\n";
  return page;
}

}  // namespace devkit
