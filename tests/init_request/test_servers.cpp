#include "tests/init_request/test_servers.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <stdexcept>

namespace init_request_tests {
namespace {

using harness::Started;

const std::string kFixtures = std::string(TESTS_ROOT_DIR) + "/fixtures";

std::string lower(std::string_view text) {
  std::string result(text);
  for (char& c : result) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return result;
}

/// Starts a server that prints its port on its first output line, and reads that port.
int startAndReadPort(std::unique_ptr<Started>& process, const std::vector<std::string>& argv) {
  harness::StartOptions options;
  options.pipeStderr = false;
  process = std::make_unique<Started>(argv, options);
  const std::string out = process->readStdoutLines(1, std::chrono::seconds(30));
  const int port = std::atoi(out.c_str());
  if (port <= 0) throw std::runtime_error("test server did not start: " + argv[1]);
  return port;
}

RecordedRequest parseRecord(const std::string& raw) {
  RecordedRequest request;
  const std::size_t headEnd = raw.find("\r\n\r\n");
  const std::string head = raw.substr(0, headEnd);
  request.body = headEnd == std::string::npos ? "" : raw.substr(headEnd + 4);
  std::size_t at = 0;
  for (bool first = true; at <= head.size(); first = false) {
    std::size_t end = head.find("\r\n", at);
    if (end == std::string::npos) end = head.size();
    std::string line = head.substr(at, end - at);
    if (first)
      request.requestLine = line;
    else
      request.headers.push_back(line);
    at = end + 2;
  }
  return request;
}

void checked(int result, const char* what) {
  if (result < 0) throw std::runtime_error(std::string(what) + " failed");
}

}  // namespace

std::string RecordedRequest::header(std::string_view name) const {
  const std::string wanted = lower(name) + ":";
  for (const std::string& line : headers) {
    if (lower(line.substr(0, wanted.size())) != wanted) continue;
    std::string value = line.substr(wanted.size());
    return value.starts_with(' ') ? value.substr(1) : value;
  }
  return "";
}

bool RecordedRequest::hasHeader(std::string_view name) const {
  const std::string wanted = lower(name) + ":";
  return std::ranges::any_of(headers, [&](const std::string& line) {
    return lower(line.substr(0, wanted.size())) == wanted;
  });
}

RecordingServer::RecordingServer(const std::string& script,
                                 const std::vector<std::string>& options) {
  std::vector<std::string> argv = {PYTHON3_BIN,    kFixtures + "/recording_http_server.py",
                                   "--record-dir", records_.path(),
                                   "--script",     script};
  argv.insert(argv.end(), options.begin(), options.end());
  scheme_ = std::ranges::find(options, "--tls") != options.end() ? "https" : "http";
  port_ = startAndReadPort(process_, argv);
}

std::string RecordingServer::url(std::string_view path, std::string_view host) const {
  return scheme_ + "://" + std::string(host) + ":" + std::to_string(port_) + std::string(path);
}

std::vector<RecordedRequest> RecordingServer::requests() const {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(records_.path()))
    if (entry.path().extension() == ".http") names.push_back(entry.path());
  std::ranges::sort(names);
  std::vector<RecordedRequest> requests;
  for (const std::string& name : names) requests.push_back(parseRecord(harness::readFile(name)));
  return requests;
}

TestAuthority::TestAuthority() {
  const harness::Finished made =
      harness::run({SH_BIN, kFixtures + "/make_test_authority.sh", dir_.path()});
  if (!made.ending.exited || made.ending.code != 0)
    throw std::runtime_error("making the test authority failed: " + made.err);
  std::filesystem::create_directory(caDir());
  std::filesystem::copy_file(caFile(), caDir() + "/ca.pem");
  const harness::Finished hashed = harness::run({OPENSSL_BIN, "rehash", caDir()});
  if (!hashed.ending.exited || hashed.ending.code != 0)
    throw std::runtime_error("openssl rehash failed: " + hashed.err);
}

ProtocolServer::ProtocolServer(const TestAuthority& authority) {
  port_ = startAndReadPort(process_, {NODE_BIN, kFixtures + "/protocol_reporting_tls_server.js",
                                      authority.cert("server"), authority.key("server")});
}

std::string ProtocolServer::url(std::string_view path) const {
  return "https://localhost:" + std::to_string(port_) + std::string(path);
}

StalledListener::StalledListener() {
  listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  checked(listener_, "socket");
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  checked(::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address), "bind");
  checked(::listen(listener_, 0), "listen");
  socklen_t length = sizeof address;
  checked(::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length), "getsockname");
  port_ = ntohs(address.sin_port);
  // With a backlog of 0 the queue holds one connection; a few more make sure it is full, after
  // which the kernel drops further connection requests and their connect never completes.
  for (int i = 0; i < 3; ++i) {
    const int filler = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    checked(filler, "socket");
    (void)::connect(filler, reinterpret_cast<sockaddr*>(&address), sizeof address);
    fillers_.push_back(filler);
  }
}

StalledListener::~StalledListener() {
  for (int filler : fillers_) ::close(filler);
  ::close(listener_);
}

std::vector<std::string> initOptions(const std::string& method, const std::string& url,
                                     const std::vector<std::string>& headers,
                                     const std::string& body) {
  std::vector<std::string> options = {"--init-method", method, "--init-url", url};
  for (const std::string& header : headers) {
    options.push_back("--init-header");
    options.push_back(header);
  }
  if (!body.empty()) {
    options.push_back("--init-request-body");
    options.push_back(body);
  }
  return options;
}

std::string toolCallLine(int id) {
  return R"({"jsonrpc":"2.0","id":)" + std::to_string(id) +
         R"(,"method":"tools/call","params":{"name":"echo"}})" + "\n";
}

std::vector<std::string> wrapperArgv(const std::vector<std::string>& options,
                                     const std::vector<std::string>& command) {
  std::vector<std::string> argv = {TOOLPRIME_BIN};
  argv.insert(argv.end(), options.begin(), options.end());
  argv.push_back("--");
  argv.insert(argv.end(), command.begin(), command.end());
  return argv;
}

harness::StartOptions wrapperStart(const harness::EnvChanges& env) {
  harness::StartOptions start;
  for (const char* name :
       {"HTTP_PROXY", "http_proxy", "HTTPS_PROXY", "https_proxy", "NO_PROXY", "no_proxy",
        "ALL_PROXY", "all_proxy", "REQUEST_METHOD", "SSL_CERT_FILE", "SSL_CERT_DIR"})
    start.env[name] = std::nullopt;
  for (const auto& [name, value] : env) start.env[name] = value;
  return start;
}

harness::Finished runWrapper(const std::vector<std::string>& options, const std::string& input,
                             const harness::EnvChanges& env,
                             const std::vector<std::string>& command) {
  return harness::run(wrapperArgv(options, command), input, wrapperStart(env),
                      std::chrono::seconds(120));
}

std::vector<std::string> logMessages(const std::string& err) {
  std::vector<std::string> messages;
  for (std::string line : harness::splitLines(err)) {
    // "YYYY/MM/DD HH:MM:SS " is 20 characters.
    if (line.size() >= 20 && line[4] == '/' && line[7] == '/' && line[13] == ':' && line[19] == ' ')
      line = line.substr(20);
    messages.push_back(line);
  }
  return messages;
}

std::string messageStartingWith(const std::string& err, std::string_view prefix) {
  for (const std::string& message : logMessages(err))
    if (message.starts_with(prefix)) return message;
  return "";
}

}  // namespace init_request_tests
