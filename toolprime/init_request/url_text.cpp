#include "toolprime/init_request/url_text.h"

#include <algorithm>
#include <cctype>

namespace toolprime {
namespace {

/// True for a URL scheme: a letter, then letters, digits, "+", "-" or ".".
bool isScheme(std::string_view text) {
  if (text.empty() || !std::isalpha(static_cast<unsigned char>(text.front()))) return false;
  return std::all_of(text.begin(), text.end(), [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.';
  });
}

/// Where the authority of a URL text begins: after "scheme://", or at the beginning of a text
/// without a scheme, whose first part can only be read as a host.
std::size_t authorityStart(std::string_view url) {
  const std::size_t separator = url.find("://");
  if (separator != std::string_view::npos && isScheme(url.substr(0, separator)))
    return separator + 3;
  return 0;
}

/// Where the authority lies in a URL text: from `start` up to, not including, `end`, the first
/// "/", "?" or "#" after its start or the end of the text.
struct Authority {
  std::size_t start;
  std::size_t end;
  std::string_view text;
};

Authority authorityOf(std::string_view url) {
  const std::size_t start = authorityStart(url);
  const std::size_t end = std::min(url.find_first_of("/?#", start), url.size());
  return {start, end, url.substr(start, end - start)};
}

/// The password between the first ":" and the last "@" of the authority.
std::optional<PasswordSpan> passwordInAuthority(const Authority& authority) {
  // The host follows the last "@"; a password may itself hold an unescaped "@".
  const std::size_t at = authority.text.rfind('@');
  if (at == std::string_view::npos) return std::nullopt;
  const std::size_t colon = authority.text.substr(0, at).find(':');
  if (colon == std::string_view::npos) return std::nullopt;
  return PasswordSpan{authority.start + colon + 1, authority.start + at};
}

std::string withPasswordHidden(std::string_view url, std::optional<PasswordSpan> password) {
  if (!password) return std::string(url);
  std::string text(url.substr(0, password->begin));
  text.append("***").append(url.substr(password->end));
  return text;
}

}  // namespace

std::optional<PasswordSpan> urlPassword(std::string_view url) {
  return passwordInAuthority(authorityOf(url));
}

std::optional<PasswordSpan> unparsedURLPassword(std::string_view url) {
  const Authority authority = authorityOf(url);
  if (authority.text.find('@') != std::string_view::npos) return passwordInAuthority(authority);
  const std::size_t colon = authority.text.find(':');
  if (colon == std::string_view::npos) return std::nullopt;
  const std::string_view beforeQuery = url.substr(0, url.find_first_of("?#", authority.end));
  const std::size_t at = beforeQuery.rfind('@');
  if (at == std::string_view::npos || at < authority.end) return std::nullopt;
  return PasswordSpan{authority.start + colon + 1, at};
}

std::string redactedURL(std::string_view url) {
  return withPasswordHidden(url, urlPassword(url));
}

std::string redactedUnparsedURL(std::string_view url) {
  return withPasswordHidden(url, unparsedURLPassword(url));
}

}  // namespace toolprime
