// toolprime: runs an MCP server as its child, relays its stdio lines unchanged, and performs one
// HTTP request before the first tool call reaches the server.

#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

#include "support/standard_descriptors.h"
#include "support/write_all.h"
#include "toolprime/argument_blanking.h"
#include "toolprime/command_line.h"
#include "toolprime/init_request/init_request.h"
#include "toolprime/process_logger.h"
#include "toolprime/relay/quiet_streams.h"
#include "toolprime/relay/relay.h"
#include "toolprime/relay/signal_watcher.h"
#include "toolprime/relay/threads.h"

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

/// Ends the wrapper once its work is done and the HTTP client's connections have closed,
/// without the exit handlers and destructors of the libraries loaded: every line is out
/// (nothing of the wrapper's goes through a buffered stream), and the system takes back
/// memory and mappings. With libcurl and OpenSSL loaded, which a wrapper that ends before its
/// release still has, their teardown at exit took some 2 ms, and OpenSSL's about 1 ms even after
/// the release, since OpenSSL stays loaded. Under LeakSanitizer the check that the usual end
/// runs runs first.
[[noreturn]] void endWithoutTeardown(int status) {
#if defined(__SANITIZE_ADDRESS__)
  __lsan_do_leak_check();
#endif
  ::_exit(status);
}

/// When the release after the tool call starts: once no stream of the wrapper's has moved for two
/// looks 2 ms apart, or after 500 looks (a second or more) of streams that never rest. The
/// release takes some 3 ms of a processor, unmapping most of it; with a stream still relaying,
/// it competes with the relay, its source and its destination for the processors and the
/// process's memory map, where a client that has sent its tool call mostly waits for the answer
/// first. A wrapper that ends before that gives nothing back.
constexpr toolprime::QuietRule kReleaseWhenQuiet{2, 2, 500};

/// The release after the tool call, on the thread that main starts for it.
void releaseBesideRelay(toolprime::LingeringThread& thread) {
  toolprime::StreamCalls calls;
  const bool quiet = toolprime::awaitQuietStreams(
      kReleaseWhenQuiet, [&thread](int milliseconds) { return thread.pause(milliseconds); },
      [&calls] { return calls.count(); });
  if (quiet) toolprime::releaseAfterToolCall(true);
}

}  // namespace

int main(int argc, char** argv) {
  support::openStandardDescriptors();  // before any descriptor of the wrapper's own is opened
  toolprime::processLogger();  // the process-wide logger exists before anything else happens

  const std::vector<std::string_view> words(argv + 1, argv + argc);
  support::Result<config> parsed = toolprime::parseArgs(words);
  // The config, or the complaint, holds its own copies now; other users of the process list
  // need not see secrets.
  toolprime::blankSecretArguments(argc, argv);
  if (!parsed)
    return rejectCommandLine(parsed.error().message() + "\n" + std::string(toolprime::usageLine));
  const config& cfg = *parsed;
  if (cfg.initMethod.empty() || cfg.initURL.empty())
    return rejectCommandLine("--init-method and --init-url are required");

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
  // The release after the tool call runs on a thread of its own, beside the relay, so that the
  // client's next lines need not wait for it, and once the streams are quiet; where no thread
  // can start, the relay runs it itself at once. The thread ends only as the wrapper does, so
  // that the code for ending it does not come into memory after the release.
  toolprime::LingeringThread release;
  // The relay runs the init request at the first tool call; it learns of it only through this.
  const toolprime::InterceptionStep initAtToolCall{
      [&cfg](const support::Logger& logger) { toolprime::handleToolCall(cfg, logger); },
      // Lambdas, not the functions themselves: a function pointer would bring the type
      // descriptions of function and pointer types into the program, relocated at every start.
      [&release] {
        if (!release.start(releaseBesideRelay)) toolprime::releaseAfterToolCall(false);
      }};
  const toolprime::RunResult result = toolprime::run(0, 1, 2, cfg, initAtToolCall, *originalMask);
  release.stop();
  toolprime::closeBeforeEnding();  // unless the release has
  toolprime::settleSignalsBeforeEnding();
  endWithoutTeardown(exitStatusOf(result));
}
