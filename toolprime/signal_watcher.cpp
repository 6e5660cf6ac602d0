#include "toolprime/signal_watcher.h"

#include <pthread.h>
#include <unistd.h>

#include <cerrno>

#include "toolprime/joining_thread.h"
#include "toolprime/process_logger.h"

namespace toolprime {
namespace {

const char* describe(int signal) {
  return signal == SIGTERM ? "terminated" : "interrupt";
}

[[noreturn]] void watch(sigset_t watched) {
  int received = 0;
  while (sigwait(&watched, &received) != 0) {
  }
  processLogger().log(std::string("[toolprime] received signal: ") + describe(received) +
                      ", exiting");
  ::_exit(0);
}

}  // namespace

support::Result<sigset_t> startSignalWatcher() {
  sigset_t watched;
  sigemptyset(&watched);
  sigaddset(&watched, SIGTERM);
  sigaddset(&watched, SIGINT);
  sigset_t original;
  pthread_sigmask(SIG_BLOCK, &watched, &original);
  if (support::Result<> started = startDetachedThread([watched] { watch(watched); }); !started)
    return support::failure(started.error().withStep("starting signal watcher"));
  return original;
}

}  // namespace toolprime
