/*
 * Loads the pictures and the globe data into a State built aside, then moves it into a
 * function-local static that the accessors read. Until loadResources has succeeded, icon returns
 * an empty picture and the glyphs are default ones. Flags take another path: flag reads, parses
 * and caches them on demand, through the file source that the load stored. A later successful load
 * replaces the whole State, cached flags included.
 */
#include "gui/kit/resources.h"

#include <array>
#include <future>
#include <vector>

#include "gui/kit/palette.h"
#include "gui/kit/tables.h"
#include "gui/kit/text.h"
#include "internal/format.h"

namespace gui {
namespace {

// The order decides which bad icon is reported: with both edit and power missing, power is named.
// The size is written out, so removing a name without lowering 58 leaves an empty entry that
// loadIcon would look up as "assets/icons/.svg".
constexpr std::array<std::string_view, 58> names{
    "power",    "servers",  "user",    "terminal", "route",   "settings", "help",      "refresh",  "check",
    "chevup",   "chevdown", "chevright", "down",   "up",      "logout",   "cart",      "gift",     "conn",
    "buy",      "orders",   "wallet",  "devices",  "invite",  "notice",   "home",      "status",   "service",
    "pin",      "collapse", "speed",   "test",     "swap",    "reset",    "upgrade",   "adddev",   "renew",
    "info",     "sysproxy", "vnic",    "close",    "upload",  "login",    "shield",    "click",    "users",
    "rate",     "recharge", "logoutall", "web",    "mail",    "eye",      "eyeoff",    "edit",     "activity",
    "alert",    "check2",   "homepin", "trayapp",
};

// With the default stroke width of 1, the line at y 5.5 covers y 5 to 6, one whole pixel row at 10
// px; at y 5 it would straddle two.
constexpr std::string_view minimizeText =
    R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 10 10" fill="none" stroke="currentColor">)"
    R"(<path d="M0 5.5H10"/></svg>)";
constexpr std::string_view maximizeText =
    R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 10 10" fill="none" stroke="currentColor">)"
    R"(<rect x="0.5" y="0.5" width="9" height="9" rx="1"/></svg>)";
constexpr std::string_view closeText =
    R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 10 10" fill="none" stroke="currentColor">)"
    R"(<path d="M0.5 0.5L9.5 9.5M9.5 0.5L0.5 9.5"/></svg>)";

struct State {
  // Kept after the load because flag still reads files through it.
  FileSource files = embeddedFile;
  ui::Bitmap appIcon;
  std::map<std::string, SvgPicture, std::less<>> icons;
  // An empty optional marks a code whose picture failed, so it is not read again.
  std::map<std::string, std::optional<SvgPicture>, std::less<>> flags;
  GlobeData globe;
  SvgPicture minimize, maximize, close;
};

State& state() {
  static State s;
  return s;
}

internal::Result<SvgPicture> loadIcon(const FileSource& files, std::string_view name) {
  auto bytes = files(internal::Sprintf("assets/icons/%s.svg", name));
  if (!bytes) return internal::Fail(internal::Sprintf("gui: missing icon %s", name));
  auto pic = parseSvg(*bytes);
  if (!pic) return internal::Fail(internal::Errorf("gui: bad icon %s: %w", name, pic.error()));
  return pic;
}

internal::Result<SvgPicture> glyph(std::string_view name, std::string_view text) {
  auto pic = parseSvg(text);
  if (!pic) return internal::Fail(internal::Errorf("gui: bad glyph %s: %w", name, pic.error()));
  return pic;
}

}  // namespace

internal::Result<> loadResources(FileSource files) {
  // A failure return drops next and leaves the static State as it was.
  State next;
  next.files = std::move(files);

  // The application icon and the globe data, the longest parts, decode on workers while the line
  // icons are parsed here (all here when no thread can be started); failures still come in the fixed
  // order: app icon, line icons, globe data, glyphs.
  constexpr auto policy = std::launch::async | std::launch::deferred;
  // Files are read on the calling thread and the workers get views of the bytes, so the source
  // need not be thread-safe.
  auto png = next.files("assets/appicon.png");
  std::future<internal::Result<ui::Bitmap>> appIcon;
  if (png) appIcon = std::async(policy, [bytes = *png] { return ui::Bitmap::Decode(bytes); });
  auto globeText = next.files("assets/globe.json");
  std::future<internal::Result<GlobeData>> globe;
  if (globeText) globe = std::async(policy, [text = *globeText] { return decodeGlobeData(text); });

  // Held back because a bad app icon is reported first, and its result is not known yet.
  std::optional<internal::Error> iconFailure;
  for (std::string_view name : names) {
    auto pic = loadIcon(next.files, name);
    if (!pic) {
      iconFailure = pic.error();
      break;
    }
    next.icons.emplace(std::string(name), std::move(*pic));
  }

  // Without bytes no task was started, so the future holds nothing and get must not be called on
  // it.
  if (!png) return internal::Fail("gui: bad app icon: missing");
  // Waits for the worker, or decodes here if the task was deferred. A return that skips globe.get
  // still waits for a running worker, in the future's destructor.
  auto bmp = appIcon.get();
  if (!bmp) return internal::Fail(internal::Errorf("gui: bad app icon: %w", bmp.error()));
  next.appIcon = std::move(*bmp);
  if (iconFailure) return internal::Fail(*iconFailure);

  if (!globeText) return internal::Fail("gui: globe data: missing");
  auto decoded = globe.get();
  if (!decoded) return internal::Fail(internal::Errorf("gui: globe data: %w", decoded.error()));
  next.globe = std::move(*decoded);

  // Pointers, because the loop copies each tuple and the parsed picture has to land in next.
  for (auto [pic, name, text] : {std::tuple{&next.minimize, "minimize", minimizeText},
                                 std::tuple{&next.maximize, "maximize", maximizeText},
                                 std::tuple{&next.close, "close", closeText}}) {
    auto parsed = glyph(name, text);
    if (!parsed) return internal::Fail(parsed.error());
    *pic = std::move(*parsed);
  }

  // next.flags is still empty, so this move also empties the flag cache. ringCache and the look
  // live outside State and are reset after the last failure return.
  state() = std::move(next);
  ringCache.clear();
  applyLook(false);
  return {};
}

std::span<const std::string_view> iconNames() { return names; }

const SvgPicture& icon(std::string_view name) {
  // Static, so the reference returned for an unknown name outlives the call.
  static const SvgPicture none;
  const auto& icons = state().icons;
  auto it = icons.find(name);
  return it == icons.end() ? none : it->second;
}

const SvgPicture* flag(std::string_view code) {
  State& s = state();
  std::string key = asciiLower(trimSpace(code));
  if (key.empty()) key = "unknow";
  auto it = s.flags.find(key);
  if (it == s.flags.end()) {
    auto bytes = s.files(internal::Sprintf("assets/flags/%s.svg", key));
    // The fallback covers a missing file; a file that is there but does not parse gives nullptr.
    if (!bytes) bytes = s.files("assets/flags/unknow.svg");
    std::optional<SvgPicture> pic;
    if (bytes) {
      if (auto parsed = parseSvg(*bytes)) pic = std::move(*parsed);
    }
    // Stored under the requested key even for the fallback, so "zz" gets its own entry. Map nodes
    // stay put, so pointers already handed out survive later inserts.
    it = s.flags.emplace(std::move(key), std::move(pic)).first;
  }
  return it->second ? &*it->second : nullptr;
}

const std::map<std::string, std::optional<SvgPicture>, std::less<>>& flagCache() { return state().flags; }

const ui::Bitmap& appPicture() { return state().appIcon; }
const GlobeData& globeData() { return state().globe; }
const SvgPicture& minimizeGlyph() { return state().minimize; }
const SvgPicture& maximizeGlyph() { return state().maximize; }
const SvgPicture& closeGlyph() { return state().close; }

}  // namespace gui
