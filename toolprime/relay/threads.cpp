#include "toolprime/relay/threads.h"

#include <poll.h>

#include <cerrno>
#include <new>
#include <utility>

#include "support/errno_text.h"
#include "support/wait_ready.h"

namespace toolprime {
namespace {

void* runBody(void* argument) {
  std::unique_ptr<std::function<void()>> body(static_cast<std::function<void()>*>(argument));
  (*body)();
  return nullptr;
}

support::Result<pthread_t> launch(std::function<void()> body) {
  // Out of memory is a failure like the others, not an exception.
  std::unique_ptr<std::function<void()>> owned(new (std::nothrow)
                                                   std::function<void()>(std::move(body)));
  if (!owned) return support::failure(support::errnoText(ENOMEM));
  pthread_t thread;
  const int result = pthread_create(&thread, nullptr, runBody, owned.get());
  if (result != 0) return support::failure(support::errnoText(result));
  owned.release();  // NOLINT(bugprone-unused-return-value): the thread owns it now
  return thread;
}

}  // namespace

support::Result<JoiningThread> JoiningThread::start(std::function<void()> body) {
  support::Result<pthread_t> thread = launch(std::move(body));
  if (!thread) return std::unexpected(thread.error());
  return JoiningThread(*thread);
}

JoiningThread::JoiningThread(JoiningThread&& other) noexcept
    : thread_(other.thread_), joinable_(std::exchange(other.joinable_, false)) {}

void JoiningThread::join() {
  if (joinable_) pthread_join(thread_, nullptr);
  joinable_ = false;
}

support::Result<> LingeringThread::start(void (*body)(LingeringThread&)) {
  if (thread_) return support::failure("already started");  // its owner would wait for ever
  support::Result<support::Pipe> stopping = support::makePipe();
  if (!stopping) return std::unexpected(stopping.error());
  stopping_ = std::move(*stopping);
  // The object itself and a plain function: the function object holds them without memory.
  support::Result<JoiningThread> started = JoiningThread::start([this, body] {
    body(*this);
    (void)support::waitUntilReady(stopping_.readEnd.get(), POLLIN);
  });
  if (!started) {
    stopping_ = {};
    return std::unexpected(started.error());
  }
  thread_.emplace(std::move(*started));
  return {};
}

bool LingeringThread::pause(int milliseconds) const {
  return support::waitUntilReady(stopping_.readEnd.get(), POLLIN, milliseconds) == ETIMEDOUT;
}

void LingeringThread::stop() {
  if (!thread_) return;
  stopping_.writeEnd.reset();
  thread_.reset();  // joins
  stopping_.readEnd.reset();
}

support::Result<> startDetachedThread(std::function<void()> body) {
  support::Result<pthread_t> thread = launch(std::move(body));
  if (!thread) return std::unexpected(thread.error());
  pthread_detach(*thread);
  return {};
}

}  // namespace toolprime
