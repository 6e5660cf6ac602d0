#include "toolprime/init_request/interception.h"

#include "toolprime/init_request/init_request.h"

namespace toolprime {

void handleToolCall(const config& settings, const support::Logger& relayLogger) {
  relayLogger.log("[toolprime] intercepted tools/call, triggering init");
  const support::Result<> outcome = doInit(settings);
  if (outcome) return;
  // In pieces: the message may hold the whole answer body.
  relayLogger.log(
      {"[toolprime] init failed: ", outcome.error().message(), " (forwarding tools/call anyway)"});
}

}  // namespace toolprime
