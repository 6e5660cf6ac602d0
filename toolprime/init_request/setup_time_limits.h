#pragma once

#include <chrono>
#include <optional>
#include <string>

namespace toolprime {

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

}  // namespace toolprime
