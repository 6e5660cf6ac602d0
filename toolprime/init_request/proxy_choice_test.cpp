/*
 * Checks which proxy URL chooseProxy returns for a request and how ProxyEnvironment::fromProcess
 * reads the variables of the process. The chooseProxy tests build a ProxyEnvironment by hand, so
 * the variables of the machine do not matter to them. Two tables cover the choice by scheme and
 * the exemptions in noProxy; further tests cover refusals and failures. The fromProcess test
 * changes real variables through ScopedEnvironment, which must stay alive while the settings are
 * read and restores them at the end of its block.
 */
#include "toolprime/init_request/proxy_choice.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace toolprime {
namespace {

constexpr const char* kHttpProxy = "http://web-proxy.test:3128";
constexpr const char* kHttpsProxy = "http://tls-proxy.test:3129";

// Fills the aggregate in declaration order. The two proxies differ in host and port, so a result
// shows which setting it came from; with the default argument, noProxy exempts nothing.
ProxyEnvironment bothProxies(std::string noProxy = "") {
  return {kHttpProxy, kHttpsProxy, std::move(noProxy), false};
}

struct ChoiceCase {
  const char* name;
  ProxyEnvironment environment;
  const char* scheme;
  const char* host;
  int port;
  const char* expected;  // the proxy handed to libcurl; "" for a direct connection
};

// The scheme picks the setting, loopback targets go direct even though noProxy is empty, and the
// chosen value is brought to a form with a scheme. The near misses matter too: notlocalhost and
// 127.0.0.1.example.test only resemble loopback targets, so both get the proxy.
TEST(ChooseProxy, PicksTheProxyOfTheSchemeUnlessTheTargetIsExempt) {
  const ChoiceCase cases[] = {
      {"http uses HTTP_PROXY", bothProxies(), "http", "api.example.test", 80, kHttpProxy},
      {"https uses HTTPS_PROXY", bothProxies(), "https", "api.example.test", 443, kHttpsProxy},
      {"scheme in any case", bothProxies(), "HTTPS", "api.example.test", 443, kHttpsProxy},
      {"https never falls back to HTTP_PROXY",
       {kHttpProxy, "", "", false},
       "https",
       "api.example.test",
       443,
       ""},
      {"http never falls back to HTTPS_PROXY",
       {"", kHttpsProxy, "", false},
       "http",
       "api.example.test",
       80,
       ""},
      {"no proxy for other schemes", bothProxies(), "ftp", "api.example.test", 21, ""},

      {"localhost", bothProxies(), "http", "localhost", 8080, ""},
      {"localhost in capitals", bothProxies(), "https", "LocalHost", 443, ""},
      {"name under localhost", bothProxies(), "http", "app.localhost", 80, ""},
      {"localhost with the root's dot", bothProxies(), "http", "localhost.", 80, ""},
      {"name under localhost with the root's dot", bothProxies(), "https", "app.localhost.", 443,
       ""},
      {"a dot alone is no name under localhost", bothProxies(), "http", "localhost..", 80,
       kHttpProxy},
      {"name merely ending in localhost", bothProxies(), "http", "notlocalhost", 80, kHttpProxy},
      {"127.0.0.1", bothProxies(), "http", "127.0.0.1", 80, ""},
      {"anywhere in 127/8", bothProxies(), "http", "127.200.3.4", 80, ""},
      {"::1 bracketed", bothProxies(), "https", "[::1]", 443, ""},
      {"::1 bare", bothProxies(), "https", "::1", 443, ""},
      {"::1 written long", bothProxies(), "https", "[0:0:0:0:0:0:0:1]", 443, ""},
      {"IPv4-mapped loopback", bothProxies(), "http", "[::ffff:127.0.0.1]", 80, ""},
      {"name resembling a loopback address", bothProxies(), "http", "127.0.0.1.example.test", 80,
       kHttpProxy},
      {"other addresses are proxied", bothProxies(), "http", "192.0.2.7", 80, kHttpProxy},

      {"value without scheme is http",
       {"web-proxy.test:3128", "", "", false},
       "http",
       "api.example.test",
       80,
       "http://web-proxy.test:3128"},
      {"https proxy kept",
       {"", "https://tls-proxy.test:8443", "", false},
       "https",
       "api.example.test",
       443,
       "https://tls-proxy.test:8443"},
      {"socks5h kept",
       {"socks5h://socks.test:1080", "", "", false},
       "http",
       "api.example.test",
       80,
       "socks5h://socks.test:1080"},
      {"socks5 resolves through the proxy",
       {"", "socks5://socks.test:1080", "", false},
       "https",
       "api.example.test",
       443,
       "socks5h://socks.test:1080"},
      {"proxy scheme in capitals",
       {"HTTP://web-proxy.test:3128", "", "", false},
       "http",
       "api.example.test",
       80,
       "http://web-proxy.test:3128"},
      {"a value whose first colon is not followed by a slash has no scheme",
       {"u:p@web-proxy.test:3128/x://y", "", "", false},
       "http",
       "api.example.test",
       80,
       "http://u:p@web-proxy.test:3128/x://y"},
      {"proxy credentials kept",
       {"http://u:p@web-proxy.test:3128", "", "", false},
       "http",
       "api.example.test",
       80,
       "http://u:p@web-proxy.test:3128"},
  };
  for (const ChoiceCase& c : cases) {
    SCOPED_TRACE(c.name);
    const auto chosen = chooseProxy(c.scheme, c.host, c.port, c.environment);
    // ASSERT leaves the test at once, since the next line may only dereference a result that holds
    // a value.
    ASSERT_TRUE(chosen.has_value()) << chosen.error().message();
    // A direct connection is a success holding an empty string, so it is compared like a proxy
    // URL.
    EXPECT_EQ(*chosen, c.expected);
  }
}

struct BypassCase {
  const char* name;
  const char* noProxy;
  const char* host;
  // 0 leaves the port to the scheme: the loop asks for https, so the entry example.test:443
  // matches.
  int port;
  bool bypassed;
};

// An entry that cannot be read matches nothing, so a port of x or an IPv4 prefix of /33 leaves the
// proxy in force. Names match at label boundaries, and addresses by value rather than spelling:
// 2001:db8::1 covers 2001:DB8:0:0::1, and an IPv4 entry covers its IPv4-mapped form.
TEST(ChooseProxy, NoProxyEntriesNameHostsDomainsPortsAddressesAndRanges) {
  const BypassCase cases[] = {
      {"asterisk", "*", "anything.test", 443, true},
      {"asterisk among others", "other.test, *", "anything.test", 443, true},
      {"exact name", "example.test", "example.test", 443, true},
      {"name covers subdomains", "example.test", "a.b.example.test", 443, true},
      {"leading dot covers subdomains", ".example.test", "a.example.test", 443, true},
      {"leading dot covers the name itself", ".example.test", "example.test", 443, true},
      {"star-dot form", "*.example.test", "a.example.test", 443, true},
      {"suffix that is not a label boundary", "example.test", "badexample.test", 443, false},
      {"parent of the entry", "a.example.test", "example.test", 443, false},
      {"names compare without case", "Example.TEST", "API.example.test", 443, true},
      {"entries trimmed", "  other.test ,\texample.test  ", "example.test", 443, true},
      {"empty entries ignored", ",,", "example.test", 443, false},
      {"listed port matches", "example.test:8443", "example.test", 8443, true},
      {"listed port restricts", "example.test:8443", "example.test", 443, false},
      {"default port of the scheme", "example.test:443", "example.test", 0, true},
      {"unreadable port matches nothing", "example.test:x", "example.test", 443, false},
      {"empty port matches nothing", "example.test:", "example.test", 443, false},
      {"IPv4 address", "192.0.2.7", "192.0.2.7", 443, true},
      {"other IPv4 address", "192.0.2.7", "192.0.2.8", 443, false},
      {"IPv4 address is not a domain", "2.7", "192.0.2.7", 443, false},
      {"IPv4 address with port", "192.0.2.7:8443", "192.0.2.7", 8443, true},
      {"IPv4 address with other port", "192.0.2.7:8443", "192.0.2.7", 443, false},
      {"IPv6 compared as an address", "2001:db8::1", "[2001:DB8:0:0::1]", 443, true},
      {"other IPv6 address", "2001:db8::1", "[2001:db8::2]", 443, false},
      {"bracketed IPv6 with port", "[2001:db8::1]:8443", "[2001:db8::1]", 8443, true},
      {"bracketed IPv6 with other port", "[2001:db8::1]:8443", "[2001:db8::1]", 443, false},
      {"bracketed IPv6 without port", "[2001:db8::1]", "2001:db8::1", 443, true},
      {"IPv4-mapped target", "192.0.2.7", "[::ffff:192.0.2.7]", 443, true},
      {"IPv4 range", "10.0.0.0/8", "10.200.1.2", 443, true},
      {"outside the IPv4 range", "10.0.0.0/8", "11.0.0.1", 443, false},
      {"IPv4 range off a byte boundary", "192.0.2.0/25", "192.0.2.127", 443, true},
      {"beyond the /25", "192.0.2.0/25", "192.0.2.128", 443, false},
      {"/0 holds every IPv4 address", "0.0.0.0/0", "198.51.100.1", 443, true},
      {"IPv6 range", "2001:db8::/32", "[2001:db8:ffff::9]", 443, true},
      {"outside the IPv6 range", "2001:db8::/32", "[2001:db9::1]", 443, false},
      {"bracketed IPv6 range", "[2001:db8::]/32", "[2001:db8::9]", 443, true},
      {"IPv4 range holds no IPv6 address", "0.0.0.0/0", "[2001:db8::1]", 443, false},
      {"range holds no names", "10.0.0.0/8", "ten.example.test", 443, false},
      {"prefix longer than the address", "10.0.0.0/33", "10.0.0.1", 443, false},
      {"prefix length past every integer", "10.0.0.0/99999999999", "10.0.0.1", 443, false},
      {"unrelated entries", "other.test,192.0.2.0/24", "example.test", 443, false},
  };
  for (const BypassCase& c : cases) {
    SCOPED_TRACE(c.name);
    // No host in the table is a loopback target, so an empty result can only be due to noProxy;
    // otherwise the https proxy is expected.
    const auto chosen = chooseProxy("https", c.host, c.port, bothProxies(c.noProxy));
    ASSERT_TRUE(chosen.has_value()) << chosen.error().message();
    EXPECT_EQ(*chosen, c.bypassed ? "" : kHttpsProxy);
  }
}

// CGI passes request headers on as variables starting with HTTP_, so HTTP_PROXY may hold a
// client's Proxy header instead of a setting. HTTPS_PROXY cannot arise that way, which is why it
// stays usable when REQUEST_METHOD is set.
TEST(ChooseProxy, RefusesHttpProxyInCgiEnvironment) {
  ProxyEnvironment cgi = bothProxies("direct.test");
  cgi.requestMethodSet = true;

  const auto refused = chooseProxy("http", "api.example.test", 80, cgi);
  ASSERT_FALSE(refused.has_value());
  EXPECT_NE(refused.error().message().find("HTTP_PROXY"), std::string::npos);
  EXPECT_NE(refused.error().message().find("CGI"), std::string::npos);

  // Only a proxy that would be used is refused; https keeps its own proxy.
  EXPECT_EQ(chooseProxy("http", "direct.test", 80, cgi), "");
  EXPECT_EQ(chooseProxy("http", "localhost", 80, cgi), "");
  EXPECT_EQ(chooseProxy("https", "api.example.test", 443, cgi), kHttpsProxy);
  // With no http proxy set there is nothing to refuse, so the CGI flag alone causes no failure.
  EXPECT_EQ(chooseProxy("http", "api.example.test", 80, ProxyEnvironment{"", "", "", true}), "");
}

// A value that cannot serve as a proxy is an error, not a silent direct connection. The message
// must also name the variable at fault, here HTTPS_PROXY.
TEST(ChooseProxy, UnsupportedProxyValuesFail) {
  const struct {
    const char* name;
    const char* value;
    const char* inMessage;
  } cases[] = {
      {"unknown scheme", "ftp://proxy.test:21", "\"ftp\""},
      {"socks4", "socks4://proxy.test:1080", "\"socks4\""},
      {"no host", "http://", "no host"},
      {"path only", "http:///path", "no host"},
      {"one slash", "http:/user:s3cr3t@proxy.test:1", "no host"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto chosen = chooseProxy("https", "api.example.test", 443, {"", c.value, "", false});
    ASSERT_FALSE(chosen.has_value());
    EXPECT_NE(chosen.error().message().find(c.inMessage), std::string::npos)
        << chosen.error().message();
    EXPECT_NE(chosen.error().message().find("HTTPS_PROXY"), std::string::npos);
  }
  // A target that needs no proxy never reads the value.
  EXPECT_EQ(chooseProxy("https", "localhost", 443, {"", "ftp://proxy.test", "", false}), "");
}

/// Sets or clears environment variables for one test and puts the old values back afterwards.
class ScopedEnvironment {
 public:
  // A null value clears the variable. List a name once per object: a second entry would save the
  // value the first had just set.
  ScopedEnvironment(std::initializer_list<std::pair<const char*, const char*>> settings) {
    for (const auto& [name, value] : settings) {
      const char* old = std::getenv(name);
      // Copied before the variable changes, because the pointer from getenv may not survive
      // setenv. An empty optional marks an unset variable, which differs from one set to an empty
      // string.
      saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
      if (value) {
        // The last argument makes setenv replace an existing value; with 0 the old one would stay.
        setenv(name, value, 1);
      } else {
        unsetenv(name);
      }
    }
  }
  // Also runs when a failed ASSERT leaves a test early, so later tests find the old variables
  // again.
  ~ScopedEnvironment() {
    for (const auto& [name, old] : saved_) {
      if (old) {
        setenv(name.c_str(), old->c_str(), 1);
      } else {
        unsetenv(name.c_str());
      }
    }
  }
  ScopedEnvironment(const ScopedEnvironment&) = delete;
  ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

 private:
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

TEST(ProxyEnvironment, UpperCaseWinsAndEmptyCountsAsUnset) {
  {
    // Both spellings and REQUEST_METHOD are listed, so that no setting of the machine reaches the
    // result. The empty NO_PROXY must give way to no_proxy, while the filled HTTP_PROXY hides
    // http_proxy.
    ScopedEnvironment environment{{"HTTP_PROXY", "upper.test:1"},
                                  {"http_proxy", "lower.test:1"},
                                  {"HTTPS_PROXY", nullptr},
                                  {"https_proxy", "lower.test:2"},
                                  {"NO_PROXY", ""},
                                  {"no_proxy", "lower.test"},
                                  {"REQUEST_METHOD", nullptr}};
    const ProxyEnvironment read = ProxyEnvironment::fromProcess();
    EXPECT_EQ(read.httpProxy, "upper.test:1");
    EXPECT_EQ(read.httpsProxy, "lower.test:2");
    EXPECT_EQ(read.noProxy, "lower.test");
    EXPECT_FALSE(read.requestMethodSet);
  }
  {
    // HTTPS_PROXY is empty and https_proxy unset, so nothing is left to fall back on. For
    // REQUEST_METHOD its presence counts, not its content, so the empty value still sets the flag.
    ScopedEnvironment environment{{"HTTP_PROXY", nullptr},    {"http_proxy", nullptr},
                                  {"HTTPS_PROXY", ""},        {"https_proxy", nullptr},
                                  {"NO_PROXY", "upper.test"}, {"no_proxy", "lower.test"},
                                  {"REQUEST_METHOD", ""}};
    const ProxyEnvironment read = ProxyEnvironment::fromProcess();
    EXPECT_EQ(read.httpProxy, "");
    EXPECT_EQ(read.httpsProxy, "");
    EXPECT_EQ(read.noProxy, "upper.test");
    EXPECT_TRUE(read.requestMethodSet) << "set, even empty, is set";
  }
}

}  // namespace
}  // namespace toolprime
