#include "toolprime/shown_text.h"

#include <cctype>
#include <cstdint>

#include "support/ascii_text.h"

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

constexpr std::uint64_t microsecond = 1'000;
constexpr std::uint64_t millisecond = 1'000'000;
constexpr std::uint64_t second = 1'000'000'000;
constexpr std::uint64_t minute = 60 * second;
constexpr std::uint64_t hour = 60 * minute;

/// ".25" for the part 250 of a unit split into 10^digits parts; "" when the part is zero.
std::string fractionText(std::uint64_t part, int digits) {
  std::string text(static_cast<std::size_t>(digits), '0');
  for (int at = digits - 1; at >= 0; --at, part /= 10)
    text[static_cast<std::size_t>(at)] = static_cast<char>('0' + part % 10);
  const std::size_t last = text.find_last_not_of('0');
  if (last == std::string::npos) return "";
  text.resize(last + 1);
  text.insert(0, 1, '.');
  return text;
}

/// A count of `unit`, with the rest as a fraction of it, then the unit's name.
std::string inUnit(std::uint64_t nanoseconds, std::uint64_t unit, int digits, const char* name) {
  return std::to_string(nanoseconds / unit) + fractionText(nanoseconds % unit, digits) + name;
}

std::string magnitudeText(std::uint64_t n) {
  if (n == 0) return "0s";
  if (n < microsecond) return std::to_string(n) + "ns";
  if (n < millisecond) return inUnit(n, microsecond, 3, "\u00b5s");
  if (n < second) return inUnit(n, millisecond, 6, "ms");
  std::string text;
  if (n >= hour) text += std::to_string(n / hour) + "h";
  if (n >= minute) text += std::to_string(n % hour / minute) + "m";
  return text + inUnit(n % minute, second, 9, "s");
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

std::string durationText(std::chrono::nanoseconds span) {
  const std::int64_t count = span.count();
  if (count >= 0) return magnitudeText(static_cast<std::uint64_t>(count));
  // Negated in unsigned arithmetic, so that the most negative count has a magnitude too.
  std::string text = magnitudeText(0 - static_cast<std::uint64_t>(count));
  text.insert(0, 1, '-');
  return text;
}

std::string quotedText(std::string_view text) {
  std::string quoted = "\"";
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      quoted.push_back('\\');
      quoted.push_back(c);
    } else if (byte < 0x20 || byte == 0x7f) {
      quoted.append("\\x").push_back(support::lowerHexDigits[byte >> 4]);
      quoted.push_back(support::lowerHexDigits[byte & 0xf]);
    } else {
      quoted.push_back(c);
    }
  }
  quoted.push_back('"');
  return quoted;
}

}  // namespace toolprime
