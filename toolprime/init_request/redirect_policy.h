#pragma once

#include <array>
#include <string>
#include <string_view>

namespace toolprime {

/// The most requests one exchange makes, the first one and every redirect included: a redirect
/// in answer to the tenth request is a failure.
inline constexpr int maxRequests = 10;

/// Whether an answer with this status is followed when it carries a Location header.
bool isFollowedRedirect(long status);

/// How the request after a redirect is sent.
struct RedirectedRequest {
  std::string method;
  bool keepsBody = false;
};

/// After 301, 302 or 303 the next request is a GET without body (a HEAD stays a HEAD); after 307
/// or 308 it is the same method with the same body.
RedirectedRequest redirectedRequest(long status, std::string_view method);

/// Headers that carry credentials; they never follow a redirect out of the first host's domain.
inline constexpr std::array<std::string_view, 6> credentialHeaders = {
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

}  // namespace toolprime
