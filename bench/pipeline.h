#pragma once

#include <sys/types.h>

#include <cstddef>
#include <string>
#include <vector>

#include "support/error.h"
#include "support/unique_fd.h"

namespace bench {

/// A program and its arguments; a program name without a slash is looked up in PATH.
using Command = std::vector<std::string>;

/// How one started program ended.
struct StageEnd {
  int waitStatus = 0;
  /// Processor time, user and system, of the program and of the children it waited for.
  double cpuSeconds = 0;
  bool exitedWithZero() const;
};

/// Programs started side by side, each one's standard output feeding the next one's standard
/// input through a pipe. The driver holds the first program's input and the last one's output;
/// every program writes its standard error to the descriptor given. Programs that are still
/// running when the object goes are killed and reaped.
class Pipeline {
 public:
  static support::Result<Pipeline> start(const std::vector<Command>& stages, int errorFd);

  Pipeline(Pipeline&&) = default;
  Pipeline& operator=(Pipeline&&) = delete;
  Pipeline(const Pipeline&) = delete;
  ~Pipeline();

  int input() const { return input_.get(); }
  int output() const { return output_.get(); }
  void closeInput() { input_.reset(); }
  void closeOutput() { output_.reset(); }
  pid_t pid(std::size_t stage) const { return pids_.at(stage); }

  /// Kills every program not yet waited for; wait still reaps them.
  void killAll();

  /// Waits for every program, in order, and tells how each ended.
  std::vector<StageEnd> wait();

 private:
  Pipeline() = default;

  support::UniqueFd input_;
  support::UniqueFd output_;
  std::vector<pid_t> pids_;  // -1 once reaped
};

}  // namespace bench
