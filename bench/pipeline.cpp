#include "bench/pipeline.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>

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
  posix_spawnattr_setflags(&setup.attributes, POSIX_SPAWN_SETSIGDEF);

  std::vector<char*> argv;
  for (const std::string& word : command) argv.push_back(const_cast<char*>(word.c_str()));
  argv.push_back(nullptr);
  pid_t pid = -1;
  const int error =
      ::posix_spawnp(&pid, argv[0], &setup.actions, &setup.attributes, argv.data(), environ);
  if (error != 0) return support::failure(support::systemError(command.front(), error));
  return pid;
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
    if (!pid) return support::failure(pid.error().withStep("starting"));
    pipeline.pids_.push_back(*pid);
    stageInput = std::move(next->readEnd);
  }
  pipeline.output_ = std::move(stageInput);
  return pipeline;
}

std::vector<StageEnd> Pipeline::wait() {
  std::vector<StageEnd> ends;
  for (pid_t& pid : pids_) {
    StageEnd end;
    while (pid >= 0 && ::waitpid(pid, &end.waitStatus, 0) < 0 && errno == EINTR) {
    }
    pid = -1;
    ends.push_back(end);
  }
  return ends;
}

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
