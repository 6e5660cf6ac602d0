#pragma once

#include <signal.h>

#include <expected>
#include <functional>
#include <string>
#include <variant>
#include <vector>

#include "support/error.h"
#include "support/logger.h"

namespace toolprime {

/// The child ended other than with exit status 0: its exit status (1 to 255), or -1 when a
/// signal ended it.
struct ChildExitError {
  int exitCode;
};

/// What run hands back: nothing when the child exited with 0, its exit error, or a failure of
/// the wrapper itself (the child could not be set up, or waiting for it failed).
using RunResult = std::expected<void, std::variant<ChildExitError, support::Error>>;

/// Each line buffer starts at 1 MiB and grows to 10 MiB, so a line may hold 10,485,759 bytes.
inline constexpr std::size_t kRelayBufferStart = 1 << 20;
inline constexpr std::size_t kRelayBufferLimit = 10 << 20;

/// What the relay runs at the client's first tool call, handed in by the entry point. Each step
/// holds no more than a reference, so that keeping them takes no memory.
struct InterceptionStep {
  /// Run once, with the relay logger, after the lines before the call and before the call
  /// itself reach the child.
  std::function<void(const support::Logger& relayLogger)> beforeCall;
  /// Run once the call has been written to the child, before the relay takes the client's next
  /// line, so that the call does not wait for it.
  std::function<void()> afterCall;
};

/// Starts `command` (a program and its arguments) as a child and relays lines both ways until the
/// client's input ends: input -> child (through the interception step while armed) and child ->
/// output, each line unchanged and followed by one line feed. Then closes the child's input, waits
/// until its output has ended and it has exited. `errorOutput` takes the wrapper's log lines and is
/// also the child's standard error. The child starts with `childMask`.
RunResult run(int input, int output, int errorOutput, const std::vector<std::string>& command,
              const InterceptionStep& interception, const sigset_t& childMask);

}  // namespace toolprime
