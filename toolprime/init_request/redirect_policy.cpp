/*
 * Decides which redirects are followed, what the next request looks like, and whether credentials
 * and a Referer go along with it.
 */
#include "toolprime/init_request/redirect_policy.h"

#include "support/ascii_text.h"

namespace toolprime {

using support::equalIgnoringCase;

bool isFollowedRedirect(long status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

RedirectedRequest redirectedRequest(long status, std::string_view method) {
  if (status == 307 || status == 308) return {std::string(method), true};
  return {method == "HEAD" ? "HEAD" : "GET", false};
}

CredentialScope::CredentialScope(std::string firstHost) : firstHost_(std::move(firstHost)) {}

bool CredentialScope::admits(std::string_view host) {
  // left_ is set once and not cleared, so a return to the first host does not readmit credentials.
  if (!left_ && !isDomainOrSubdomain(host, firstHost_)) left_ = true;
  return !left_;
}

bool isDomainOrSubdomain(std::string_view host, std::string_view domain) {
  if (equalIgnoringCase(host, domain)) return true;
  if (host.find_first_of(":%") != std::string_view::npos) return false;
  // Keeps the subtraction below from wrapping round and demands a label before the dot:
  // a.example.test (14) under example.test (12) gives dot 1.
  if (host.size() <= domain.size() + 1) return false;
  const std::size_t dot = host.size() - domain.size() - 1;
  return host[dot] == '.' && equalIgnoringCase(host.substr(dot + 1), domain);
}

bool carriesReferer(std::string_view fromScheme, std::string_view toScheme) {
  return !(equalIgnoringCase(fromScheme, "https") && equalIgnoringCase(toScheme, "http"));
}

}  // namespace toolprime
