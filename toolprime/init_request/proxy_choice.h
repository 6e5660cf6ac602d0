#pragma once

#include <string>
#include <string_view>

#include "support/error.h"

namespace toolprime {

/// The proxy settings of the environment, read once.
///
/// Each of HTTP_PROXY, HTTPS_PROXY and NO_PROXY is also read in lower case; the upper-case
/// variable wins when it is set to a non-empty value. A variable that is set but empty counts
/// as unset, so an empty HTTP_PROXY leaves http_proxy in force.
struct ProxyEnvironment {
  std::string httpProxy, httpsProxy, noProxy;  // upper case wins over lower case; empty: unset
  bool requestMethodSet = false;               // REQUEST_METHOD is set (CGI)
  static ProxyEnvironment fromProcess();
};

/// The proxy URL to hand libcurl (CURLOPT_PROXY) for one request, "" for a direct connection,
/// or a failure (HTTP_PROXY refused under REQUEST_METHOD).
///
/// `scheme` is the request URL's scheme in any letter case; only http and https requests use a
/// proxy. `host` is the URL's host, an IPv6 address with or without its brackets. `port` is the
/// port the request connects to; 0 or less stands for the scheme's default port.
///
/// The chosen value always carries its scheme: a value without one is an http proxy, and a
/// socks5 proxy is handed over as socks5h, so that with either SOCKS scheme the proxy, not the
/// local resolver, looks up the target's name. Any other proxy scheme is a failure.
support::Result<std::string> chooseProxy(std::string_view scheme, std::string_view host, int port,
                                         const ProxyEnvironment&);

}  // namespace toolprime
