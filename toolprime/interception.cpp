#include "toolprime/interception.h"

#include "support/tool_call_scanner.h"
#include "toolprime/init_request.h"

namespace toolprime {

bool interceptLine(std::string_view line, const config& settings,
                   const support::Logger& relayLogger) {
  if (!support::isToolCall(line)) return false;
  relayLogger.log("[toolprime] intercepted tools/call, triggering init");
  if (support::Result<> outcome = doInit(settings); !outcome)
    relayLogger.log("[toolprime] init failed: " + outcome.error().message() +
                    " (forwarding tools/call anyway)");
  return true;
}

}  // namespace toolprime
