#include "toolprime/relay/signal_watcher.h"

#include <poll.h>
#include <pthread.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <optional>

#include "support/errno_text.h"
#include "support/unique_fd.h"
#include "toolprime/process_logger.h"
#include "toolprime/relay/threads.h"

namespace toolprime {
namespace {

/// Set by whichever comes first: the watcher seeing a signal, or the main thread ending the
/// wrapper by itself. The other one then leaves the ending to it.
std::atomic<bool> endingClaimed{false};

bool claimEnding() {
  return !endingClaimed.exchange(true);
}

/// Waits, without end, for the thread that claimed the ending to end the process.
[[noreturn]] void leaveEndingToOther() {
  for (;;) ::pause();
}

/// The watched signals, readable from a descriptor while they are pending. Reading one takes
/// it; seeing that one is pending does not, so whoever claims the ending can still take it.
support::UniqueFd& signalDescriptor() {
  static support::UniqueFd fd;
  return fd;
}

sigset_t watchedSignals() {
  sigset_t watched;
  sigemptyset(&watched);
  sigaddset(&watched, SIGTERM);
  sigaddset(&watched, SIGINT);
  return watched;
}

/// Takes one pending watched signal, if there is one; never blocks.
std::optional<int> takePendingSignal(int fd) {
  signalfd_siginfo info{};
  ssize_t got = -1;
  do {
    got = ::read(fd, &info, sizeof info);
  } while (got < 0 && errno == EINTR);
  if (got != static_cast<ssize_t>(sizeof info)) return std::nullopt;
  return static_cast<int>(info.ssi_signo);
}

/// Waits until a watched signal is pending, leaving it pending.
void waitUntilSignalPending(int fd) {
  pollfd watch{fd, POLLIN, 0};
  while (::poll(&watch, 1, -1) != 1 || (watch.revents & POLLIN) == 0) {
  }
}

/// The signal ends the wrapper now: its line is written only if that needs no waiting, so a
/// client that does not drain standard error cannot hold the wrapper up.
[[noreturn]] void endBySignal(int signal) {
  (void)processLogger().logWithoutWaiting(signal == SIGTERM
                                              ? "[toolprime] received signal: terminated, exiting"
                                              : "[toolprime] received signal: interrupt, exiting");
  ::_exit(0);
}

[[noreturn]] void watch(int fd) {
  waitUntilSignalPending(fd);
  if (!claimEnding()) leaveEndingToOther();
  // Nobody else takes the watched signals, so the one seen is still there.
  for (;;) {
    if (std::optional<int> signal = takePendingSignal(fd)) endBySignal(*signal);
    waitUntilSignalPending(fd);
  }
}

}  // namespace

support::Result<sigset_t> startSignalWatcher() {
  const sigset_t watched = watchedSignals();
  sigset_t original;
  pthread_sigmask(SIG_BLOCK, &watched, &original);
  support::UniqueFd& fd = signalDescriptor();
  fd.reset(::signalfd(-1, &watched, SFD_NONBLOCK | SFD_CLOEXEC));
  if (!fd)
    return support::failure(
        support::Error(support::errnoText(errno)).withStep("starting signal watcher"));
  const int watchedFd = fd.get();
  if (support::Result<> started = startDetachedThread([watchedFd] { watch(watchedFd); }); !started)
    return support::failure(started.error().withStep("starting signal watcher"));
  return original;
}

void settleSignalsBeforeEnding() {
  if (!claimEnding()) leaveEndingToOther();
  const support::UniqueFd& fd = signalDescriptor();
  if (!fd) return;
  if (std::optional<int> signal = takePendingSignal(fd.get())) endBySignal(*signal);
}

}  // namespace toolprime
