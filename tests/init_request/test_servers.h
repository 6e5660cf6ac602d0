#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "tests/harness/process_harness.h"

namespace init_request_tests {

/// One request as the recording server received it.
struct RecordedRequest {
  std::string requestLine;           ///< "POST /path HTTP/1.1"
  std::vector<std::string> headers;  ///< header lines as sent, without CR LF
  std::string body;                  ///< the bytes after the head, as sent
  std::string method() const { return requestLine.substr(0, requestLine.find(' ')); }
  /// The value of the header `name` (compared without regard to case); "" when absent.
  std::string header(std::string_view name) const;
  bool hasHeader(std::string_view name) const;
};

/// The recording HTTP/1.1 server of tests/fixtures on 127.0.0.1, answering as `script` says
/// (see the fixture's options). Killed with its records when the object goes.
class RecordingServer {
 public:
  explicit RecordingServer(const std::string& script = "{}",
                           const std::vector<std::string>& options = {});
  int port() const { return port_; }
  /// "http://HOST:PORT/PATH" (https with --tls); the host 127.0.0.1 unless given.
  std::string url(std::string_view path, std::string_view host = "127.0.0.1") const;
  /// Every request received so far, in order of arrival.
  std::vector<RecordedRequest> requests() const;

 private:
  harness::TempDir records_;
  std::unique_ptr<harness::Started> process_;
  std::string scheme_;
  int port_ = 0;
};

/// A throw-away certificate authority with certificates for localhost/127.0.0.1 ("server")
/// and for other.test only ("other"), made with openssl when the object is made.
class TestAuthority {
 public:
  TestAuthority();
  std::string caFile() const { return dir_.path() + "/ca.pem"; }
  std::string cert(std::string_view name) const {
    return dir_.path() + "/" + std::string(name) + ".pem";
  }
  std::string key(std::string_view name) const {
    return dir_.path() + "/" + std::string(name) + ".key";
  }
  /// A directory of the authority in OpenSSL's hashed form, for SSL_CERT_DIR.
  std::string caDir() const { return dir_.path() + "/hashed"; }

 private:
  harness::TempDir dir_;
};

/// The node TLS server that reports the negotiated protocol and the request headers.
class ProtocolServer {
 public:
  explicit ProtocolServer(const TestAuthority& authority);
  std::string url(std::string_view path) const;

 private:
  std::unique_ptr<harness::Started> process_;
  int port_ = 0;
};

/// A listening socket on 127.0.0.1 whose accept queue is full, so that a further connection
/// never completes: for the connect time limit.
class StalledListener {
 public:
  StalledListener();
  ~StalledListener();
  StalledListener(const StalledListener&) = delete;
  StalledListener& operator=(const StalledListener&) = delete;
  int port() const { return port_; }

 private:
  int listener_ = -1;
  std::vector<int> fillers_;
  int port_ = 0;
};

/// The wrapper's init options: method, URL, each header, and the body when not empty.
std::vector<std::string> initOptions(const std::string& method, const std::string& url,
                                     const std::vector<std::string>& headers = {},
                                     const std::string& body = "");

/// A JSON-RPC tools/call request line, with a line feed.
std::string toolCallLine(int id);

/// The wrapper's command line: `options`, "--" and the child's `command`.
std::vector<std::string> wrapperArgv(const std::vector<std::string>& options,
                                     const std::vector<std::string>& command = {"cat"});

/// Start options for the wrapper: an environment without any proxy or certificate settings
/// but those in `env`.
harness::StartOptions wrapperStart(const harness::EnvChanges& env = {});

/// Runs the wrapper with `options`, "--" and the child `command` (cat by default), feeding it
/// `input`, in an environment without any proxy or certificate settings but those in `env`.
harness::Finished runWrapper(const std::vector<std::string>& options,
                             const std::string& input = toolCallLine(1),
                             const harness::EnvChanges& env = {},
                             const std::vector<std::string>& command = {"cat"});

/// The log messages of standard error, date and time cut off; a continuation line of a
/// message that spans lines is kept as it stands.
std::vector<std::string> logMessages(const std::string& err);

/// Whether some message starts with `prefix`; the first such message, or "" when none.
std::string messageStartingWith(const std::string& err, std::string_view prefix);

}  // namespace init_request_tests
