#pragma once
// Pieces of the support chat that tests of the client's chat window need: uploads that are not
// pictures, and a probe that makes the page act on its own.
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace devkit {

// The body and content type of an upload that poses as one but is not a picture ("trap.html", an HTML
// page; "trap.svg", an SVG with a script; "trap.png", HTML under a picture's name); nullopt for others.
// Their scripts post "trap ran" to the chat when they run.
std::optional<std::pair<std::string, std::string>> ChatTrap(std::string_view name);

// The chat page with a script added that, once the widget is mounted, sends "probe: hello" through the
// form, fetches the three traps and a real picture, and "/v1/chat/direct-probe" of the origin in the
// query's "direct" straight over the network, posts the outcomes as "probe uploads: …", shows the
// traps in frames, then clicks a link to "https://example.com/outside?from=chat".
std::string WithChatProbe(std::string page);

}  // namespace devkit
