// The HTTP client: sends a request, follows its redirects by the rules declared here (how many,
// with which method and body, where credentials and the Referer may go) and reads the final
// answer.
#pragma once

#include <array>
#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "support/error.h"
#include "toolprime/init_request/curl_library.h"
#include "toolprime/init_request/curl_transfer.h"
#include "toolprime/init_request/parsed_url.h"
#include "toolprime/init_request/proxy_choice.h"
#include "toolprime/init_request/request_headers.h"

namespace toolprime {

/// The most requests one exchange makes, the first one and every redirect included: a redirect
/// in answer to the tenth request is a failure.
inline constexpr int kMaxRequests = 10;

/// How the request after a followed redirect (isFollowedRedirect) is sent.
struct RedirectedRequest {
  std::string method;
  bool keepsBody = false;
};

/// After 301, 302 or 303 the next request is a GET without body (a HEAD stays a HEAD); after 307
/// or 308 it is the same method with the same body.
RedirectedRequest redirectedRequest(long status, std::string_view method);

/// Headers that carry credentials; they never follow a redirect out of the first host's domain.
inline constexpr std::array<std::string_view, 6> kCredentialHeaders = {
    "Authorization", "Www-Authenticate",    "Cookie",
    "Cookie2",       "Proxy-Authorization", "Proxy-Authenticate"};

/// Whether the credential headers may go to each next host of a redirect chain: to the first
/// request's host and its subdomains only, and never again once a hop has left them.
class CredentialScope {
 public:
  explicit CredentialScope(std::string firstHost);
  /// Asked once per redirect hop, in order.
  bool admits(std::string_view host);

 private:
  std::string firstHost_;
  bool left_ = false;
};

/// True when `host` is `domain` or a name below it (a.b.example.test below example.test);
/// names compared without regard to ASCII case. An IPv6 address is below nothing.
bool isDomainOrSubdomain(std::string_view host, std::string_view domain);

/// Whether a redirect from a URL of `fromScheme` to one of `toScheme` names the previous URL
/// in a Referer: always, except from https to http.
bool carriesReferer(std::string_view fromScheme, std::string_view toScheme);

/// A request as the user describes it, ready to send.
struct HttpRequest {
  std::string method;
  ParsedUrl url;
  std::string shownURL;  ///< the URL as failure descriptions show it, its password hidden
  HeaderSet headers;
  std::optional<std::string> body;  ///< nullopt: no body
};

/// The final answer of an exchange, after any redirects.
struct HttpResponse {
  long status = 0;
  std::string body;
  bool bodyCut = false;  ///< only the first kResponseBodyLimit bytes were read
  std::chrono::steady_clock::time_point headAt;  ///< when the final head had arrived
};

/// The Authorization value for a user name and password: "Basic " and the base64 form of
/// "user:password".
std::string basicAuthorization(std::string_view user, std::string_view password);

/// The one HTTP client of the process. It sets libcurl up on first use, reads the proxy and
/// certificate variables of the environment then, once, and keeps connections for reuse.
class HttpClient {
 public:
  /// The process's client; the first call loads libcurl, unless it is loaded, and sets it up.
  /// Nothing of libcurl runs before it but the URL parser.
  static HttpClient& shared();
  /// Ends the process's client, if there is one, and unloads libcurl (see unloadCurlLibrary):
  /// its connections close and what the library took is given back. A later shared() starts
  /// afresh.
  static void releaseShared();

  /// Whether libcurl was loaded and set up; the failure says what went wrong.
  support::Result<> usable() const;

  /// Sends the request and follows redirects (up to kMaxRequests requests in all), each
  /// request with its own proxy decision, and reads the final answer's body. A failure
  /// describes the method and URL of the request that failed, and the cause.
  support::Result<HttpResponse> send(const HttpRequest& request);

  HttpClient(const HttpClient&) = delete;
  HttpClient& operator=(const HttpClient&) = delete;

 private:
  /// libcurl's process-wide state, set up before and torn down after every handle.
  struct Library {
    Library();
    ~Library();
    support::Result<> ready;
  };

  HttpClient();
  support::Result<HopRequest> prepareHop(const struct Hop& hop) const;

  Library library_;
  SocketWatch sockets_;  // outlives the connections, which call it when they close
  MultiHandle multi_;
  EasyHandle easy_;
  TransportOptions transport_;
  ProxyEnvironment proxies_;
};

}  // namespace toolprime
