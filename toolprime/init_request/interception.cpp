#include "toolprime/init_request/interception.h"

#include "toolprime/init_request/http_client.h"
#include "toolprime/init_request/init_request.h"

namespace toolprime {

void handleToolCall(const config& settings, const support::Logger& relayLogger) {
  // The init request is made once: what the HTTP library took goes back once it has ended.
  const HttpClient::SharedRelease releaseAtTheEnd;
  relayLogger.log("[toolprime] intercepted tools/call, triggering init");
  const support::Result<> outcome = doInit(settings);
  if (outcome) return;
  // In pieces: the message may hold the whole answer body.
  relayLogger.log(
      {"[toolprime] init failed: ", outcome.error().message(), " (forwarding tools/call anyway)"});
}

}  // namespace toolprime
