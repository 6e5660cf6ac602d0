#include "toolprime/init_request/init_request.h"

#include "toolprime/init_request/duration_text.h"
#include "toolprime/init_request/http_client.h"
#include "toolprime/init_request/http_token.h"
#include "toolprime/init_request/url_text.h"
#include "toolprime/process_logger.h"
#include "toolprime/quoted_text.h"

namespace toolprime {
namespace {

using Clock = std::chrono::steady_clock;

/// The request `settings` describe; fails when the method is not a token or the URL does not
/// parse, before anything is sent.
support::Result<HttpRequest> createRequest(const config& settings) {
  if (!isToken(settings.initMethod))
    return support::failure("invalid method " + quotedText(settings.initMethod));
  support::Result<ParsedUrl> url = ParsedUrl::parse(settings.initURL);
  if (!url) {
    const std::string shown = redactedUnparsedURL(settings.initURL);
    return support::failure(url.error().withStep("parse " + quotedText(shown)));
  }
  const std::string shownURL = redactedURL(settings.initURL);
  std::optional<std::string> body;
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

/// "init request failed (1.2ms): cause", the time counted from `start`.
support::Error sendingFailure(Clock::time_point start, const std::string& cause) {
  const std::chrono::nanoseconds elapsed = Clock::now() - start;
  return support::Error("init request failed (" + durationText(elapsed) + "): " + cause);
}

}  // namespace

support::Result<> doInit(const config& settings) {
  const Clock::time_point loadStart = Clock::now();
  HttpClient& client = HttpClient::shared();  // libcurl is loaded here, at the first tool call
  if (support::Result<> usable = client.usable(); !usable)
    return support::failure(sendingFailure(
        loadStart, settings.initMethod + " " + quotedText(redactedUnparsedURL(settings.initURL)) +
                       ": " + usable.error().message()));
  support::Result<HttpRequest> request = createRequest(settings);
  if (!request) return support::failure(request.error().withStep("creating init request"));

  const Clock::time_point start = Clock::now();
  support::Result<HttpResponse> response = client.send(*request);
  if (!response) return support::failure(sendingFailure(start, response.error().message()));
  const std::chrono::nanoseconds elapsed = response->headAt - start;
  logInitLine(settings, *response, elapsed);
  if (response->status >= 400)
    return support::failure("init request returned " + std::to_string(response->status) + ": " +
                            response->body);
  return {};
}

}  // namespace toolprime
