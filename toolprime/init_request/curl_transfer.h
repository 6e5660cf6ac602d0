// One libcurl transfer: a request sent as it is, without following redirects, its answer read
// up to the body limit, and the time limits of setting up its connection, which watch the
// transfer's sockets.
#pragma once

#include <curl/curl.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "support/error.h"
#include "toolprime/init_request/request_headers.h"

namespace toolprime {

/// The most of a response body held in memory; the rest is not read.
inline constexpr std::size_t kResponseBodyLimit = 16 << 20;

/// Spare room kept after a response body, so that a short message can be put in front of the
/// body without moving it to a larger block.
inline constexpr std::size_t kBodyHeadroom = 256;

/// Setting up a connection (name lookup and TCP connect, and for http also any proxy
/// negotiation) gives up after this long.
inline constexpr std::chrono::seconds kConnectLimit{30};
/// A TLS handshake gives up after this long, counted from the moment the TCP connection stood.
inline constexpr std::chrono::seconds kHandshakeLimit{10};

/// How far one request has come in setting up its connection.
struct SetupProgress {
  std::chrono::nanoseconds sinceStart{};  ///< time since the request began
  /// When, counted from the start, a TCP connection of this request was first seen established;
  /// nullopt while none is.
  std::optional<std::chrono::nanoseconds> connectedAt;
  bool ready = false;  ///< the connection is set up and the request is being sent
  bool tls = false;    ///< the connection needs a TLS handshake after the TCP connect
};

/// The reason to give up, once a phase of setting up has lasted longer than its limit; nullopt
/// while within the limits and once the connection is ready. Waiting for the answer has no
/// limit.
std::optional<std::string> setupTimeout(const SetupProgress& progress);

/// Opens and closes the sockets of libcurl's connections, so that the time limits can see the
/// moment a TCP connection stands: libcurl itself reports its connect time only once any TLS
/// handshake has finished too. Installed as CURLOPT_OPENSOCKETFUNCTION and
/// CURLOPT_CLOSESOCKETFUNCTION; it must outlive every connection libcurl keeps, because each
/// connection holds on to it until it is closed.
class SocketWatch {
 public:
  SocketWatch() = default;
  SocketWatch(const SocketWatch&) = delete;
  SocketWatch& operator=(const SocketWatch&) = delete;

  /// Installs the watch on a request's handle and forgets the sockets of earlier requests.
  void watch(CURL* easy);
  /// Whether a socket opened for the current request is connected.
  bool anyConnected() const;

 private:
  static curl_socket_t open(void* self, curlsocktype purpose, curl_sockaddr* address);
  static int close(void* self, curl_socket_t socket);

  std::vector<curl_socket_t> opened_;
};

/// The transport options that every request of the process shares, read once when the client is
/// set up: certificate places and the default User-Agent.
struct TransportOptions {
  std::string caFile;     ///< SSL_CERT_FILE; empty: the system's
  std::string caDir;      ///< SSL_CERT_DIR; empty: the system's
  std::string userAgent;  ///< names the HTTP client library
};

/// Whether an answer with this status is followed when it carries a Location header; the body
/// of such an answer is not read.
bool isFollowedRedirect(long status);

/// The status code of a status line, "HTTP/1.1 200 OK" or "HTTP/2 200": the three digits after
/// the first space; 0 when there are no three digits there.
long statusOf(std::string_view statusLine);

/// One request of an exchange, to one URL, exactly as it is sent.
struct HopRequest {
  std::string method;
  std::string url;                    ///< without user information
  const std::string* body = nullptr;  ///< nullptr: the request has no body
  CurlHeaders headers;
  std::string proxy;  ///< "" for a direct connection
};

/// The answer to one request. The body is kept only for an answer that is not followed.
struct HopResponse {
  long status = 0;
  std::optional<std::string> location;  ///< the Location header, as sent
  std::string body;
  bool bodyCut = false;                          ///< the body was longer than kResponseBodyLimit
  std::chrono::steady_clock::time_point headAt;  ///< when the head had arrived whole
};

/// Sends one request through libcurl without following redirects and waits for its answer.
/// Fails, with libcurl's description or a time limit, when no response head arrives; a failure
/// after the head only ends the body early.
support::Result<HopResponse> exchangeHop(CURLM* multi, CURL* easy, SocketWatch& sockets,
                                         const TransportOptions& transport,
                                         const HopRequest& request);

}  // namespace toolprime
