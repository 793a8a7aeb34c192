/*
 * Small helpers behind the shared records: titles, the usable test, conversion to and from the
 * account client's service, and optional logging.
 */
#include "backend/backend.h"

#include "internal/format.h"

namespace backend {

namespace {

// Folds only ASCII letters, whatever the locale: "ACTIVE" matches, "active " fails on its length.
bool isActive(std::string_view status) {
  static constexpr std::string_view active = "active";
  if (status.size() != active.size()) return false;
  for (size_t i = 0; i < status.size(); i++) {
    char c = status[i];
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    if (c != active[i]) return false;
  }
  return true;
}

}  // namespace

std::string Service::Title() const {
  if (!Name.empty()) return Name;
  return internal::Sprintf("服务 #%d", ID);
}

bool Service::usable() const { return ID > 0 && (Status.empty() || isActive(Status)); }

// Fields are listed by hand here and in toAccount; one added to the records must be added in both
// or it is lost on the way.
Service fromAccount(const account::Service& s) {
  return Service{.ID = s.ID, .Status = s.Status, .Name = s.Name, .NextDueDate = s.NextDueDate};
}

account::Service toAccount(const Service& s) {
  return account::Service{.ID = s.ID, .Status = s.Status, .Name = s.Name, .NextDueDate = s.NextDueDate};
}

int64_t Rules::Count() const {
  return int64_t(DirectDomains.size() + ProxyDomains.size() + DirectIPs.size() + ProxyIPs.size());
}

void logLine(Backend* backend, const std::string& text) {
  // The cast gives null for a null backend too, so the line is then dropped.
  if (auto* sink = dynamic_cast<LineLog*>(backend)) sink->Log(text);
}

}  // namespace backend
