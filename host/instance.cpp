/*
 * Turns argument lists into a JSON line and back, and passes received lists to the handler. Both
 * deliver and onSecondInstance change the shared state under mu_ and then call drain, so lists
 * that come early wait in pending_ until a handler is set.
 */
#include "host/instance.h"

#include "internal/format.h"
#include "internal/json.h"

namespace host {

using internal::Fail;
using internal::Result;
using internal::json::Value;

std::string encodeArgs(const std::vector<std::string>& args) {
  Value list = Value::Array();
  for (const auto& a : args) list.Push(a);
  return internal::json::Write(list);
}

// One bad item fails the whole line, so no partial list reaches a caller.
Result<std::vector<std::string>> decodeArgs(std::string_view line) {
  auto doc = internal::json::Parse(line);
  if (!doc) return Fail(internal::Errorf("arguments: %w", doc.error()));
  if (!doc->IsArray()) return Fail(internal::Errorf("arguments: want a list, got %s", internal::json::TypeName(doc->type())));
  std::vector<std::string> args;
  for (const auto& item : doc->Items()) {
    if (!item.IsString()) return Fail(internal::Errorf("arguments: want texts, got %s", internal::json::TypeName(item.type())));
    args.emplace_back(item.Text());
  }
  return args;
}

void InstanceLock::onSecondInstance(Handler handler) {
  std::unique_lock lock(mu_);
  handler_ = std::move(handler);
  drain(lock);
}

void InstanceLock::deliver(std::vector<std::string> args) {
  std::unique_lock lock(mu_);
  pending_.push_back(std::move(args));
  drain(lock);
}

void InstanceLock::drain(std::unique_lock<std::mutex>& lock) {
  if (draining_) return;  // the thread that is draining picks the new list up
  draining_ = true;
  while (handler_ && !pending_.empty()) {
    auto args = std::move(pending_.front());
    pending_.erase(pending_.begin());
    // Copied under the lock, since onSecondInstance may replace handler_ while mu_ is free for the
    // call.
    Handler h = handler_;
    lock.unlock();
    h(std::move(args));
    lock.lock();
  }
  draining_ = false;
}

}  // namespace host
