#include "toolprime/relay/relay.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <vector>

#include "support/errno_text.h"
#include "support/line_reader.h"
#include "support/logger.h"
#include "support/pipe.h"
#include "support/wait_ready.h"
#include "toolprime/relay/child_process.h"
#include "toolprime/relay/line_sender.h"
#include "toolprime/relay/processors.h"
#include "toolprime/relay/threads.h"
#include "toolprime/relay/tool_call_scanner.h"

namespace toolprime {
namespace {

/// Reads and throws away everything until the stream ends, so a child whose output may no
/// longer reach the client never blocks on a full pipe. Where even that read fails, the read end
/// is closed instead: the child's further writes then fail rather than wait. Never inlined: its
/// 64 KiB buffer would otherwise widen the copier's frame, whose every page the stack probes of
/// the hardened build touch when the copier starts (16 page faults at each start).
[[gnu::noinline]] void discardUntilEnd(support::UniqueFd& childOutput) {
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
                     bool spareProcessors, const support::Logger& relayLogger) {
  {
    LineSender toClient(reader, output, true, spareProcessors);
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
    sender_.flush();
    sender_.waitWritten();  // the lines before the tool call are with the child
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
bool copyClientInput(support::LineReader& reader, int childInput, bool spareProcessors,
                     const InterceptionStep& interception, const support::Logger& relayLogger) {
  {
    LineSender toChild(reader, childInput, false, spareProcessors);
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

/// On one or two processors, which the relay shares with its source and the child, the pipe into
/// the child holds 256 KiB instead of the system's 64 KiB: the relay then waits less often for
/// the child to catch up. With three or more it keeps the default, which relays as fast there
/// and spares the relay the time it spends on the wider pipe's lock while the child copies a
/// large read out of it. The kernel charges every pipe's size to its user's budget
/// (fs.pipe-user-pages-soft); once that is used up, each new pipe of the user, in any program,
/// gets only two pages. So the pipe is widened only where the budget has plenty left: the
/// system is first asked for 1 MiB, which it refuses to an ordinary user whose budget cannot take
/// that much more, and the pipe then settles at 256 KiB, so at least 768 KiB of the budget stay
/// free for the user's other pipes. Where the system refuses, the default stays. The pipe from
/// the child keeps the default, since its data goes on into the client's pipe of default size.
void widenChildInput(const support::Pipe& pipe, bool spareProcessors) {
  constexpr int kHeadroomProbe = 1 << 20;
  constexpr int kChildInputSize = 256 << 10;
  if (spareProcessors) return;
  const int fd = pipe.writeEnd.get();
  if (::fcntl(fd, F_SETPIPE_SZ, kHeadroomProbe) < 0) return;
  (void)::fcntl(fd, F_SETPIPE_SZ, kChildInputSize);  // shrinking an empty pipe always succeeds
}

/// How long a reader that finds its stream empty keeps asking before it sleeps, where the relay
/// has processors to spare. A busy source refills the pipe within microseconds, and a reader that
/// slept meanwhile must be woken, which on a virtual machine whose idle processors halt costs more
/// than the whole span; while it sleeps, the source may fill the pipe and sleep as well. On one or
/// two processors the spin would take time from the source and the destination, so there the
/// reader sleeps at once. A stream that goes silent costs the span once per wait, and one that
/// has brought nothing yet costs nothing.
constexpr std::chrono::microseconds kSpinBeforeSleeping{20};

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
                                       support::Pipe& fromChild, int output, bool spareProcessors,
                                       const InterceptionStep& interception,
                                       const support::Logger& relayLogger) {
  // The copier alone uses the read end until it is joined, and may close it (see
  // discardUntilEnd).
  struct Copier {
    support::LineReader& lines;
    support::UniqueFd& childOutput;
    int output;
    bool spareProcessors;
    const support::Logger& relayLogger;
    bool relayed = false;
  } job{childLines, fromChild.readEnd, output, spareProcessors, relayLogger};
  // One pointer fits the function object itself, so starting the copier takes no memory.
  Copier* const work = &job;
  support::Result<JoiningThread> copier = JoiningThread::start([work] {
    work->relayed = copyChildOutput(work->lines, work->childOutput, work->output,
                                    work->spareProcessors, work->relayLogger);
  });
  if (!copier) {
    toChild.writeEnd.reset();
    fromChild.readEnd.reset();
    return std::unexpected(copier.error());
  }
  Relayed relayed;
  relayed.clientInput = copyClientInput(clientLines, toChild.writeEnd.get(), spareProcessors,
                                        interception, relayLogger);
  toChild.writeEnd.reset();  // the child reads the end of its input
  copier->join();            // all of the child's output has been relayed
  relayed.childOutput = job.relayed;
  return relayed;
}

RunResult wrapperFailure(const support::Error& error, std::string_view step) {
  return std::unexpected(error.withStep(step));
}

}  // namespace

RunResult run(int input, int output, int errorOutput, const config& cfg,
              const InterceptionStep& interception, const sigset_t& childMask) {
  const support::Logger relayLogger(errorOutput);

  support::Result<std::string> path = findProgram(cfg.command.front(), searchPath());
  if (!path) return wrapperFailure(path.error(), "starting subprocess");
  support::Result<support::Pipe> toChild = support::makePipe();
  if (!toChild) return wrapperFailure(toChild.error(), "creating stdin pipe");
  support::Result<support::Pipe> fromChild = support::makePipe();
  if (!fromChild) return wrapperFailure(fromChild.error(), "creating stdout pipe");
  // Both line buffers are had before the child starts, so that a wrapper without memory for
  // them says so instead of relaying nothing.
  support::LineReader clientLines(input, relayBufferStart, relayBufferLimit);
  support::LineReader childLines(fromChild->readEnd.get(), relayBufferStart, relayBufferLimit);
  if (!clientLines.hasBuffer() || !childLines.hasBuffer())
    return wrapperFailure(support::Error(support::errnoText(ENOMEM)), "allocating line buffers");
  // Asked once: how the pipe into the child is sized, how both senders send long runs and
  // whether the readers spin before they sleep.
  const bool spareProcessors = processorsToSpare();
  widenChildInput(*toChild, spareProcessors);
  if (spareProcessors) {
    clientLines.spinBeforeSleeping(kSpinBeforeSleeping);
    childLines.spinBeforeSleeping(kSpinBeforeSleeping);
  }

  ChildProcess::Launch launch{*path, cfg.command, toChild->readEnd.get(), fromChild->writeEnd.get(),
                              childMask};
  support::Result<ChildProcess> child = ChildProcess::start(launch);
  if (!child) return wrapperFailure(child.error(), "starting subprocess");
  // From here the wrapper keeps only its own ends, so each side sees the other's end of stream.
  toChild->readEnd.reset();
  fromChild->writeEnd.reset();
  relayLogger.log("[toolprime] started subprocess: " + describeCommand(cfg.command) + " (PID " +
                  std::to_string(child->pid()) + ")");

  support::Result<Relayed> relayed =
      relayBothWays(clientLines, childLines, *toChild, *fromChild, output, spareProcessors,
                    interception, relayLogger);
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
