// toolprime: runs an MCP server as its child, relays its stdio lines unchanged, and performs one
// HTTP request before the first tool call reaches the server.

#include <signal.h>

#include <string>
#include <string_view>
#include <vector>

#include "support/standard_descriptors.h"
#include "support/write_all.h"
#include "toolprime/argument_blanking.h"
#include "toolprime/command_line.h"
#include "toolprime/init_request/init_request.h"
#include "toolprime/process_logger.h"
#include "toolprime/relay/relay.h"
#include "toolprime/relay/signal_watcher.h"

namespace {

using toolprime::config;

/// A complaint about the command line: plain lines on standard error, no date.
int rejectCommandLine(std::string_view text) {
  (void)support::writeStandardStream(2, "toolprime: " + std::string(text) + "\n");
  return 1;
}

/// Logs how the run ended, unless the child exited with 0, and turns it into the exit status;
/// -1 for a child ended by a signal becomes 255.
int exitStatusOf(const toolprime::RunResult& result) {
  if (result) return 0;
  if (const auto* exit = std::get_if<toolprime::ChildExitError>(&result.error())) {
    toolprime::processLogger().log("[toolprime] subprocess exited with code " +
                                   std::to_string(exit->exitCode));
    return exit->exitCode & 0xff;
  }
  toolprime::processLogger().log("[toolprime] " +
                                 std::get<support::Error>(result.error()).message());
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  support::openStandardDescriptors();  // before any descriptor of the wrapper's own is opened
  toolprime::processLogger();  // the process-wide logger exists before anything else happens

  const std::vector<std::string_view> words(argv + 1, argv + argc);
  const std::expected<config, toolprime::CommandLineError> parsed = toolprime::parseArgs(words);
  // The config, or the complaint, holds its own copies now; other users of the process list
  // need not see secrets.
  toolprime::blankSecretArguments(argc, argv);
  if (!parsed) return rejectCommandLine(toolprime::complaintText(parsed.error()));
  const config& cfg = *parsed;

  // Writes into the child's input after the child has gone fail with EPIPE instead of ending
  // the wrapper; the wrapper's own standard streams keep the broken-pipe rule by hand.
  signal(SIGPIPE, SIG_IGN);
  // A launcher may have left SIGCHLD ignored, which would have the system reap the child by
  // itself and take its exit status away; the child inherits the default too.
  signal(SIGCHLD, SIG_DFL);
  support::Result<sigset_t> originalMask = toolprime::startSignalWatcher();
  if (!originalMask) {
    toolprime::processLogger().log("[toolprime] " + originalMask.error().message());
    return 1;
  }
  // The relay runs the init request at the first tool call; it learns of it only through this.
  const toolprime::InterceptionStep initAtToolCall{
      [&cfg](const support::Logger& logger) { toolprime::handleToolCall(cfg, logger); },
      toolprime::releaseAfterToolCall};
  const toolprime::RunResult result =
      toolprime::run(0, 1, 2, cfg.command, initAtToolCall, *originalMask);
  toolprime::settleSignalsBeforeEnding();
  return exitStatusOf(result);
}
