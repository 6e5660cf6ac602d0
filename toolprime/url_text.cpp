#include "toolprime/url_text.h"

namespace toolprime {
namespace {

/// Where the authority of `url` begins: after "scheme://"; npos when it has none.
std::size_t authorityStart(std::string_view url) {
  const std::size_t colon = url.find(':');
  if (colon == std::string_view::npos || url.substr(colon + 1, 2) != "//")
    return std::string_view::npos;
  // Characters before the colon that cannot be a scheme mean the text has no scheme at all.
  if (url.substr(0, colon).find_first_of("/?#") != std::string_view::npos)
    return std::string_view::npos;
  return colon + 3;
}

}  // namespace

std::string redactedURL(std::string_view url) {
  const std::size_t start = authorityStart(url);
  if (start == std::string_view::npos) return std::string(url);
  const std::size_t end = std::min(url.find_first_of("/?#", start), url.size());
  const std::string_view authority = url.substr(start, end - start);
  // The host follows the last "@"; a password may itself hold an unescaped "@".
  const std::size_t at = authority.rfind('@');
  if (at == std::string_view::npos) return std::string(url);
  const std::size_t colon = authority.substr(0, at).find(':');
  if (colon == std::string_view::npos) return std::string(url);
  std::string text(url.substr(0, start + colon + 1));
  text.append("***").append(url.substr(start + at));
  return text;
}

std::string redactedUnparsableURL(std::string_view url) {
  const std::size_t start = authorityStart(url);
  if (start == std::string_view::npos) return redactedURL(url);
  const std::string_view upToQuery = url.substr(0, url.find_first_of("?#", start));
  const std::size_t at = upToQuery.rfind('@');
  if (at == std::string_view::npos || at < start) return redactedURL(url);
  const std::size_t colon = upToQuery.substr(start, at - start).find(':');
  if (colon == std::string_view::npos) return std::string(url);
  std::string text(url.substr(0, start + colon + 1));
  text.append("***").append(url.substr(at));
  return text;
}

}  // namespace toolprime
