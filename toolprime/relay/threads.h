// The wrapper's threads: joined ones, which end before their owner goes, and detached ones,
// which run until the process ends.

#pragma once

#include <pthread.h>

#include <functional>
#include <memory>
#include <optional>

#include "support/error.h"
#include "support/pipe.h"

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
/// memory as soon as the function has returned. The function may pause meanwhile, and learns so
/// when its owner is going. Not moved once started.
class LingeringThread {
 public:
  LingeringThread() = default;
  LingeringThread(const LingeringThread&) = delete;
  LingeringThread& operator=(const LingeringThread&) = delete;
  ~LingeringThread() { stop(); }

  /// Runs `body` on a thread of its own, given this object; fails when it has been started
  /// before.
  support::Result<> start(void (*body)(LingeringThread&));
  /// For the body: waits `milliseconds`; false as soon as stop has been asked (at once when it
  /// has been), or when the wait cannot be had.
  bool pause(int milliseconds) const;
  /// Lets the thread end once `body` has returned, cutting its pause short, and waits until it
  /// has.
  void stop();

 private:
  // Closing the write end asks the thread to stop: the read end is readable from then on, which
  // a poll sees at once, with no lock in the program.
  support::Pipe stopping_;
  std::optional<JoiningThread> thread_;
};

/// Starts a thread that nobody joins; it ends with the process.
support::Result<> startDetachedThread(std::function<void()> body);

}  // namespace toolprime
