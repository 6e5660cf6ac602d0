#include "toolprime/init_request/proxy_choice.h"

#include <arpa/inet.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdlib>
#include <optional>

#include "support/ascii_text.h"
#include "toolprime/url_redaction.h"

namespace toolprime {
namespace {

/// The value of the first of the two variables that is set and not empty, "" otherwise.
std::string firstNonEmpty(const char* upper, const char* lower) {
  for (const char* name : {upper, lower}) {
    const char* value = std::getenv(name);
    if (value != nullptr && *value != '\0') return value;
  }
  return {};
}

/// An IP address as its bytes: 4 for IPv4, 16 for IPv6.
struct Address {
  std::array<unsigned char, 16> bytes{};
  std::size_t length = 0;
};

/// Parses an IPv4 address in dotted-quad form or an IPv6 address, with or without brackets.
std::optional<Address> parseAddress(std::string_view text) {
  if (text.size() >= 2 && text.front() == '[' && text.back() == ']')
    text = text.substr(1, text.size() - 2);
  const std::string zeroEnded(text);
  Address address;
  if (inet_pton(AF_INET, zeroEnded.c_str(), address.bytes.data()) == 1) {
    address.length = 4;
    return address;
  }
  if (inet_pton(AF_INET6, zeroEnded.c_str(), address.bytes.data()) == 1) {
    address.length = 16;
    return address;
  }
  return std::nullopt;
}

/// The IPv4 address inside an IPv4-mapped IPv6 address (::ffff:a.b.c.d), the address itself
/// otherwise, so that both spellings of one IPv4 address compare equal.
Address unmapped(const Address& address) {
  constexpr std::array<unsigned char, 12> kMappedPrefix{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
  if (address.length != 16 ||
      !std::equal(kMappedPrefix.begin(), kMappedPrefix.end(), address.bytes.begin()))
    return address;
  Address v4;
  std::copy(address.bytes.begin() + 12, address.bytes.end(), v4.bytes.begin());
  v4.length = 4;
  return v4;
}

/// Whether the first `prefixBits` bits of the two addresses of one family agree.
bool samePrefix(const Address& a, const Address& b, std::size_t prefixBits) {
  if (a.length != b.length) return false;
  const std::size_t wholeBytes = prefixBits / 8;
  if (!std::equal(a.bytes.begin(), a.bytes.begin() + static_cast<std::ptrdiff_t>(wholeBytes),
                  b.bytes.begin()))
    return false;
  const std::size_t restBits = prefixBits % 8;
  if (restBits == 0) return true;
  const auto mask = static_cast<unsigned char>(0xff << (8 - restBits));
  return (a.bytes[wholeBytes] & mask) == (b.bytes[wholeBytes] & mask);
}

std::optional<int> parseNumber(std::string_view digits, int highest) {
  int value = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (digits.empty() || error != std::errc() || end != digits.data() + digits.size() || value < 0 ||
      value > highest)
    return std::nullopt;
  return value;
}

/// The request's target, normalised once for all the comparisons.
struct Target {
  std::string name;                // lower case, without IPv6 brackets
  std::optional<Address> address;  // IPv4-mapped IPv6 addresses as their IPv4 address
  int port;
};

bool isLoopback(const Target& target) {
  // A name may end in the dot of the root ("localhost."): the same name for the resolver.
  std::string_view name = target.name;
  if (name.ends_with('.')) name.remove_suffix(1);
  if (name == "localhost" || name.ends_with(".localhost")) return true;
  if (!target.address) return false;
  const Address& address = *target.address;
  if (address.length == 4) return address.bytes[0] == 127;
  constexpr std::array<unsigned char, 16> kIpv6Loopback{0, 0, 0, 0, 0, 0, 0, 0,
                                                        0, 0, 0, 0, 0, 0, 0, 1};
  return address.bytes == kIpv6Loopback;
}

/// Whether one NO_PROXY entry ("CIDR", "address", "[IPv6]:port", "name", ".name:port", ...)
/// names the target. Entries that cannot be read match nothing.
// NOLINTNEXTLINE(readability-function-cognitive-complexity): one entry's grammar in order
bool entryMatches(std::string_view entry, const Target& target) {
  if (entry == "*") return true;
  if (const std::size_t slash = entry.find('/'); slash != std::string_view::npos) {
    const auto network = parseAddress(entry.substr(0, slash));
    if (!network || !target.address) return false;
    const auto bits = parseNumber(entry.substr(slash + 1), static_cast<int>(network->length * 8));
    return bits && samePrefix(*network, *target.address, static_cast<std::size_t>(*bits));
  }

  // The port, when the entry names one, follows the last colon after a host name or IPv4
  // address, or the closing bracket of an IPv6 address; a bare IPv6 address has no port.
  std::string_view host = entry;
  std::optional<std::string_view> port;
  if (entry.starts_with('[')) {
    const std::size_t close = entry.find(']');
    if (close == std::string_view::npos) return false;
    host = entry.substr(1, close - 1);
    const std::string_view rest = entry.substr(close + 1);
    if (!rest.empty()) {
      if (!rest.starts_with(':')) return false;
      port = rest.substr(1);
    }
  } else if (std::ranges::count(entry, ':') == 1) {
    const std::size_t colon = entry.find(':');
    host = entry.substr(0, colon);
    port = entry.substr(colon + 1);
  }
  if (port) {
    const auto number = parseNumber(*port, 65535);
    if (!number || *number != target.port) return false;
  }

  if (const auto address = parseAddress(host)) {
    if (!target.address) return false;
    const Address a = unmapped(*address);
    return a.length == target.address->length && a.bytes == target.address->bytes;
  }
  // A name names itself and every name below it; a leading "." or "*." changes nothing.
  // An address target is matched by address entries only, never by a tail of its digits.
  if (target.address) return false;
  if (host.starts_with("*.")) host.remove_prefix(1);
  if (host.starts_with('.')) host.remove_prefix(1);
  if (host.empty()) return false;
  const std::string& name = target.name;
  return name == host || (name.size() > host.size() && name.ends_with(host) &&
                          name[name.size() - host.size() - 1] == '.');
}

bool bypassesProxy(std::string_view noProxy, const Target& target) {
  const std::string entries = support::asciiLowerCase(noProxy);
  std::string_view rest = entries;
  while (!rest.empty()) {
    const std::size_t comma = rest.find(',');
    const std::string_view entry = support::trimmed(rest.substr(0, comma));
    if (!entry.empty() && entryMatches(entry, target)) return true;
    if (comma == std::string_view::npos) break;
    rest.remove_prefix(comma + 1);
  }
  return false;
}

/// The proxy value as libcurl is to see it: with its scheme, socks5 meaning remote resolution.
/// The scheme is read as for every URL (urlScheme), so that only the scheme's own letters are
/// ever quoted back, never a password.
support::Result<std::string> proxyURL(std::string_view value, std::string_view variable) {
  const std::optional<std::string_view> given = urlScheme(value);
  if (!given) return "http://" + std::string(value);
  const std::string scheme = support::asciiLowerCase(*given);
  const std::string_view rest = value.substr(given->size() + 1);
  if (scheme != "http" && scheme != "https" && scheme != "socks5" && scheme != "socks5h")
    return support::failure("unsupported proxy scheme \"" + std::string(*given) + "\" in " +
                            std::string(variable) +
                            " (http, https, socks5 and socks5h are supported)");
  if (!rest.starts_with("//") || rest.size() == 2 || rest[2] == '/')
    return support::failure("proxy URL in " + std::string(variable) + " names no host");
  const std::string_view authority = rest.substr(2);
  if (scheme == "socks5") return "socks5h://" + std::string(authority);
  return scheme + "://" + std::string(authority);
}

}  // namespace

ProxyEnvironment ProxyEnvironment::fromProcess() {
  ProxyEnvironment environment;
  environment.httpProxy = firstNonEmpty("HTTP_PROXY", "http_proxy");
  environment.httpsProxy = firstNonEmpty("HTTPS_PROXY", "https_proxy");
  environment.noProxy = firstNonEmpty("NO_PROXY", "no_proxy");
  environment.requestMethodSet = std::getenv("REQUEST_METHOD") != nullptr;
  return environment;
}

support::Result<std::string> chooseProxy(std::string_view scheme, std::string_view host, int port,
                                         const ProxyEnvironment& environment) {
  const std::string requestScheme = support::asciiLowerCase(scheme);
  const bool https = requestScheme == "https";
  if (!https && requestScheme != "http") return std::string();
  const std::string& value = https ? environment.httpsProxy : environment.httpProxy;
  if (value.empty()) return std::string();

  Target target{support::asciiLowerCase(host), std::nullopt, port > 0 ? port : (https ? 443 : 80)};
  if (target.name.size() >= 2 && target.name.front() == '[' && target.name.back() == ']')
    target.name = target.name.substr(1, target.name.size() - 2);
  if (const auto address = parseAddress(target.name)) target.address = unmapped(*address);
  if (isLoopback(target) || bypassesProxy(environment.noProxy, target)) return std::string();

  // Under CGI a request's "Proxy:" header arrives as HTTP_PROXY, so in a CGI environment the
  // http proxy setting may come from whoever sent the request; both spellings are refused.
  if (!https && environment.requestMethodSet)
    return support::failure(
        "refusing to use HTTP_PROXY in a CGI environment (REQUEST_METHOD is set)");
  return proxyURL(value, https ? "HTTPS_PROXY" : "HTTP_PROXY");
}

}  // namespace toolprime
