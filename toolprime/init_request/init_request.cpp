#include "toolprime/init_request/init_request.h"

#include <new>

#include "toolprime/init_request/curl_library.h"
#include "toolprime/init_request/http_client.h"
#include "toolprime/init_request/request_headers.h"
#include "toolprime/log_text.h"
#include "toolprime/process_logger.h"
#include "toolprime/url_redaction.h"

namespace toolprime {
namespace {

using Clock = std::chrono::steady_clock;

/// The request `cfg` describes; fails when the method is not a token or the URL does not
/// parse, before anything is sent.
support::Result<HttpRequest> createRequest(const config& cfg) {
  if (!isToken(cfg.initMethod))
    return support::failure("invalid method " + quotedText(cfg.initMethod));
  support::Result<ParsedUrl> url = ParsedUrl::parse(cfg.initURL);
  if (!url)
    return support::failure(url.error().withStep("parse " + quotedText(redactedURL(cfg.initURL))));
  const std::string shownURL = redactedURL(cfg.initURL);
  std::optional<std::string> body;
  if (!cfg.initRequestBody.empty()) body = cfg.initRequestBody;
  return HttpRequest{cfg.initMethod, std::move(*url), shownURL,
                     HeaderSet::fromEntries(cfg.initHeaders), std::move(body)};
}

/// The init line, written in pieces so that the body, which may be large, is never copied.
void logInitLine(const config& cfg, const HttpResponse& response,
                 std::chrono::nanoseconds elapsed) {
  const std::string head = "[toolprime] init " + cfg.initMethod + " " + redactedURL(cfg.initURL) +
                           " -> " + std::to_string(response.status) + " (" + durationText(elapsed) +
                           "): ";
  processLogger().log({head, response.body});
  if (response.bodyCut)
    processLogger().log("[toolprime] init response body cut after its first " +
                        std::to_string(responseBodyLimit) + " bytes");
}

/// "init request returned 404: BODY", made from the body itself, which is put behind the words
/// in place rather than copied.
support::Error returnedFailure(HttpResponse& response) {
  std::string message = std::move(response.body);
  message.insert(0, "init request returned " + std::to_string(response.status) + ": ");
  return support::Error(std::move(message));
}

/// "init request failed (1.2ms): cause", the time counted from `start`.
support::Error sendingFailure(Clock::time_point start, const std::string& cause) {
  const std::chrono::nanoseconds elapsed = Clock::now() - start;
  return support::Error("init request failed (" + durationText(elapsed) + "): " + cause);
}

support::Result<> performInit(const config& cfg) {
  const Clock::time_point loadStart = Clock::now();
  HttpClient& client = HttpClient::shared();  // libcurl is loaded here, at the first tool call
  if (support::Result<> usable = client.usable(); !usable)
    return support::failure(sendingFailure(loadStart, cfg.initMethod + " " +
                                                          quotedText(redactedURL(cfg.initURL)) +
                                                          ": " + usable.error().message()));
  // What loading and setting up libcurl ran need not stay mapped while the answer comes in.
  unmapLibraryCodePages();
  support::Result<HttpRequest> request = createRequest(cfg);
  if (!request) return support::failure(request.error().withStep("creating init request"));

  const Clock::time_point start = Clock::now();
  support::Result<HttpResponse> response = client.send(*request);
  if (!response) return support::failure(sendingFailure(start, response.error().message()));
  const std::chrono::nanoseconds elapsed = response->headAt - start;
  logInitLine(cfg, *response, elapsed);
  if (response->status >= 400) return support::failure(returnedFailure(*response));
  return {};
}

}  // namespace

support::Result<> doInit(const config& cfg) {
  // Out of memory anywhere on the way is a failure like any other.
  try {
    return performInit(cfg);
  } catch (const std::bad_alloc&) {
    return support::failure("init request failed: out of memory");
  }
}

void handleToolCall(const config& cfg, const support::Logger& relayLogger) {
  relayLogger.log("[toolprime] intercepted tools/call, triggering init");
  const support::Result<> outcome = doInit(cfg);
  if (outcome) return;
  // In pieces: the message may hold the whole answer body.
  relayLogger.log(
      {"[toolprime] init failed: ", outcome.error().message(), " (forwarding tools/call anyway)"});
}

void releaseAfterToolCall(bool onThreadOfItsOwn) {
  HttpClient::releaseShared(onThreadOfItsOwn ? 1 : 0);
}

void closeBeforeEnding() {
  HttpClient::closeShared();
}

}  // namespace toolprime
