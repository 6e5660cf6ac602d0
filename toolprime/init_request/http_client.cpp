#include "toolprime/init_request/http_client.h"

#include <cstdint>
#include <cstdlib>
#include <deque>
#include <memory>

#include "support/ascii_text.h"
#include "toolprime/init_request/curl_library.h"
#include "toolprime/log_text.h"
#include "toolprime/url_redaction.h"

namespace toolprime {

/// Where an exchange stands: the request about to be sent.
struct Hop {
  std::string method;
  // Not owned: the request's URL at first, later an element of the redirect list in send.
  const ParsedUrl* url;
  std::string shownURL;
  // Borrowed from the request; null means no body.
  const std::string* body;
  HeaderSet headers;  ///< the user's headers that still go with the request
  // Kept apart from headers, so each hop can replace or drop it without touching what the user
  // gave.
  std::optional<std::string> referer;
};

namespace {

std::string base64(std::string_view bytes) {
  static constexpr char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string text;
  text.reserve((bytes.size() + 2) / 3 * 4);
  for (std::size_t at = 0; at < bytes.size(); at += 3) {
    const std::size_t count = std::min<std::size_t>(3, bytes.size() - at);
    std::uint32_t group = 0;
    for (std::size_t i = 0; i < 3; ++i) {
      const auto byte = i < count ? static_cast<unsigned char>(bytes[at + i]) : 0u;
      group = group << 8 | byte;
    }
    for (std::size_t i = 0; i < 4; ++i)
      text.push_back(i <= count ? kAlphabet[(group >> (18 - 6 * i)) & 0x3f] : '=');
  }
  return text;
}

// An unset variable reads the same as an empty one; a std::string must not be built from a null
// pointer.
std::string environmentText(const char* name) {
  const char* value = std::getenv(name);
  return value == nullptr ? "" : value;
}

// Calls into libcurl, so it may run only after the library has been set up.
TransportOptions transportOptions() {
  const curl_version_info_data* version = libcurl().version_info(CURLVERSION_NOW);
  return {environmentText("SSL_CERT_FILE"), environmentText("SSL_CERT_DIR"),
          std::string("libcurl/") + version->version};
}

/// "POST \"http://host/\": cause": the request's method and URL, then what went wrong.
support::Error describedFailure(const Hop& hop, const std::string& cause) {
  return support::Error(hop.method + " " + quotedText(hop.shownURL) + ": " + cause);
}

/// The headers one request carries: the user's, the Referer of a redirect, and Basic
/// credentials from the request's own URL unless an Authorization is given.
HeaderSet hopHeaders(const Hop& hop) {
  HeaderSet headers = hop.headers;
  if (hop.referer) headers.set("Referer", *hop.referer);
  // An Authorization with an empty value counts as not given and is overwritten. The URL is the
  // current hop's, so user information in a redirect target applies to that target.
  if (hop.url->hasUserInfo() && !headers.hasNonEmpty("Authorization"))
    headers.set("Authorization", basicAuthorization(hop.url->user(), hop.url->password()));
  return headers;
}

/// Turns the hop into the one after a followed redirect to `next`.
void advance(Hop& hop, long status, const ParsedUrl& next, CredentialScope& credentials) {
  const RedirectedRequest redirected = redirectedRequest(status, hop.method);
  if (carriesReferer(hop.url->scheme(), next.scheme())) {
    hop.referer = hop.url->requestText();
  } else {
    hop.referer.reset();
  }
  if (!credentials.admits(next.host()))
    for (std::string_view name : kCredentialHeaders) hop.headers.erase(name);
  hop.method = redirected.method;
  if (!redirected.keepsBody) hop.body = nullptr;
  hop.url = &next;
  hop.shownURL = next.shownText();
}

}  // namespace

using support::equalIgnoringCase;

RedirectedRequest redirectedRequest(long status, std::string_view method) {
  if (status == 307 || status == 308) return {std::string(method), true};
  // The comparison is case-sensitive, so "head" becomes GET.
  return {method == "HEAD" ? "HEAD" : "GET", false};
}

CredentialScope::CredentialScope(std::string firstHost) : firstHost_(std::move(firstHost)) {}

bool CredentialScope::admits(std::string_view host) {
  if (!left_ && !isDomainOrSubdomain(host, firstHost_)) left_ = true;
  return !left_;
}

bool isDomainOrSubdomain(std::string_view host, std::string_view domain) {
  if (equalIgnoringCase(host, domain)) return true;
  // A colon or percent sign marks an IPv6 address, perhaps with a zone. Without this check
  // "::1%.example.test" would pass the suffix comparison below.
  if (host.find_first_of(":%") != std::string_view::npos) return false;
  // Asks for at least one character before the dot, so ".example.test" is refused, and keeps the
  // subtraction below from wrapping around.
  if (host.size() <= domain.size() + 1) return false;
  // For api.example.test under example.test this is 16 - 12 - 1 = 3, the dot after "api". For
  // badexample.test it is 2, a "d", so the name is refused.
  const std::size_t dot = host.size() - domain.size() - 1;
  return host[dot] == '.' && equalIgnoringCase(host.substr(dot + 1), domain);
}

bool carriesReferer(std::string_view fromScheme, std::string_view toScheme) {
  return !(equalIgnoringCase(fromScheme, "https") && equalIgnoringCase(toScheme, "http"));
}

std::string basicAuthorization(std::string_view user, std::string_view password) {
  std::string pair(user);
  pair.append(":").append(password);
  return "Basic " + base64(pair);
}

/// Loads libcurl and sets up its process-wide state; the failure says which of the two failed.
support::Result<> setUpLibcurl() {
  support::Result<const CurlLibrary*> library = loadCurlLibrary();
  if (!library) return std::unexpected(library.error());
  if ((*library)->global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK)
    return support::failure("setting up libcurl failed");
  return {};
}

HttpClient::Library::Library() : ready(setUpLibcurl()) {}

HttpClient::Library::~Library() {
  // Cleanup is paired with a successful global_init only; after a failed setup there is nothing to
  // undo.
  if (ready) libcurl().global_cleanup();
}

// Members are built in the order of their declaration, so library_.ready is settled before the
// handles ask for it. After a failed setup the handles stay null and the object still exists, so
// that usable can report the cause.
HttpClient::HttpClient()
    : multi_(library_.ready ? libcurl().multi_init() : nullptr),
      easy_(library_.ready ? libcurl().easy_init() : nullptr),
      transport_(library_.ready ? transportOptions() : TransportOptions{}),
      proxies_(ProxyEnvironment::fromProcess()) {}

support::Result<> HttpClient::usable() const {
  if (!library_.ready) return library_.ready;
  if (!multi_ || !easy_) return support::failure("setting up libcurl failed");
  return {};
}

namespace {

// Null until the first shared() and again after closeShared().
std::unique_ptr<HttpClient>& sharedClient() {
  static std::unique_ptr<HttpClient> client;
  return client;
}

}  // namespace

HttpClient& HttpClient::shared() {
  std::unique_ptr<HttpClient>& client = sharedClient();
  // The constructor is private, so std::make_unique could not call it.
  if (!client) client.reset(new HttpClient);
  return *client;
}

void HttpClient::releaseShared() {
  sharedClient().reset();
  (void)unloadCurlLibrary();
}

// Runs for every hop, since a redirect may lead to another scheme, host or proxy. Its failures
// hold the cause alone; send puts the method and URL in front.
support::Result<HopRequest> HttpClient::prepareHop(const Hop& hop) const {
  const std::string scheme = hop.url->scheme();
  if (scheme != "http" && scheme != "https")
    return support::failure("unsupported protocol scheme " + quotedText(scheme));
  if (hop.url->host().empty()) return support::failure("no host in request URL");
  support::Result<std::string> proxy =
      chooseProxy(scheme, hop.url->host(), hop.url->port(), proxies_);
  if (!proxy) return support::failure(proxy.error());
  return HopRequest{hop.method, hop.url->requestText(), hop.body,
                    curlHeaders(hopHeaders(hop), hop.method), std::move(*proxy)};
}

support::Result<HttpResponse> HttpClient::send(const HttpRequest& request) {
  Hop hop{request.method,  &request.url, request.shownURL, request.body ? &*request.body : nullptr,
          request.headers, std::nullopt};
  if (support::Result<> set = usable(); !set)
    return support::failure(describedFailure(hop, set.error().message()));
  if (support::Result<> valid = request.headers.validate(); !valid)
    return support::failure(describedFailure(hop, valid.error().message()));
  CredentialScope credentials(request.url.host());
  std::deque<ParsedUrl> redirects;  // where the hops after the first go; never moved
  for (int number = 1;; ++number) {
    support::Result<HopRequest> prepared = prepareHop(hop);
    if (!prepared) return support::failure(describedFailure(hop, prepared.error().message()));
    support::Result<HopResponse> answer =
        exchangeHop(multi_.get(), easy_.get(), sockets_, transport_, *prepared);
    if (!answer) return support::failure(describedFailure(hop, answer.error().message()));
    if (!isFollowedRedirect(answer->status) || !answer->location)
      return HttpResponse{answer->status, std::move(answer->body), answer->bodyCut, answer->headAt};
    if (number == kMaxRequests)
      return support::failure(
          describedFailure(hop, "stopped after " + std::to_string(kMaxRequests) + " requests"));
    support::Result<ParsedUrl> next = hop.url->resolve(*answer->location);
    if (!next)
      return support::failure(describedFailure(hop, "failed to parse Location header " +
                                                        quotedText(redactedURL(*answer->location)) +
                                                        ": " + next.error().message()));
    advance(hop, answer->status, redirects.emplace_back(std::move(*next)), credentials);
  }
}

}  // namespace toolprime
