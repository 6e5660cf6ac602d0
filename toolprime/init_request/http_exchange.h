#pragma once

#include <curl/curl.h>

#include <chrono>
#include <optional>
#include <string>

#include "support/error.h"
#include "toolprime/init_request/curl_headers.h"
#include "toolprime/init_request/socket_watch.h"

namespace toolprime {

/// The most of a response body held in memory; the rest is not read.
inline constexpr std::size_t responseBodyLimit = 16 << 20;

/// Spare room kept after a response body, so that a short message can be put in front of the
/// body without moving it to a larger block.
inline constexpr std::size_t bodyHeadroom = 256;

/// Setting up a connection (name lookup and TCP connect, and for http also any proxy
/// negotiation) gives up after this long.
inline constexpr std::chrono::seconds connectLimit{30};
/// A TLS handshake gives up after this long, counted from the moment the TCP connection stood.
inline constexpr std::chrono::seconds handshakeLimit{10};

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

/// What every request of the process shares: certificate places and the default User-Agent.
struct TransportSettings {
  std::string caFile;     ///< SSL_CERT_FILE; empty: the system's
  std::string caDir;      ///< SSL_CERT_DIR; empty: the system's
  std::string userAgent;  ///< names the HTTP client library
};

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
  bool bodyCut = false;                          ///< the body was longer than responseBodyLimit
  std::chrono::steady_clock::time_point headAt;  ///< when the head had arrived whole
};

/// Sends one request through libcurl without following redirects and waits for its answer.
/// Fails, with libcurl's description or a time limit, when no response head arrives; a failure
/// after the head only ends the body early.
support::Result<HopResponse> exchangeHop(CURLM* multi, CURL* easy, SocketWatch& sockets,
                                         const TransportSettings& settings,
                                         const HopRequest& request);

}  // namespace toolprime
