#include "toolprime/init_request/interception.h"

#include "toolprime/init_request/init_request.h"

namespace toolprime {

void handleToolCall(const config& settings, const support::Logger& relayLogger) {
  relayLogger.log("[toolprime] intercepted tools/call, triggering init");
  if (support::Result<> outcome = doInit(settings); !outcome)
    relayLogger.log("[toolprime] init failed: " + outcome.error().message() +
                    " (forwarding tools/call anyway)");
}

}  // namespace toolprime
