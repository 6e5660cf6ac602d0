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

/// Whether the method can be sent: a token, checked before anything of libcurl is loaded.
support::Result<> checkMethod(const std::string& method) {
  if (isToken(method)) return {};
  return support::failure("invalid method " + quotedText(method));
}

/// The request `cfg` describes, named in messages as `shownURL`; fails when the URL does not
/// parse, before anything is sent. libcurl's parser reads the URL, so libcurl must be loaded.
support::Result<HttpRequest> createRequest(const config& cfg, const std::string& shownURL) {
  support::Result<ParsedUrl> url = ParsedUrl::parse(cfg.initURL);
  if (!url) return support::failure(url.error().withStep("parse " + quotedText(shownURL)));
  std::optional<std::string> body;
  if (!cfg.initRequestBody.empty()) body = cfg.initRequestBody;
  return HttpRequest{cfg.initMethod, std::move(*url), shownURL,
                     HeaderSet::fromEntries(cfg.initHeaders), std::move(body)};
}

/// The init line, written in pieces so that the body, which may be large, is never copied.
void logInitLine(const HttpRequest& request, const HttpResponse& response,
                 std::chrono::nanoseconds elapsed) {
  const std::string head = "[toolprime] init " + request.method + " " + request.shownURL + " -> " +
                           std::to_string(response.status) + " (" + durationText(elapsed) + "): ";
  processLogger().log({head, response.body});
  if (response.bodyCut)
    processLogger().log("[toolprime] init response body cut after its first " +
                        std::to_string(kResponseBodyLimit) + " bytes");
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
  if (support::Result<> method = checkMethod(cfg.initMethod); !method)
    return support::failure(method.error().withStep("creating init request"));
  const std::string shownURL = redactedURL(cfg.initURL);
  // libcurl is loaded here, at the first tool call: its parser alone tells whether the URL is
  // one, and a URL that is not needs nothing more of it.
  const Clock::time_point loadStart = Clock::now();
  const auto setUpFailure = [&](const support::Error& cause) {
    return sendingFailure(loadStart,
                          cfg.initMethod + " " + quotedText(shownURL) + ": " + cause.message());
  };
  if (support::Result<const CurlLibrary*> library = loadCurlLibrary(); !library)
    return support::failure(setUpFailure(library.error()));
  support::Result<HttpRequest> request = createRequest(cfg, shownURL);
  if (!request) return support::failure(request.error().withStep("creating init request"));
  HttpClient& client = HttpClient::shared();
  if (support::Result<> usable = client.usable(); !usable)
    return support::failure(setUpFailure(usable.error()));

  const Clock::time_point start = Clock::now();
  support::Result<HttpResponse> response = client.send(*request);
  if (!response) return support::failure(sendingFailure(start, response.error().message()));
  const std::chrono::nanoseconds elapsed = response->headAt - start;
  logInitLine(*request, *response, elapsed);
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

void releaseAfterToolCall() {
  HttpClient::releaseShared();
}

}  // namespace toolprime
