// The dedicated lines' texts, the IP reveal and the remarks.
#include "gui/model/dedi.h"

#include <cmath>
#include <ctime>

#include "gui/account/timetext.h"
#include "gui/kit/regions.h"
#include "gui/kit/text.h"
#include "gui/model/model.h"
#include "internal/format.h"

namespace gui {

using internal::Sprintf;

// The remark is trimmed when read, so one made of blanks counts as none and callers fall back to
// the city.
std::string dediName(const std::map<std::string, std::string>& names, const Server& s) {
  auto it = names.find(s.Name);
  return it == names.end() ? std::string() : std::string(trimSpace(it->second));
}

std::string dediCity(const Server& s) {
  if (!s.City.empty()) return s.City;
  auto [r, known] = regionOf(s.ISO);
  return known ? r.name : std::string();
}

std::string dediTitle(const std::map<std::string, std::string>& names, const Server& s) {
  if (std::string n = dediName(names, s); !n.empty()) return n;
  if (std::string c = dediCity(s); !c.empty()) return c;
  return "独享 IP";
}

// The city is added just when the title is not already the city, so a line without a remark does
// not show it twice.
std::string dediPlace(const std::map<std::string, std::string>& names, const Server& s) {
  std::string title = dediTitle(names, s), city = dediCity(s);
  if (!city.empty() && city != title) return title + " · " + city;
  return title;
}

std::string dediPlaceLine(const Server& s) {
  if (auto p = trimSpace(s.Product); !p.empty()) return std::string(p);
  std::string c = dediCity(s);
  auto [r, known] = regionOf(s.ISO);
  if (!known) return c;
  if (c.empty() || c == r.name) return r.name;
  return r.name + "-" + c;
}

// 1500 gives "1.5 Gbps" and 2000 goes from "2.0" over "2." to "2 Gbps". 1550 would lose digits
// with one decimal, so it stays "1550 Mbps".
std::string bandwidthLabel(int64_t mbps) {
  if (mbps < 1000 || mbps % 100 != 0) return Sprintf("%d Mbps", mbps);
  std::string g = Sprintf("%.1f", double(mbps) / 1000);
  if (g.ends_with('0')) g.pop_back();
  if (g.ends_with('.')) g.pop_back();
  return g + " Gbps";
}

std::string slashMinutes(Time t) {
  return slashTime(std::chrono::time_point_cast<std::chrono::microseconds>(t));
}

std::string dediExpiry(const Server& s) {
  if (s.ExpiresAt != Time{}) return slashMinutes(s.ExpiresAt) + " 到期";
  if (!s.Expiry.empty()) return s.Expiry;
  return "长期有效";
}

// Rounds up, so a countdown shows 1 until the time is really over: 1.2 s gives 2, exactly 1 s
// gives 1.
int64_t revealSeconds(std::chrono::nanoseconds left) {
  using namespace std::chrono;
  if (left <= nanoseconds::zero()) return 0;
  return duration_cast<seconds>(left + seconds(1) - nanoseconds(1)).count();
}

std::string remarkOf(std::string_view text) {
  std::string_view t = trimSpace(text);
  size_t chars = 0, at = 0;
  while (at < t.size()) {
    // UTF-8 continuation bytes are not counted, and the loop stops at the first byte of the
    // character past remarkMax, so the cut cannot split a character.
    if ((static_cast<unsigned char>(t[at]) & 0xC0) != 0x80) {
      if (chars == remarkMax) break;
      chars++;
    }
    at++;
  }
  return std::string(t.substr(0, at));
}

// Adds calendar days in local time, so the time of day survives a daylight-saving change, where
// adding 24-hour blocks would shift it. Those blocks remain as the fallback when a conversion
// fails.
Time addDays(Time t, int64_t days) {
  using namespace std::chrono;
  std::time_t secs = system_clock::to_time_t(t);
  auto rest = t - system_clock::from_time_t(secs);
  std::tm tm{};
#ifdef _WIN32
  if (localtime_s(&tm, &secs) != 0) return t + hours(24 * days);
#else
  if (!localtime_r(&secs, &tm)) return t + hours(24 * days);
#endif
  tm.tm_mday += static_cast<int>(days);
  // -1 lets mktime work out daylight saving for the new date; it also carries a day such as
  // January 32 over to February 1.
  tm.tm_isdst = -1;
  std::time_t out = std::mktime(&tm);
  if (out == std::time_t(-1)) return t + hours(24 * days);
  return system_clock::from_time_t(out) + rest;
}

// ---- Model: the tab's actions ----

namespace {

// A dialog of the slot about one line that loads nothing (the reveal, the remark).
void openPlainVas(vasState& vas, const char* kind, const Server& s) {
  vasState next;
  next.kind = kind;
  next.item = s;
  // The number continues from the replaced dialog instead of restarting, so the two can be told
  // apart.
  next.seq = vas.seq + 1;
  vas = std::move(next);
}

}  // namespace

std::string Model::dediTitle(const Server& s) const { return gui::dediTitle(DediNames, s); }

// Also removes an entry whose time has run out, so asking is what hides the address again.
std::chrono::nanoseconds Model::ipLeft(const std::string& name) {
  auto it = dedi.shown.find(name);
  if (it == dedi.shown.end()) return {};
  auto left = it->second - now();
  if (left > std::chrono::nanoseconds::zero()) return left;
  dedi.shown.erase(it);
  return {};
}

void Model::toggleIP(const Server& s) {
  if (ipLeft(s.Name) > std::chrono::nanoseconds::zero()) {
    dedi.shown.erase(s.Name);
    return;
  }
  // The slot is shared with orders, and opening a dialog would overwrite a running one.
  if (vas.ordering) return;
  openPlainVas(vas, "showip", s);
}

void Model::showIP() {
  // Must come before closeVas, as the line's name is read from the slot.
  dedi.shown[vas.item.Name] = now() + revealFor;
  closeVas();
}

void Model::editDediName(const Server& s) {
  if (vas.ordering) return;
  dedi.editing = s.Name;
  dedi.text = gui::dediName(DediNames, s);
  openPlainVas(vas, "rename", s);
}

void Model::saveDediName() {
  if (dedi.editing.empty()) return;
  std::string remark = remarkOf(dedi.text);
  // An empty remark removes the entry, which brings back the city or the fixed title.
  if (remark.empty()) DediNames.erase(dedi.editing);
  else DediNames[dedi.editing] = remark;
  dedi.editing.clear();
  dedi.text.clear();
  if (vas.kind == "rename") closeVas();  // closeVas keeps the slot of a running order
  B->SaveSettings(settings());
}

void Model::cancelDediName() {
  dedi.editing.clear();
  dedi.text.clear();
  closeVas();
}

}  // namespace gui
