// The wrapper's child: the file its program name stands for, and the process started from it.

#pragma once

#include <signal.h>
#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/error.h"

namespace toolprime {

/// The file to run for a program name. A name with a slash is that path. Any other name is
/// looked up in the directories of `searchPath` (the PATH value; nullopt when unset) in order,
/// an empty entry standing for the current directory: the first directory holding a
/// non-directory file of that name that we may execute gives the answer. A first match in a
/// relative directory is refused rather than run, and later directories are not tried, so a
/// program planted in the working directory can never be picked up by name. There is no
/// default search path.
support::Result<std::string> findProgram(std::string_view name,
                                         std::optional<std::string_view> searchPath);

/// How the child ended: its exit status, or -1 when a signal ended it.
struct ChildStatus {
  int exitCode = 0;
};

/// The child process. Life cycle: start it with its two pipe ends, keep the object while the
/// relay runs, then wait for it once. An object that was never waited for reaps the child in
/// its destructor if it has already ended, so no zombie is left behind; it never kills it.
class ChildProcess {
 public:
  struct Launch {
    std::string path;               ///< the file to run, as the lookup found it
    std::vector<std::string> argv;  ///< argument zero is the name as the command gave it
    int stdinFd = -1;               ///< becomes the child's standard input
    int stdoutFd = -1;              ///< becomes the child's standard output
    sigset_t signalMask{};          ///< the mask the child starts with
  };

  /// Starts the child: its standard input and output are the given descriptors, its standard
  /// error, environment, working directory and process group the wrapper's own. SIGPIPE, SIGINT
  /// and SIGTERM are at their default actions in it. Fails when the program cannot begin to run.
  static support::Result<ChildProcess> start(const Launch& launch);

  ChildProcess(ChildProcess&& other) noexcept;
  ChildProcess& operator=(ChildProcess&&) = delete;
  ChildProcess(const ChildProcess&) = delete;
  ~ChildProcess();

  pid_t pid() const { return pid_; }

  /// Waits for the child to end and collects its status.
  support::Result<ChildStatus> wait();

 private:
  explicit ChildProcess(pid_t pid) : pid_(pid) {}
  pid_t pid_;  ///< -1 once the child has been reaped
};

}  // namespace toolprime
