#pragma once
// The announcement layer: the list dialog, the reading dialog with the formatted body and its
// pictures, and the strip above the node list. UI thread only; the palette must hold the frame's look.
#include <string>
#include <string_view>

#include "gui/kit/widgets.h"
#include "gui/records.h"

namespace gui {

class Model;

// The layer: the list unless opened from the strip, then the reading dialog; nothing while closed.
void noticeDialogs(ui::Context& ctx, Model& m);
// Modal "notices": head, then the spinner, the first load's error, "暂无公告" or the rows.
void noticeList(ui::Context& ctx, Model& m);
// "notice-scrim" with the panel "notice-dialog", drawn while an announcement is open.
void noticeOpen(ui::Context& ctx, Model& m);
// The open announcement's body: spinner, error with "重试", or its blocks.
void noticeBody(ui::Context& ctx, Model& m, const account::Announcement& a);
// A picture block: the placeholder, the picture at its drawn size, or "图片无法加载".
void noticePicture(ui::Context& ctx, Model& m, const std::string& src);
// "notice-strip": the first announcement, "查看" and its close; nothing when not due.
void noticeStrip(ui::Context& ctx, Model& m);

// A date of the service in local time: "03/07" in the year of now, "2023/03/07" in another; text that
// is no RFC 3339 time through shortTime.
std::string noticeDate(Time now, std::string_view text);
// The strip's close icon colour.
Color noticeCloseInk();
// A link of a body checked again before the system opens it: "http" or "https" in lower case, "://",
// a host of ASCII letters, digits, hyphens and dots (or a bracketed IPv6 address), an optional port,
// no user part, and nothing but printable characters after it.
bool noticeLinkOK(std::string_view address);

}  // namespace gui
