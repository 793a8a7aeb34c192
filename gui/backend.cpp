/*
 * Names services and judges their usability, converts them to and from the account type field by
 * field, counts routing rules and forwards log lines.
 */
#include "gui/backend.h"

#include "gui/text.h"
#include "internal/format.h"

namespace gui {

std::string Service::Title() const {
  if (!Name.empty()) return Name;
  return internal::Sprintf("服务 #%d", ID);
}

// An empty status counts as active, and case is ignored.
bool Service::usable() const { return ID > 0 && (Status.empty() || asciiLower(Status) == "active"); }

Service fromAccount(const account::Service& s) {
  return Service{.ID = s.ID, .Status = s.Status, .Name = s.Name, .NextDueDate = s.NextDueDate};
}

account::Service toAccount(const Service& s) {
  return account::Service{.ID = s.ID, .Status = s.Status, .Name = s.Name, .NextDueDate = s.NextDueDate};
}

int64_t Rules::Count() const {
  return int64_t(DirectDomains.size() + ProxyDomains.size() + DirectIPs.size() + ProxyIPs.size());
}

// A null backend or one without LineLog drops the line.
void logLine(Backend* backend, const std::string& text) {
  if (auto* sink = dynamic_cast<LineLog*>(backend)) sink->Log(text);
}

}  // namespace gui
