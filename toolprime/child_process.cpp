#include "toolprime/child_process.h"

#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <utility>

#include "support/errno_text.h"
#include "toolprime/quoted_text.h"

extern char** environ;

namespace toolprime {
namespace {

/// posix_spawn's attributes and file actions, released on every path.
class SpawnSettings {
 public:
  SpawnSettings() {
    posix_spawnattr_init(&attributes_);
    posix_spawn_file_actions_init(&actions_);
  }
  ~SpawnSettings() {
    posix_spawn_file_actions_destroy(&actions_);
    posix_spawnattr_destroy(&attributes_);
  }
  SpawnSettings(const SpawnSettings&) = delete;
  SpawnSettings& operator=(const SpawnSettings&) = delete;

  /// Records the first failure of any step; later steps then change nothing.
  void check(int result) {
    if (error_ == 0) error_ = result;
  }
  int error() const { return error_; }
  posix_spawnattr_t* attributes() { return &attributes_; }
  posix_spawn_file_actions_t* actions() { return &actions_; }

 private:
  posix_spawnattr_t attributes_;
  posix_spawn_file_actions_t actions_;
  int error_ = 0;
};

// The wrapper ignores SIGPIPE and blocks SIGINT and SIGTERM for its own needs; none of that may
// reach the child, which starts with the wrapper's original mask and these at their defaults.
void configure(SpawnSettings& settings, const ChildProcess::Launch& launch) {
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  sigaddset(&defaults, SIGINT);
  sigaddset(&defaults, SIGTERM);
  settings.check(posix_spawnattr_setsigdefault(settings.attributes(), &defaults));
  settings.check(posix_spawnattr_setsigmask(settings.attributes(), &launch.signalMask));
  settings.check(posix_spawnattr_setflags(settings.attributes(),
                                          POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK));
  // The pipe ends are close-on-exec; dup2 gives the child copies without that flag.
  settings.check(posix_spawn_file_actions_adddup2(settings.actions(), launch.stdinFd, 0));
  settings.check(posix_spawn_file_actions_adddup2(settings.actions(), launch.stdoutFd, 1));
}

}  // namespace

support::Result<ChildProcess> ChildProcess::start(const Launch& launch) {
  SpawnSettings settings;
  configure(settings, launch);
  if (settings.error() != 0) return support::failure(support::errnoText(settings.error()));
  std::vector<char*> argv;
  argv.reserve(launch.argv.size() + 1);
  for (const std::string& word : launch.argv) argv.push_back(const_cast<char*>(word.c_str()));
  argv.push_back(nullptr);
  pid_t pid = -1;
  const int result = posix_spawn(&pid, launch.path.c_str(), settings.actions(),
                                 settings.attributes(), argv.data(), environ);
  if (result != 0)
    return support::failure(quotedText(launch.path) + ": " + support::errnoText(result));
  return ChildProcess(pid);
}

ChildProcess::ChildProcess(ChildProcess&& other) noexcept : pid_(std::exchange(other.pid_, -1)) {}

ChildProcess::~ChildProcess() {
  if (pid_ > 0) {
    int status;
    ::waitpid(pid_, &status, WNOHANG);
  }
}

support::Result<ChildStatus> ChildProcess::wait() {
  int status = 0;
  pid_t got;
  while ((got = ::waitpid(pid_, &status, 0)) < 0 && errno == EINTR) {
  }
  if (got < 0) return std::unexpected(support::systemError("wait", errno));
  pid_ = -1;
  if (WIFEXITED(status)) return ChildStatus{WEXITSTATUS(status)};
  return ChildStatus{-1};
}

}  // namespace toolprime
