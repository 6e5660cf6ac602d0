// The wrapper's threads: joined ones, which end before their owner goes, and detached ones,
// which run until the process ends.

#pragma once

#include <pthread.h>

#include <functional>

#include "support/error.h"

namespace toolprime {

/// A thread that runs one function and is joined when the object goes (or earlier, by join).
/// Starting one reports failure as a value instead of throwing.
class JoiningThread {
 public:
  static support::Result<JoiningThread> start(std::function<void()> body);

  JoiningThread(JoiningThread&& other) noexcept;
  JoiningThread& operator=(JoiningThread&&) = delete;
  JoiningThread(const JoiningThread&) = delete;
  ~JoiningThread() { join(); }

  /// Waits until the function has returned.
  void join();

 private:
  JoiningThread(pthread_t thread) : thread_(thread), joinable_(true) {}
  pthread_t thread_{};
  bool joinable_ = false;
};

/// Starts a thread that nobody joins; it ends with the process.
support::Result<> startDetachedThread(std::function<void()> body);

}  // namespace toolprime
