/*
 * Reads the unlock board from JSON, fetches it for the client and builds picture paths under one
 * fixed folder. Client::UnlockData sorts out transport and HTTP failures first, then hands the
 * body to readBoard, which tries it as a bare board and next as an envelope. The readValue
 * overloads tie each record's fields to their JSON keys. IconPath and ShotPath do their own
 * checks, then both end in safePicturePath and give an empty string for a refusal.
 */
#include "account/unlock.h"

#include "account/call.h"
#include "account/text.h"
#include "internal/format.h"

namespace account {

using internal::Fail;
using internal::Result;

bool readValue(const JSON& v, UnlockCount& x, ReadCtx& c) {
  return Fields(v, c)("ok", x.OK)("no", x.No)("total", x.Total);
}

bool readValue(const JSON& v, UnlockBrowser& x, ReadCtx& c) { return Fields(v, c)("status", x.Status)("at", x.At); }

bool readValue(const JSON& v, UnlockAvail& x, ReadCtx& c) {
  Fields f(v, c);
  if (!f("probes", x.Probes)("fail", x.Fail)("hours", x.Hours)("covered_hours", x.CoveredHours)("browser", x.Browser))
    return false;
  // A missing rate and a null one both set NoRate and leave Rate at 0. A rate of 0 that was sent
  // keeps NoRate false, so a reader of the record must look at NoRate before taking 0 as a
  // measured value.
  const JSON* rate = f.Find("rate");
  x.NoRate = !rate || rate->IsNull();
  if (x.NoRate) {
    x.Rate = 0;
    return true;
  }
  return f("rate", x.Rate);
}

bool readValue(const JSON& v, UnlockShot& x, ReadCtx& c) {
  return Fields(v, c)("id", x.ID)("at", x.At)("status", x.Status)("text", x.Text)("image", x.Image);
}

bool readValue(const JSON& v, UnlockShots& x, ReadCtx& c) {
  return Fields(v, c)("mode", x.Mode)("list", x.List)("latest", x.Latest);
}

bool readValue(const JSON& v, UnlockCell& x, ReadCtx& c) {
  return Fields(v, c)("id", x.ID)("name", x.Name)("category", x.Category)("state", x.State)("text", x.Text)(
      "region", x.Region)("avail", x.Avail)("shots", x.Shots);
}

bool readValue(const JSON& v, UnlockRegion& x, ReadCtx& c) {
  return Fields(v, c)("key", x.Key)("code", x.Code)("country", x.Country)("name", x.Name)("count", x.Count)(
      "cells", x.Cells);
}

bool readValue(const JSON& v, UnlockInk& x, ReadCtx& c) { return Fields(v, c)("fg", x.FG)("bg", x.BG); }

bool readValue(const JSON& v, UnlockState& x, ReadCtx& c) {
  return Fields(v, c)("text", x.Text)("light", x.Light)("dark", x.Dark);
}

bool readValue(const JSON& v, UnlockHour& x, ReadCtx& c) {
  return Fields(v, c)("text", x.Text)("light", x.Light)("dark", x.Dark);
}

bool readValue(const JSON& v, UnlockDisplay& x, ReadCtx& c) {
  return Fields(v, c)("categories", x.Categories)("states", x.States)("hours", x.Hours)("refresh_secs", x.RefreshSecs)(
      "shot_words", x.ShotWords)("icon", x.Icon);
}

bool readValue(const JSON& v, UnlockData& x, ReadCtx& c) {
  return Fields(v, c)("ts", x.TS)("regions", x.Regions)("display", x.Display);
}

namespace {

const std::string_view kBase = "/v1/unlock-data/";

// A control byte, or below 0x21 (the blank too) where the text goes on the wire as it is.
bool hasControl(std::string_view s, bool wire = false) {
  for (char ch : s) {
    // Without the cast, bytes from 0x80 up are negative where char is signed, and UTF-8 text would
    // count as control characters.
    unsigned char c = static_cast<unsigned char>(ch);
    if (c < (wire ? 0x21 : 0x20) || c == 0x7f) return true;
  }
  return false;
}

// The picture paths come from the service's data and are fetched from the service's address: beside
// the visible "..", "://" and control characters, their percent-encoded forms are refused too, since
// servers decode them before resolving the path.
bool safePicturePath(std::string_view path) {
  if (hasControl(path, true)) return false;
  std::string decoded = PercentDecode(path);
  // The decoded form gets the looser limit, under which a blank is allowed: "a%20b.png" passes
  // while a literal "a b.png" has already failed above. "%2e%2e" is caught here, as it decodes to
  // "..".
  for (std::string_view s : {path, std::string_view(decoded)}) {
    if (s.find("..") != std::string_view::npos || s.find("://") != std::string_view::npos || hasControl(s))
      return false;
  }
  return true;
}

// The board, from the bare document or from an envelope's "data"; an error only for an envelope that
// carries a non-zero code with a message.
Result<std::optional<account::UnlockData>> readBoard(std::string_view body) {
  auto doc = internal::json::Parse(body);
  // A body that is not JSON gives an empty optional, not an error; the caller words that as having
  // no data.
  if (!doc) return std::optional<account::UnlockData>();
  account::UnlockData d;
  // At least one region is required, so an envelope, which has no regions at its top level, goes
  // on to the steps below.
  if (ReadInto(*doc, d) && !d.Regions.empty()) return std::optional(std::move(d));
  if (!doc->IsObject()) return std::optional<account::UnlockData>();
  int64_t code = 0;
  std::string message;
  JSON data;
  bool hasData = doc->Find("data") != nullptr;
  ReadCtx c;
  if (!Fields(*doc, c)("code", code)("message", message)("data", data)) return std::optional<account::UnlockData>();
  std::string_view text = TrimSpace(message);
  // The message is tested after trimming. A non-zero code with a blank message is no error here,
  // and "data" still gets its chance to supply a board.
  if (code != 0 && !text.empty()) return Fail(std::string(text));
  if (hasData) {
    account::UnlockData inner;
    if (ReadInto(data, inner) && !inner.Regions.empty()) return std::optional(std::move(inner));
  }
  return std::optional<account::UnlockData>();
}

}  // namespace

std::string UnlockData::IconPath(std::string_view id) const {
  std::string_view tpl = TrimSpace(Display.Icon);
  if (tpl.empty() || id.empty() || tpl.find("..") != std::string_view::npos ||
      tpl.find("://") != std::string_view::npos || tpl.front() == '/')
    return "";
  // Only the id is escaped, so the template keeps its own slashes: "icons/{id}.png" with "a/b"
  // ends in "icons/a%2Fb.png".
  std::string escaped = PathEscape(id);
  std::string out(kBase);
  // One pass over the template replaces every "{id}"; inserted text is not scanned again.
  for (size_t i = 0; i < tpl.size();) {
    if (tpl.substr(i, 4) == "{id}") {
      out += escaped;
      i += 4;
    } else {
      out += tpl[i++];
    }
  }
  return safePicturePath(out) ? out : "";
}

std::string ShotPath(std::string_view ref) {
  std::string_view r = TrimSpace(ref);
  // A "?" or "#" would end the path and start a query or fragment, so neither is accepted.
  if (r.empty() || r.find("..") != std::string_view::npos || r.find("://") != std::string_view::npos ||
      r.find_first_of("?#\\") != std::string_view::npos)
    return "";
  std::string out;
  // A reference is either already under kBase or relative to it; one starting with "/" elsewhere,
  // "//host" included, is refused.
  if (r.starts_with(kBase)) out = std::string(r);
  else if (!r.starts_with('/')) out = std::string(kBase) + std::string(r);
  else return "";
  return safePicturePath(out) ? out : "";
}

// The return type needs its namespace because the method's own name hides the record's inside
// Client.
Result<account::UnlockData> Client::UnlockData() {
  auto r = send("GET", "/v1/unlock-data/app.json", {});
  if (!r) {
    if (r.error().Empty()) return Fail("网络错误：网络错误");
    return Fail(internal::Sprintf("网络错误：%v", r.error()));
  }
  // Tested before the general range check, which would otherwise report 401 as a plain HTTP
  // failure.
  if (r->StatusCode == 401) return Fail(ErrLoginExpired);
  if (r->StatusCode < 200 || r->StatusCode > 299)
    return Fail(internal::Sprintf("AI·流媒体状态暂时无法获取（HTTP %d）", r->StatusCode));
  // Two layers come back: the outer result fails with the service's own message, the inner
  // optional is empty when no board was found. Both must be checked before the double dereference.
  auto board = readBoard(r->Body);
  if (!board) return std::unexpected(board.error());
  if (!*board) return Fail("AI·流媒体状态暂时没有数据");
  return std::move(**board);
}

}  // namespace account
