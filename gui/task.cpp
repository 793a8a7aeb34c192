/*
 * Runs a task on a detached thread, or inline when none starts.
 */
#include "gui/task.h"

#include <memory>
#include <system_error>
#include <thread>
#include <utility>

namespace gui {

void spawn(Task task) {
  // Shared, so the catch branch still holds the task after a failed start.
  auto shared = std::make_shared<Task>(std::move(task));
  try {
    std::thread([shared] { (*shared)(); }).detach();
  } catch (const std::system_error&) {
    (*shared)();
  }
}

}  // namespace gui
