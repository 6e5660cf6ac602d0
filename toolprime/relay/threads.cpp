#include "toolprime/relay/threads.h"

#include <cerrno>
#include <memory>
#include <new>
#include <utility>

#include "support/errno_text.h"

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

support::Result<> startDetachedThread(std::function<void()> body) {
  support::Result<pthread_t> thread = launch(std::move(body));
  if (!thread) return std::unexpected(thread.error());
  pthread_detach(*thread);
  return {};
}

}  // namespace toolprime
