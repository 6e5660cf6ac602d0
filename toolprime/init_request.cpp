/*
 * Makes the init request the config describes and reduces its outcome to success or a failure
 * text. doInit takes the shared client, has createRequest check and assemble the request, sends
 * it, and logs the answer through logInitLine before judging its status. A request that gets no
 * response returns a failure without an init line in the log.
 */
#include "toolprime/init_request.h"

#include "toolprime/duration_text.h"
#include "toolprime/http_client.h"
#include "toolprime/http_token.h"
#include "toolprime/process_logger.h"
#include "toolprime/quoted_text.h"
#include "toolprime/url_text.h"

namespace toolprime {
namespace {

using Clock = std::chrono::steady_clock;

/// The request `settings` describe; fails when the method is not a token or the URL does not
/// parse, before anything is sent.
support::Result<HttpRequest> createRequest(const config& settings) {
  if (!isToken(settings.initMethod))
    return support::failure("invalid method " + quotedText(settings.initMethod));
  // Messages and the request's display URL use this redacted form; only the parser gets the URL as
  // given.
  const std::string shownURL = redactedURL(settings.initURL);
  support::Result<ParsedUrl> url = ParsedUrl::parse(settings.initURL);
  if (!url) return support::failure(url.error().withStep("parse " + quotedText(shownURL)));
  std::optional<std::string> body;
  // An empty body leaves the optional unset, so the request has no body rather than one of zero
  // length.
  if (!settings.initRequestBody.empty()) body = settings.initRequestBody;
  return HttpRequest{settings.initMethod, std::move(*url), shownURL,
                     HeaderSet::fromEntries(settings.initHeaders), std::move(body)};
}

void logInitLine(const config& settings, const HttpResponse& response,
                 std::chrono::nanoseconds elapsed) {
  processLogger().log("[toolprime] init " + settings.initMethod + " " +
                      redactedURL(settings.initURL) + " -> " + std::to_string(response.status) +
                      " (" + durationText(elapsed) + "): " + response.body);
  if (response.bodyCut)
    processLogger().log("[toolprime] init response body cut after its first " +
                        std::to_string(responseBodyLimit) + " bytes");
}

}  // namespace

support::Result<> doInit(const config& settings) {
  HttpClient& client = HttpClient::shared();  // libcurl is set up here, at the first tool call
  support::Result<HttpRequest> request = createRequest(settings);
  if (!request) return support::failure(request.error().withStep("creating init request"));

  const Clock::time_point start = Clock::now();
  support::Result<HttpResponse> response = client.send(*request);
  if (!response) {
    // Without a response there is no headAt to measure to, so the time runs up to the failure.
    const std::chrono::nanoseconds elapsed = Clock::now() - start;
    return support::failure("init request failed (" + durationText(elapsed) +
                            "): " + response.error().message());
  }
  // Measured to headAt, so the time spent after that point does not count.
  const std::chrono::nanoseconds elapsed = response->headAt - start;
  // Logged before the status is checked, so that a rejected request leaves its line too.
  logInitLine(settings, *response, elapsed);
  // 399 still succeeds and 400 is the first status that fails.
  if (response->status >= 400)
    return support::failure("init request returned " + std::to_string(response->status) + ": " +
                            response->body);
  return {};
}

}  // namespace toolprime
