#include "toolprime/relay/child_process.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "support/errno_text.h"
#include "toolprime/log_text.h"

extern char** environ;  // NOLINT(readability-redundant-declaration): POSIX has programs declare it

namespace toolprime {
namespace {

bool isExecutableFile(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0 || S_ISDIR(info.st_mode)) return false;
  // AT_EACCESS asks with the effective user and group, which exec goes by too, rather than the
  // real ones.
  return ::faccessat(AT_FDCWD, path.c_str(), X_OK, AT_EACCESS) == 0;
}

}  // namespace

support::Result<std::string> findProgram(std::string_view name,
                                         std::optional<std::string_view> searchPath) {
  if (name.empty()) return support::failure("empty program name");
  if (name.find('/') != std::string_view::npos) return std::string(name);
  if (!searchPath || searchPath->empty())
    return support::failure(quotedText(name) +
                            ": PATH is unset or empty, so there is nowhere to search");
  std::string_view rest = *searchPath;
  for (;;) {
    const std::size_t colon = rest.find(':');
    const std::string_view entry = rest.substr(0, colon);
    const std::string directory = entry.empty() ? std::string(".") : std::string(entry);
    const std::string candidate = directory + "/" + std::string(name);
    if (isExecutableFile(candidate)) {
      // Checked only after a match, so a relative entry that holds no such program does no harm to
      // the search. With "rel:/usr/bin", a missing rel/tool lets /usr/bin/tool be found, while an
      // executable one ends in failure.
      if (entry.empty() || entry.front() != '/')
        return support::failure(quotedText(name) + ": found as " + quotedText(candidate) +
                                " through a relative PATH entry, refused");
      return candidate;
    }
    // Breaking only after the entry was tried lets a trailing colon count: "/a:" leaves an empty
    // rest, which is tried as "." before the loop ends.
    if (colon == std::string_view::npos) break;
    rest.remove_prefix(colon + 1);
  }
  return support::failure(quotedText(name) +
                          ": no executable file of that name in any PATH directory");
}

namespace {

/// posix_spawn's attributes and file actions, released on every path.
class SpawnAttributes {
 public:
  SpawnAttributes() {
    posix_spawnattr_init(&attributes_);
    posix_spawn_file_actions_init(&actions_);
  }
  ~SpawnAttributes() {
    posix_spawn_file_actions_destroy(&actions_);
    posix_spawnattr_destroy(&attributes_);
  }
  SpawnAttributes(const SpawnAttributes&) = delete;
  SpawnAttributes& operator=(const SpawnAttributes&) = delete;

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
void configure(SpawnAttributes& spawn, const ChildProcess::Launch& launch) {
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  sigaddset(&defaults, SIGINT);
  sigaddset(&defaults, SIGTERM);
  // An ignored signal stays ignored across exec, so SIGPIPE has to be reset explicitly.
  spawn.check(posix_spawnattr_setsigdefault(spawn.attributes(), &defaults));
  spawn.check(posix_spawnattr_setsigmask(spawn.attributes(), &launch.signalMask));
  // Without these flags posix_spawn disregards the signal set and the mask recorded above.
  spawn.check(
      posix_spawnattr_setflags(spawn.attributes(), POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK));
  // The pipe ends are close-on-exec; dup2 gives the child copies without that flag.
  spawn.check(posix_spawn_file_actions_adddup2(spawn.actions(), launch.stdinFd, 0));
  spawn.check(posix_spawn_file_actions_adddup2(spawn.actions(), launch.stdoutFd, 1));
}

}  // namespace

// Leaves both descriptors open in the wrapper; closing them there remains the caller's task.
support::Result<ChildProcess> ChildProcess::start(const Launch& launch) {
  SpawnAttributes spawn;
  configure(spawn, launch);
  if (spawn.error() != 0) return support::failure(support::errnoText(spawn.error()));
  std::vector<char*> argv;
  argv.reserve(launch.argv.size() + 1);
  // The pointers refer to the strings in `launch`, which outlive the spawn call. The const_cast
  // only meets the signature of posix_spawn, which does not modify the words.
  for (const std::string& word : launch.argv) argv.push_back(const_cast<char*>(word.c_str()));
  argv.push_back(nullptr);
  pid_t pid = -1;
  const int result = posix_spawn(&pid, launch.path.c_str(), spawn.actions(), spawn.attributes(),
                                 argv.data(), environ);
  // posix_spawn returns the error number itself instead of setting errno.
  if (result != 0)
    return support::failure(quotedText(launch.path) + ": " + support::errnoText(result));
  return ChildProcess(pid);
}

// The moved-from object gets -1, so that only one object ever reaps the child.
ChildProcess::ChildProcess(ChildProcess&& other) noexcept : pid_(std::exchange(other.pid_, -1)) {}

ChildProcess::~ChildProcess() {
  // A pid of -1 would make waitpid reap any child of the process, hence the guard.
  if (pid_ > 0) {
    int status;
    ::waitpid(pid_, &status, WNOHANG);
  }
}

support::Result<ChildStatus> ChildProcess::wait() {
  int status = 0;
  pid_t got;
  // A signal handler that interrupts the wait must not pass for a failure, so the call is
  // repeated.
  while ((got = ::waitpid(pid_, &status, 0)) < 0 && errno == EINTR) {
  }
  if (got < 0) return std::unexpected(support::systemError("wait", errno));
  // Once reaped, the pid may be given to another process, so the destructor must not use it again.
  pid_ = -1;
  if (WIFEXITED(status)) return ChildStatus{WEXITSTATUS(status)};
  // An exit status lies between 0 and 255, so -1 cannot be mistaken for one.
  return ChildStatus{-1};
}

}  // namespace toolprime
