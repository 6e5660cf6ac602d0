#include "toolprime/url_redaction.h"

#include <algorithm>
#include <cctype>

namespace toolprime {
namespace {

bool isSchemeByte(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.';
}

/// Where the authority begins: after "scheme:" and the slashes that follow it; at the
/// beginning of the text, past any slashes, when it has no scheme or no slash after it.
std::size_t authorityStart(std::string_view url) {
  const std::optional<std::string_view> scheme = urlScheme(url);
  std::size_t start = scheme ? scheme->size() + 1 : 0;
  while (start < url.size() && url[start] == '/') ++start;
  return start;
}

/// A port as libcurl reads one after a host: nothing at all, or decimal digits up to 65535.
bool isPort(std::string_view text) {
  unsigned long value = 0;
  for (const char c : text) {
    if (!std::isdigit(static_cast<unsigned char>(c))) return false;
    value = value * 10 + static_cast<unsigned long>(c - '0');
    if (value > 65535) return false;
  }
  return true;
}

/// Whether an authority without user information reads as a host with, at most, a port that
/// libcurl accepts. A bracketed IPv6 address has its port after the "]".
bool isHostAndPort(std::string_view authority) {
  std::size_t from = 0;
  if (authority.starts_with('[')) {
    const std::size_t close = authority.find(']');
    if (close == std::string_view::npos) return false;
    from = close + 1;
    if (from == authority.size()) return true;
    if (authority[from] != ':') return false;
  }
  const std::size_t colon = authority.find(':', from);
  return colon == std::string_view::npos || isPort(authority.substr(colon + 1));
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
  // No user information as libcurl reads it. A ":" that no port follows makes the text one that
  // libcurl refuses, and then a password cut short by "/", "?" or "#" may reach further: from
  // the first ":", as in user information, to the last "@".
  const std::size_t colon = authority.find(':');
  if (colon == std::string_view::npos || isHostAndPort(authority)) return std::nullopt;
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
