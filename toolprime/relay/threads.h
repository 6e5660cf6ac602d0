// The wrapper's threads: joined ones, which end before their owner goes, and detached ones,
// which run until the process ends.

#pragma once

#include <pthread.h>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>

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

/// A thread that runs one function and then waits until its owner goes (or until stop), and only
/// then ends: ending a thread runs the C library's code for it, which would otherwise come into
/// memory as soon as the function has returned. Not moved once started.
class LingeringThread {
 public:
  LingeringThread() = default;
  LingeringThread(const LingeringThread&) = delete;
  LingeringThread& operator=(const LingeringThread&) = delete;
  ~LingeringThread() { stop(); }

  /// Runs `body` on a thread of its own; fails when it has been started before.
  support::Result<> start(void (*body)());
  /// Lets the thread end once `body` has returned, and waits until it has.
  void stop();

 private:
  std::atomic<bool> ending_{false};
  std::optional<JoiningThread> thread_;
};

/// Starts a thread that nobody joins; it ends with the process.
support::Result<> startDetachedThread(std::function<void()> body);

}  // namespace toolprime
