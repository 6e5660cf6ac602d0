#include "toolprime/relay/relay.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

#include "support/errno_text.h"
#include "support/line_reader.h"
#include "support/logger.h"
#include "support/pipe.h"
#include "support/wait_ready.h"
#include "toolprime/relay/child_process.h"
#include "toolprime/relay/line_sender.h"
#include "toolprime/relay/threads.h"
#include "toolprime/relay/tool_call_scanner.h"

namespace toolprime {
namespace {

/// Reads and throws away everything until the stream ends, so a child whose output may no
/// longer reach the client never blocks on a full pipe. Where even that read fails, the read end
/// is closed instead: the child's further writes then fail rather than wait.
void discardUntilEnd(support::UniqueFd& childOutput) {
  char sink[65536];
  for (;;) {
    const ssize_t got = ::read(childOutput.get(), sink, sizeof sink);
    if (got > 0) continue;
    if (got < 0 && errno == EINTR) continue;
    if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) &&
        support::waitUntilReady(childOutput.get(), POLLIN) == 0)
      continue;
    if (got < 0) childOutput.reset();
    return;
  }
}

/// The log line for a direction whose line buffer could not grow: the line is lost, and so is
/// what follows it in that direction.
void logNoMemory(const support::Logger& relayLogger, std::string_view direction) {
  relayLogger.log("[toolprime] " + std::string(direction) +
                  ": growing line buffer: " + support::errnoText(ENOMEM));
}

/// Child to client. Returns false when a line was lost for want of memory.
bool copyChildOutput(support::LineReader& reader, support::UniqueFd& childOutput, int output,
                     const support::Logger& relayLogger) {
  {
    LineSender toClient(reader, output, true);
    toClient.relay(
        [&toClient](const support::Line& line) {
          toClient.add(line);
          return false;  // the child's lines are never looked at
        },
        nullptr);
  }
  const support::ReaderStop stop = reader.stopReason();
  if (stop == support::ReaderStop::endOfStream) return true;
  // Whatever stopped the reader, nothing more of the child's output reaches the client, and
  // the child must still be able to write until it ends.
  if (stop == support::ReaderStop::noMemory) logNoMemory(relayLogger, "relaying subprocess output");
  discardUntilEnd(childOutput);
  return stop != support::ReaderStop::noMemory;
}

/// Client to child. While armed each line that may be a tool call (toolCallMark) is decoded once
/// on the way, and a tool call first sends the lines before it, then waits for the init
/// request, so the child gets every line in the client's order and the tool call only after the
/// init request has ended.
class ClientToChild {
 public:
  ClientToChild(LineSender& sender, const InterceptionStep& interception,
                const support::Logger& relayLogger)
      : sender_(sender), interception_(interception), relayLogger_(relayLogger) {}

  /// Adds the line; true while the lines after it must still be looked at.
  bool take(const support::Line& line) {
    if (!armed_ || !isToolCall(line.text)) {
      sender_.add(line);
      return armed_;
    }
    sender_.flush();  // the lines before the tool call are with the child
    interception_.beforeCall(relayLogger_);
    armed_ = false;
    sender_.add(line);
    sender_.flush();  // the tool call goes on before what the init request took is given back
    interception_.afterCall();
    return false;
  }

 private:
  LineSender& sender_;
  const InterceptionStep& interception_;
  const support::Logger& relayLogger_;
  bool armed_ = true;
};

/// Returns false when a line was lost for want of memory. A child that has gone is not the
/// wrapper's failure.
bool copyClientInput(support::LineReader& reader, int childInput,
                     const InterceptionStep& interception, const support::Logger& relayLogger) {
  {
    LineSender toChild(reader, childInput, false);
    ClientToChild scanned(toChild, interception, relayLogger);
    toChild.relay([&scanned](const support::Line& line) { return scanned.take(line); },
                  toolCallMark);
  }
  if (reader.stopReason() != support::ReaderStop::noMemory) return true;
  logNoMemory(relayLogger, "relaying standard input");
  return false;
}

std::string describeCommand(const std::vector<std::string>& words) {
  std::string text = "[";
  for (std::size_t i = 0; i < words.size(); ++i) {
    if (i > 0) text += ' ';
    text += words[i];
  }
  return text + "]";
}

std::optional<std::string_view> searchPath() {
  const char* value = std::getenv("PATH");
  if (value == nullptr) return std::nullopt;
  return std::string_view(value);
}

/// Whether each direction relayed all it read, or lost a line for want of memory.
struct Relayed {
  bool childOutput = false;
  bool clientInput = false;
};

/// Relays both directions until the client's input ends and the child's output has been
/// relayed: the child's output on a thread of its own, the client's input on this one. When
/// the thread cannot start, nothing is relayed and both of the wrapper's pipe ends are closed.
support::Result<Relayed> relayBothWays(support::LineReader& clientLines,
                                       support::LineReader& childLines, support::Pipe& toChild,
                                       support::Pipe& fromChild, int output,
                                       const InterceptionStep& interception,
                                       const support::Logger& relayLogger) {
  // The copier alone uses the read end until it is joined, and may close it (see
  // discardUntilEnd).
  struct Copier {
    support::LineReader& lines;
    support::UniqueFd& childOutput;
    int output;
    const support::Logger& relayLogger;
    bool relayed = false;
  } job{childLines, fromChild.readEnd, output, relayLogger};
  // The job lives on this stack; the thread's function holds only a pointer to it.
  Copier* const work = &job;
  support::Result<JoiningThread> copier = JoiningThread::start([work] {
    work->relayed =
        copyChildOutput(work->lines, work->childOutput, work->output, work->relayLogger);
  });
  if (!copier) {
    toChild.writeEnd.reset();
    fromChild.readEnd.reset();
    return std::unexpected(copier.error());
  }
  Relayed relayed;
  relayed.clientInput =
      copyClientInput(clientLines, toChild.writeEnd.get(), interception, relayLogger);
  toChild.writeEnd.reset();  // the child reads the end of its input
  copier->join();            // all of the child's output has been relayed
  relayed.childOutput = job.relayed;
  return relayed;
}

RunResult wrapperFailure(const support::Error& error, std::string_view step) {
  return std::unexpected(error.withStep(step));
}

}  // namespace

RunResult run(int input, int output, int errorOutput, const std::vector<std::string>& command,
              const InterceptionStep& interception, const sigset_t& childMask) {
  const support::Logger relayLogger(errorOutput);

  support::Result<std::string> path = findProgram(command.front(), searchPath());
  if (!path) return wrapperFailure(path.error(), "starting subprocess");
  support::Result<support::Pipe> toChild = support::makePipe();
  if (!toChild) return wrapperFailure(toChild.error(), "creating stdin pipe");
  support::Result<support::Pipe> fromChild = support::makePipe();
  if (!fromChild) return wrapperFailure(fromChild.error(), "creating stdout pipe");
  // Both line buffers are had before the child starts, so that a wrapper without memory for
  // them says so instead of relaying nothing.
  support::LineReader clientLines(input, kRelayBufferStart, kRelayBufferLimit);
  support::LineReader childLines(fromChild->readEnd.get(), kRelayBufferStart, kRelayBufferLimit);
  if (!clientLines.hasBuffer() || !childLines.hasBuffer())
    return wrapperFailure(support::Error(support::errnoText(ENOMEM)), "allocating line buffers");

  ChildProcess::Launch launch{*path, command, toChild->readEnd.get(), fromChild->writeEnd.get(),
                              childMask};
  support::Result<ChildProcess> child = ChildProcess::start(launch);
  if (!child) return wrapperFailure(child.error(), "starting subprocess");
  // From here the wrapper keeps only its own ends, so each side sees the other's end of stream.
  toChild->readEnd.reset();
  fromChild->writeEnd.reset();
  relayLogger.log("[toolprime] started subprocess: " + describeCommand(command) + " (PID " +
                  std::to_string(child->pid()) + ")");

  support::Result<Relayed> relayed = relayBothWays(clientLines, childLines, *toChild, *fromChild,
                                                   output, interception, relayLogger);
  if (!relayed) {
    // Nothing relays: the child sees the end of its input and a closed output, and the run
    // ends once the child has, so that no child outlives the wrapper unseen.
    (void)child->wait();
    return wrapperFailure(relayed.error(), "starting output copier");
  }

  support::Result<ChildStatus> status = child->wait();
  if (!status) return std::unexpected(status.error());
  if (status->exitCode != 0) return std::unexpected(ChildExitError{status->exitCode});
  // The child did its part, but the wrapper did not: that is no success.
  if (!relayed->childOutput || !relayed->clientInput)
    return wrapperFailure(support::Error("lines were lost for want of memory"), "relaying");
  return {};
}

}  // namespace toolprime
