#include "toolprime/init_request/interception.h"

#include "toolprime/init_request/init_request.h"
#include "toolprime/relay/tool_call_scanner.h"

namespace toolprime {

bool isInterceptedCall(std::string_view line) {
  return support::isToolCall(line);
}

void handleToolCall(const config& settings, const support::Logger& relayLogger) {
  relayLogger.log("[toolprime] intercepted tools/call, triggering init");
  if (support::Result<> outcome = doInit(settings); !outcome)
    relayLogger.log("[toolprime] init failed: " + outcome.error().message() +
                    " (forwarding tools/call anyway)");
}

}  // namespace toolprime
