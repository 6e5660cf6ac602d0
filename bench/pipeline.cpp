/*
 * Starts a chain of programs joined by pipes and later collects their exit status and processor
 * time. Pipeline::start makes one pipe ahead of the first program and one after each, handing
 * every read end on to the next program and keeping the two outer ends for the caller. The entries
 * of pids_ are the shared state: wait and the destructor set each to -1 once it is reaped, and
 * killAll skips those.
 */
#include "bench/pipeline.h"

#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <map>
#include <string_view>

#include "support/errno_text.h"
#include "support/pipe.h"

extern char** environ;

namespace bench {
namespace {

/// posix_spawn's two attribute objects, destroyed on every path.
struct SpawnSetup {
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attributes;
  SpawnSetup() {
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attributes);
  }
  ~SpawnSetup() {
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
  }
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;
};

/// The path of a program, looked up in PATH once per name, so that a run's time does not
/// include the search; a name with a slash, or one that is not found, is used as it is.
const std::string& programPath(const std::string& name) {
  static std::map<std::string, std::string> found;
  auto known = found.find(name);
  if (known != found.end()) return known->second;
  std::string path = name;
  const char* search = std::getenv("PATH");
  if (name.find('/') == std::string::npos && search != nullptr) {
    std::string_view rest(search);
    while (true) {
      const std::size_t colon = rest.find(':');
      const std::string dir(rest.substr(0, colon));
      // An empty PATH entry means the current directory, so "/bin::/usr/bin" tries /bin, then .,
      // then /usr/bin.
      const std::string candidate = (dir.empty() ? "." : dir) + "/" + name;
      if (::access(candidate.c_str(), X_OK) == 0) {
        path = candidate;
        break;
      }
      if (colon == std::string_view::npos) break;
      rest.remove_prefix(colon + 1);
    }
  }
  // Failed lookups are remembered as well, under the plain name.
  return found.emplace(name, path).first->second;
}

/// Starts one program on the given standard streams, with SIGPIPE at its default action
/// whatever the driver does with it.
support::Result<pid_t> spawnStage(const Command& command, int in, int out, int err) {
  SpawnSetup setup;
  posix_spawn_file_actions_adddup2(&setup.actions, in, 0);
  posix_spawn_file_actions_adddup2(&setup.actions, out, 1);
  posix_spawn_file_actions_adddup2(&setup.actions, err, 2);
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  posix_spawnattr_setsigdefault(&setup.attributes, &defaults);
  // Without this flag the signal set above is disregarded, and a SIGPIPE ignored by the driver
  // would stay ignored in the program.
  posix_spawnattr_setflags(&setup.attributes, POSIX_SPAWN_SETSIGDEF);

  std::vector<char*> argv;
  for (const std::string& word : command) argv.push_back(const_cast<char*>(word.c_str()));
  argv.push_back(nullptr);
  pid_t pid = -1;
  const int error = ::posix_spawn(&pid, programPath(command.front()).c_str(), &setup.actions,
                                  &setup.attributes, argv.data(), environ);
  // posix_spawn returns the error number itself rather than setting errno.
  if (error != 0) return support::failure(support::systemError(command.front(), error));
  return pid;
}

double seconds(const timeval& time) {
  return static_cast<double>(time.tv_sec) + static_cast<double>(time.tv_usec) / 1e6;
}

}  // namespace

bool StageEnd::exitedWithZero() const {
  return WIFEXITED(waitStatus) && WEXITSTATUS(waitStatus) == 0;
}

support::Result<Pipeline> Pipeline::start(const std::vector<Command>& stages, int errorFd) {
  Pipeline pipeline;
  support::Result<support::Pipe> first = support::makePipe();
  if (!first) return support::failure(first.error().withStep("pipe"));
  pipeline.input_ = std::move(first->writeEnd);
  support::UniqueFd stageInput = std::move(first->readEnd);
  for (const Command& command : stages) {
    support::Result<support::Pipe> next = support::makePipe();
    if (!next) return support::failure(next.error().withStep("pipe"));
    support::Result<pid_t> pid =
        spawnStage(command, stageInput.get(), next->writeEnd.get(), errorFd);
    // Leaving early destroys pipeline, which kills and reaps the programs already started.
    if (!pid) return support::failure(pid.error().withStep("starting"));
    pipeline.pids_.push_back(*pid);
    // The driver's copy of the previous read end is closed here and the new write end at the end
    // of the iteration; a write end left open would keep the next program from seeing end of
    // input.
    stageInput = std::move(next->readEnd);
  }
  pipeline.output_ = std::move(stageInput);
  return pipeline;
}

std::vector<StageEnd> Pipeline::wait() {
  std::vector<StageEnd> ends;
  for (pid_t& pid : pids_) {
    StageEnd end;
    rusage usage{};
    // The check comes first because wait4 with -1 would reap any child of the driver.
    while (pid >= 0 && ::wait4(pid, &end.waitStatus, 0, &usage) < 0 && errno == EINTR) {
    }
    end.cpuSeconds = seconds(usage.ru_utime) + seconds(usage.ru_stime);
    // Once reaped, the number may be given to another process, so it must not be signalled again.
    pid = -1;
    ends.push_back(end);
  }
  return ends;
}

void Pipeline::killAll() {
  for (const pid_t pid : pids_)
    if (pid >= 0) ::kill(pid, SIGKILL);
}

// After a move pids_ is empty, so the moved-from object kills nothing.
Pipeline::~Pipeline() {
  input_.reset();
  output_.reset();
  for (pid_t& pid : pids_) {
    if (pid < 0) continue;
    ::kill(pid, SIGKILL);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    pid = -1;
  }
}

}  // namespace bench
