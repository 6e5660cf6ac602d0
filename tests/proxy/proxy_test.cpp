#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "tests/harness/process_harness.h"

namespace {

using namespace std::chrono_literals;
using harness::EnvChanges;
using harness::Finished;
using harness::Started;
using harness::StartOptions;
using harness::TempDir;

const std::string kFixtures = std::string(TESTS_ROOT_DIR) + "/fixtures/";
const std::string kToolCall = R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{}})";

/// A fixture server that prints its port on its first line and runs until it is killed.
class Listening {
 public:
  explicit Listening(std::vector<std::string> argv) : process_(argv, quietOptions()) {
    const std::string out = process_.readStdoutLines(1);
    port_ = std::atoi(out.c_str());
    if (port_ <= 0) throw std::runtime_error("fixture did not start: " + argv[1]);
  }
  int port() const { return port_; }
  std::string portText() const { return std::to_string(port_); }

 private:
  static StartOptions quietOptions() {
    StartOptions options;
    options.pipeStdin = false;
    options.pipeStderr = false;
    return options;
  }

  Started process_;
  int port_ = 0;
};

/// A proxy fixture that resolves only the test's names and records what it carried.
struct Proxy {
  Proxy(const std::string& dir, const std::string& name, std::vector<std::string> extra)
      : record(dir + "/" + name + ".log"), server([&] {
          std::vector<std::string> argv = {
              PYTHON_BIN,  kFixtures + "resolving_proxy.py", "--record",  record,
              "--resolve", "api.invalid=127.0.0.1",          "--resolve", "other.test=127.0.0.1"};
          argv.insert(argv.end(), extra.begin(), extra.end());
          return argv;
        }()) {}
  std::string record;
  Listening server;
};

/// The requests a recording server has written so far, in order of arrival.
std::vector<std::string> recordedRequests(const std::string& dir) {
  std::vector<std::string> names;
  if (DIR* d = opendir(dir.c_str())) {
    while (const dirent* entry = readdir(d))
      if (std::string name = entry->d_name; name.ends_with(".http")) names.push_back(name);
    closedir(d);
  }
  std::sort(names.begin(), names.end());
  std::vector<std::string> requests;
  for (const std::string& name : names) requests.push_back(harness::readFile(dir + "/" + name));
  return requests;
}

/// The servers every test shares: two targets (plain and TLS for other.test), a TLS target for
/// 127.0.0.1, and the proxies.
class ProxyTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new TempDir;
    const std::string d = dir_->path();
    const Finished authority = harness::run({"/bin/sh", kFixtures + "make_test_authority.sh", d});
    ASSERT_EQ(authority.ending.code, 0) << authority.err;
    for (const char* records : {"/plain", "/tls", "/tls-local"})
      ASSERT_EQ(mkdir((d + records).c_str(), 0755), 0);
    const std::string server = kFixtures + "recording_http_server.py";
    plain_ = new Listening({PYTHON_BIN, server, "--record-dir", d + "/plain"});
    tls_ = new Listening({PYTHON_BIN, server, "--record-dir", d + "/tls", "--tls", d + "/other.pem",
                          d + "/other.key"});
    tlsLocal_ = new Listening({PYTHON_BIN, server, "--record-dir", d + "/tls-local", "--tls",
                               d + "/server.pem", d + "/server.key"});
    http_ = new Proxy(d, "http", {"--mode", "http"});
    lower_ = new Proxy(d, "lower", {"--mode", "http"});
    tlsProxy_ = new Proxy(d, "tls-proxy",
                          {"--mode", "http", "--tls", d + "/server.pem", d + "/server.key"});
    socks_ = new Proxy(d, "socks", {"--mode", "socks5"});
  }

  static void TearDownTestSuite() {
    for (Proxy* p : {http_, lower_, tlsProxy_, socks_}) delete p;
    for (Listening* l : {plain_, tls_, tlsLocal_}) delete l;
    delete dir_;
  }

  /// Every proxy's record, emptied before each run of the wrapper.
  static std::vector<Proxy*> proxies() { return {http_, lower_, tlsProxy_, socks_}; }

  static std::string plainURL() { return "http://api.invalid:" + plain_->portText() + "/init"; }
  static std::string tlsURL() { return "https://other.test:" + tls_->portText() + "/init"; }
  static std::string proxyAt(const char* scheme, const Proxy* proxy) {
    return std::string(scheme) + "127.0.0.1:" + proxy->server.portText();
  }

  /// What one run of the wrapper did.
  struct Outcome {
    std::string err;
    std::string carriedBy;  // the proxy whose record has a line, "" for none
    std::string proxyLine;  // that line
    bool reachedTarget = false;
  };

  /// Runs the wrapper with one tool call and the given proxy settings (all others unset).
  static Outcome runWrapper(const std::string& url, const EnvChanges& settings) {
    for (Proxy* p : proxies()) std::ofstream(p->record, std::ios::trunc);
    const std::size_t before = totalRecorded();

    EnvChanges env;
    for (const char* name :
         {"HTTP_PROXY", "http_proxy", "HTTPS_PROXY", "https_proxy", "NO_PROXY", "no_proxy",
          "ALL_PROXY", "all_proxy", "REQUEST_METHOD", "SSL_CERT_DIR"})
      env[name] = std::nullopt;
    env["SSL_CERT_FILE"] = dir_->path() + "/ca.pem";
    for (const auto& [name, value] : settings) env[name] = value;
    StartOptions options;
    options.env = env;

    const Finished done = harness::run({TOOLPRIME_BIN, "--init-method", "POST", "--init-url", url,
                                        "--init-request-body", "through", "--", "/bin/cat"},
                                       kToolCall + "\n", options, 90s);
    EXPECT_EQ(done.ending.code, 0) << done.err;
    EXPECT_EQ(done.out, kToolCall + "\n") << "the tool call is forwarded whatever happened";

    Outcome outcome{done.err, "", "", totalRecorded() > before};
    for (const char* name : {"http", "lower", "tls-proxy", "socks"}) {
      const std::string text = harness::readFile(dir_->path() + "/" + name + ".log");
      if (text.empty()) continue;
      EXPECT_TRUE(outcome.carriedBy.empty()) << "two proxies saw the request";
      outcome.carriedBy = name;
      outcome.proxyLine = text.substr(0, text.find('\n'));
    }
    return outcome;
  }

  static std::size_t totalRecorded() {
    std::size_t count = 0;
    for (const char* records : {"/plain", "/tls", "/tls-local"})
      count += recordedRequests(dir_->path() + records).size();
    return count;
  }

  static std::string lastRequest(const char* records) {
    const auto requests = recordedRequests(dir_->path() + records);
    return requests.empty() ? "" : requests.back();
  }

  static inline TempDir* dir_ = nullptr;
  static inline Listening* plain_ = nullptr;
  static inline Listening* tls_ = nullptr;
  static inline Listening* tlsLocal_ = nullptr;
  static inline Proxy* http_ = nullptr;
  static inline Proxy* lower_ = nullptr;
  static inline Proxy* tlsProxy_ = nullptr;
  static inline Proxy* socks_ = nullptr;
};

TEST_F(ProxyTest, EveryKindOfProxyCarriesTheRequestToANameOnlyItResolves) {
  const std::string plainPort = plain_->portText();
  const std::string tlsPort = tls_->portText();
  const struct {
    const char* name;
    std::string url;
    EnvChanges env;
    std::string carriedBy;
    std::string proxyLine;
  } cases[] = {
      {"http proxy forwards http",
       plainURL(),
       {{"HTTP_PROXY", proxyAt("http://", http_)}},
       "http",
       "POST " + plainURL()},
      {"value without a scheme is an http proxy",
       plainURL(),
       {{"HTTP_PROXY", proxyAt("", http_)}},
       "http",
       "POST " + plainURL()},
      {"http proxy tunnels https",
       tlsURL(),
       {{"HTTPS_PROXY", proxyAt("http://", http_)}},
       "http",
       "CONNECT other.test:" + tlsPort},
      {"https proxy forwards http",
       plainURL(),
       {{"HTTP_PROXY", "https://localhost:" + tlsProxy_->server.portText()}},
       "tls-proxy",
       "POST " + plainURL()},
      {"https proxy tunnels https",
       tlsURL(),
       {{"HTTPS_PROXY", "https://localhost:" + tlsProxy_->server.portText()}},
       "tls-proxy",
       "CONNECT other.test:" + tlsPort},
      {"socks5 leaves the name to the proxy",
       plainURL(),
       {{"HTTP_PROXY", proxyAt("socks5://", socks_)}},
       "socks",
       "SOCKS5 domain api.invalid:" + plainPort},
      {"socks5h",
       plainURL(),
       {{"HTTP_PROXY", proxyAt("socks5h://", socks_)}},
       "socks",
       "SOCKS5 domain api.invalid:" + plainPort},
      {"socks5h carries https",
       tlsURL(),
       {{"HTTPS_PROXY", proxyAt("socks5h://", socks_)}},
       "socks",
       "SOCKS5 domain other.test:" + tlsPort},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Outcome outcome = runWrapper(c.url, c.env);
    EXPECT_EQ(outcome.carriedBy, c.carriedBy) << outcome.err;
    EXPECT_EQ(outcome.proxyLine, c.proxyLine);
    EXPECT_TRUE(outcome.reachedTarget);
    EXPECT_NE(outcome.err.find("[toolprime] init POST " + c.url + " -> 200 ("), std::string::npos)
        << outcome.err;
    const std::string request = lastRequest(c.url.starts_with("https") ? "/tls" : "/plain");
    EXPECT_TRUE(request.starts_with("POST /init HTTP/1.1\r\n")) << request;
    EXPECT_TRUE(request.ends_with("\r\n\r\nthrough")) << request;
  }
}

TEST_F(ProxyTest, VariablesChooseTheProxyAndNoProxyBypassesIt) {
  const std::string http = proxyAt("http://", http_);
  const std::string lower = proxyAt("http://", lower_);
  const std::string socks = proxyAt("socks5h://", socks_);
  const std::string port = plain_->portText();
  // A bypassed request goes straight to api.invalid, which no resolver knows: it fails, and no
  // proxy sees it.
  const struct {
    const char* name;
    std::string url;
    EnvChanges env;
    std::string carriedBy;
  } cases[] = {
      {"upper case wins", plainURL(), {{"HTTP_PROXY", http}, {"http_proxy", lower}}, "http"},
      {"lower case alone", plainURL(), {{"http_proxy", lower}}, "lower"},
      {"empty upper case counts as unset",
       plainURL(),
       {{"HTTP_PROXY", ""}, {"http_proxy", lower}},
       "lower"},
      {"lower-case https_proxy", tlsURL(), {{"https_proxy", lower}}, "lower"},
      {"http proxy not used for https", tlsURL(), {{"HTTP_PROXY", http}}, ""},
      {"https proxy not used for http", plainURL(), {{"HTTPS_PROXY", http}}, ""},
      {"ALL_PROXY is not read", plainURL(), {{"ALL_PROXY", socks}, {"all_proxy", socks}}, ""},
      {"NO_PROXY host", plainURL(), {{"HTTP_PROXY", http}, {"NO_PROXY", "api.invalid"}}, ""},
      {"NO_PROXY domain with a dot",
       plainURL(),
       {{"HTTP_PROXY", http}, {"NO_PROXY", "other.test, .invalid"}},
       ""},
      {"NO_PROXY star", plainURL(), {{"HTTP_PROXY", http}, {"NO_PROXY", "*"}}, ""},
      {"NO_PROXY with the request's port",
       plainURL(),
       {{"HTTP_PROXY", http}, {"NO_PROXY", "api.invalid:" + port}},
       ""},
      {"NO_PROXY with another port",
       plainURL(),
       {{"HTTP_PROXY", http}, {"NO_PROXY", "api.invalid:1"}},
       "http"},
      {"NO_PROXY naming another host",
       plainURL(),
       {{"HTTP_PROXY", http}, {"NO_PROXY", "other.invalid,invalid.test"}},
       "http"},
      {"lower-case no_proxy", tlsURL(), {{"HTTPS_PROXY", http}, {"no_proxy", "other.test"}}, ""},
      {"upper-case NO_PROXY wins",
       plainURL(),
       {{"HTTP_PROXY", http}, {"NO_PROXY", "other.test"}, {"no_proxy", "api.invalid"}},
       "http"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Outcome outcome = runWrapper(c.url, c.env);
    EXPECT_EQ(outcome.carriedBy, c.carriedBy) << outcome.err;
    EXPECT_EQ(outcome.reachedTarget, !c.carriedBy.empty());
    const bool failed =
        outcome.err.find("[toolprime] init failed: init request failed (") != std::string::npos;
    EXPECT_EQ(failed, c.carriedBy.empty()) << outcome.err;
  }
}

TEST_F(ProxyTest, CgiEnvironmentRefusesTheHttpProxy) {
  const std::string http = proxyAt("http://", http_);
  for (const char* variable : {"HTTP_PROXY", "http_proxy"}) {
    SCOPED_TRACE(variable);
    const Outcome outcome = runWrapper(plainURL(), {{variable, http}, {"REQUEST_METHOD", "GET"}});
    EXPECT_EQ(outcome.carriedBy, "");
    EXPECT_FALSE(outcome.reachedTarget);
    EXPECT_NE(outcome.err.find("[toolprime] init failed: init request failed ("), std::string::npos)
        << outcome.err;
    EXPECT_NE(outcome.err.find("refusing to use HTTP_PROXY in a CGI environment"),
              std::string::npos)
        << outcome.err;
  }

  SCOPED_TRACE("https keeps its proxy");
  const Outcome https = runWrapper(tlsURL(), {{"HTTPS_PROXY", http}, {"REQUEST_METHOD", "GET"}});
  EXPECT_EQ(https.carriedBy, "http") << https.err;
  EXPECT_TRUE(https.reachedTarget);
}

TEST_F(ProxyTest, LoopbackTargetsNeverGoThroughAProxy) {
  const std::string plainPort = plain_->portText();
  const std::string everyProxy = proxyAt("http://", http_);
  const EnvChanges env = {{"HTTP_PROXY", everyProxy},
                          {"HTTPS_PROXY", everyProxy},
                          {"http_proxy", everyProxy},
                          {"https_proxy", everyProxy}};
  for (const std::string& url :
       {"http://127.0.0.1:" + plainPort + "/init", "http://localhost:" + plainPort + "/init",
        "http://LOCALHOST:" + plainPort + "/init",
        "https://127.0.0.1:" + tlsLocal_->portText() + "/init",
        "https://localhost:" + tlsLocal_->portText() + "/init"}) {
    SCOPED_TRACE(url);
    const Outcome outcome = runWrapper(url, env);
    EXPECT_EQ(outcome.carriedBy, "");
    EXPECT_TRUE(outcome.reachedTarget);
    EXPECT_NE(outcome.err.find("[toolprime] init POST " + url + " -> 200 ("), std::string::npos)
        << outcome.err;
  }

  // Written with the root's dot, localhost is still localhost: no proxy sees the request, even
  // where the resolver does not know the name with its dot.
  for (const std::string& url : {"http://localhost.:" + plainPort + "/init",
                                 "https://app.localhost.:" + tlsLocal_->portText() + "/init"}) {
    SCOPED_TRACE(url);
    EXPECT_EQ(runWrapper(url, env).carriedBy, "");
  }
}

TEST_F(ProxyTest, AMalformedProxyValueNeverShowsItsPassword) {
  const struct {
    const char* name;
    const char* variable;
    std::string value;
  } cases[] = {
      {"nothing after the user information", "HTTP_PROXY", "http://user:s3cr3t@"},
      {"a slash in the password", "HTTP_PROXY", "http://user:s3/cr3t@127.0.0.1:1"},
      {"a space in the password", "HTTPS_PROXY", "http://user:s3 cr3t@127.0.0.1:1"},
      {"no scheme, a slash in the password", "HTTP_PROXY", "user:s3/cr3t@127.0.0.1:1"},
      {"a question mark in the password", "HTTPS_PROXY", "https://user:s3?cr3t@127.0.0.1:1"},
      {"one slash after the scheme", "HTTP_PROXY", "http:/user:s3cr3t@127.0.0.1:1"},
      {"\"://\" after the password", "HTTP_PROXY", "user:s3cr3t@127.0.0.1:1/x://y"},
      {"a space before the scheme", "HTTP_PROXY", " http://pu:s3cr3t@127.0.0.1:1"},
      {"a tab before the scheme", "HTTPS_PROXY", "\thttp://pu:s3cr3t@127.0.0.1:1"},
      {"in double quotes", "HTTP_PROXY", "\"http://pu:s3cr3t@127.0.0.1:1\""},
      {"in angle brackets", "HTTPS_PROXY", "<http://pu:s3cr3t@127.0.0.1:1>"},
      {"digits then a slash in the password", "HTTP_PROXY", "http://pu:1234/s3cr3t@127.0.0.1:1"},
      {"more than a port can be, then a slash", "HTTP_PROXY", "http://pu:65536/s3cr3t@127.0.0.1:1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string url = std::string(c.variable) == "HTTP_PROXY" ? plainURL() : tlsURL();
    const Outcome outcome = runWrapper(url, {{c.variable, c.value}});
    EXPECT_FALSE(outcome.reachedTarget);
    EXPECT_NE(outcome.err.find("[toolprime] init failed: init request failed ("), std::string::npos)
        << outcome.err;
    EXPECT_EQ(outcome.err.find("cr3t"), std::string::npos) << outcome.err;
  }
}

}  // namespace
