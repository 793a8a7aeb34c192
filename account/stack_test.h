#pragma once
// Runs a test body on a thread with a small stack, to show that a walk does not recurse.
#include <pthread.h>

#include <cstddef>
#include <functional>

namespace account {

inline bool RunOnStack(std::size_t bytes, std::function<void()> body) {
  pthread_attr_t attr;
  if (pthread_attr_init(&attr) != 0) return false;
  bool ok = pthread_attr_setstacksize(&attr, bytes) == 0;
  pthread_t thread;
  auto run = [](void* f) -> void* {
    (*static_cast<std::function<void()>*>(f))();
    return nullptr;
  };
  ok = ok && pthread_create(&thread, &attr, run, &body) == 0;
  pthread_attr_destroy(&attr);
  return ok && pthread_join(thread, nullptr) == 0;
}

}  // namespace account
