#include "toolprime/url_redaction.h"

#include <algorithm>
#include <cctype>

namespace toolprime {
namespace {

bool isSchemeByte(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.';
}

/// Where the authority begins: after the scheme, wherever it stands, and the slashes that
/// follow it; at the beginning of the text, past any slashes, when the text has no scheme.
std::size_t authorityStart(std::string_view url) {
  std::size_t start = 0;
  if (const std::size_t colon = url.find(':'); colon != std::string_view::npos) {
    std::size_t first = colon;
    while (first > 0 && isSchemeByte(url[first - 1])) --first;
    if (urlScheme(url.substr(first))) start = colon + 1;
  }
  while (start < url.size() && url[start] == '/') ++start;
  return start;
}

/// Whether an authority is a bracketed address (hexadecimal digits, ":" and ".") with nothing
/// or a port after it: a host, whose ":" begin no password.
bool isBracketedHost(std::string_view authority) {
  if (!authority.starts_with('[')) return false;
  const std::size_t close = authority.find(']');
  if (close == std::string_view::npos) return false;
  const std::string_view address = authority.substr(1, close - 1);
  const bool addressBytes = std::all_of(address.begin(), address.end(), [](char c) {
    return std::isxdigit(static_cast<unsigned char>(c)) || c == ':' || c == '.';
  });
  return addressBytes && (close + 1 == authority.size() || authority[close + 1] == ':');
}

}  // namespace

std::optional<std::string_view> urlScheme(std::string_view url) {
  std::size_t length = 0;
  while (length < url.size() && isSchemeByte(url[length])) ++length;
  if (length == 0 || !url.substr(length).starts_with(":/")) return std::nullopt;
  return url.substr(0, length);
}

std::optional<PasswordSpan> urlPassword(std::string_view url) {
  const std::size_t start = authorityStart(url);
  const std::size_t end = std::min(url.find_first_of("/?#", start), url.size());
  const std::string_view authority = url.substr(start, end - start);

  if (const std::size_t at = authority.rfind('@'); at != std::string_view::npos) {
    const std::size_t colon = authority.substr(0, at).find(':');
    if (colon == std::string_view::npos) return std::nullopt;
    return PasswordSpan{start + colon + 1, start + at};
  }
  // No user information as libcurl reads it; but a password that holds "/", "?" or "#" ends
  // the authority early, so an "@" further on may still end one.
  const std::size_t colon = authority.find(':');
  if (colon == std::string_view::npos || isBracketedHost(authority)) return std::nullopt;
  const std::size_t at = url.rfind('@');
  if (at == std::string_view::npos || at < end) return std::nullopt;
  return PasswordSpan{start + colon + 1, at};
}

std::string redactedURL(std::string_view url) {
  const std::optional<PasswordSpan> password = urlPassword(url);
  if (!password) return std::string(url);
  std::string text(url.substr(0, password->begin));
  text.append("***").append(url.substr(password->end));
  return text;
}

std::string withURLPasswordHidden(std::string_view text, std::string_view url) {
  const std::optional<PasswordSpan> span = urlPassword(url);
  if (!span) return std::string(text);
  const std::string_view password = url.substr(span->begin, span->end - span->begin);
  const std::string shownURL = redactedURL(url);
  std::string shown;
  shown.reserve(text.size());
  for (std::size_t at = 0; at < text.size();) {
    const std::string_view rest = text.substr(at);
    if (rest.starts_with(url)) {
      shown.append(shownURL);
      at += url.size();
    } else if (!password.empty() && rest.starts_with(password)) {
      shown.append("***");
      at += password.size();
    } else {
      shown.push_back(text[at++]);
    }
  }
  return shown;
}

}  // namespace toolprime
