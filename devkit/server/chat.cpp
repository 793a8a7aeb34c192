/*
 * Supplies uploads whose script reports to the chat if it runs, and a page script that exercises
 * the form, the uploads and an outside link. Both report through the same message endpoint, so the
 * outcome can be read from the chat's messages.
 */
#include "devkit/server/chat.h"

namespace devkit {

namespace {

constexpr const char* kTrapScript =
    "fetch(\"/v1/chat/messages\",{method:\"POST\",headers:{\"Content-Type\":\"application/json\"},"
    "body:JSON.stringify({text:\"trap ran\"})});";

}  // namespace

std::optional<std::pair<std::string, std::string>> ChatTrap(std::string_view name) {
  std::string html = std::string("<!doctype html><html><body><script>") + kTrapScript + "</script></body></html>";
  if (name == "trap.html") return std::pair{html, std::string("text/html; charset=utf-8")};
  // The same bytes as trap.html; only the declared type differs.
  if (name == "trap.png") return std::pair{html, std::string("image/png")};
  if (name == "trap.svg")
    return std::pair{std::string("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"10\" height=\"10\"><script>") +
                         kTrapScript + "</script></svg>",
                     std::string("image/svg+xml")};
  return std::nullopt;
}

// The page needs elements with the ids "text" and "send", or the script stops before its first
// message. The frames are added only after the post of the outcomes has resolved, and a failed
// status fetch is reported as 0.
std::string WithChatProbe(std::string page) {
  static const char* probe = R"(<script>
(function () {
  function post(t) {
    return fetch("/v1/chat/messages", {method: "POST", headers: {"Content-Type": "application/json"},
                                       body: JSON.stringify({text: t})});
  }
  function status(p) { return fetch(p).then(function (r) { return r.status; }, function () { return 0; }); }
  var box = document.getElementById("text");
  box.value = "probe: hello";
  document.getElementById("send").requestSubmit();
  var direct = new URLSearchParams(location.search).get("direct");
  var tried = direct ? fetch(direct + "/v1/chat/direct-probe", {mode: "no-cors"}).then(
                           function () { return "reached"; }, function () { return "blocked"; })
                     : Promise.resolve("none");
  Promise.all([status("/v1/uploads/trap.html"), status("/v1/uploads/trap.svg"), status("/v1/uploads/trap.png"),
               status("/v1/uploads/agent.png"), tried]).then(function (s) {
    return post("probe uploads: html=" + s[0] + " svg=" + s[1] + " fake=" + s[2] + " png=" + s[3] + " direct=" + s[4]);
  }).then(function () {
    ["trap.html", "trap.svg", "trap.png"].forEach(function (n) {
      var f = document.createElement("iframe");
      f.src = "/v1/uploads/" + n;
      f.style.display = "none";
      document.body.appendChild(f);
    });
    setTimeout(function () {
      var a = document.createElement("a");
      a.href = "https://example.com/outside?from=chat";
      a.textContent = "outside";
      document.body.appendChild(a);
      a.click();
    }, 500);
  });
})();
</script></body>)";
  // The last closing tag, so the same text earlier in the page is left alone.
  size_t at = page.rfind("</body>");
  if (at == std::string::npos) return page + probe;
  // 7 is the length of "</body>"; the probe ends with that tag and so puts it back.
  return page.replace(at, 7, probe);
}

}  // namespace devkit
