#pragma once
// Background tasks of the screens. A task gets copies of what it needs, calls Backend or Shop, and
// hands its result back as a function of the model through the model's resultPost, which drops it once
// the model is gone; it holds no pointer to the model.
#include <functional>

namespace gui {

using Task = std::function<void()>;
// Runs a function on the UI thread (and redraws); safe to call from any thread.
using PostFunc = std::function<void(Task)>;
// Starts a task beside the UI thread.
using GoFunc = std::function<void(Task)>;

// Runs the task on a thread of its own, detached. When no thread can be started the task runs at once
// on the caller's thread, so its result is never lost.
void spawn(Task task);

}  // namespace gui
