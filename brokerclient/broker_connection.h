// The connection to the broker: its address, dialing it and checking who answers, sending
// requests, and the texts that describe failures on its socket.
#pragma once

#include <string>
#include <string_view>

#include "json/json_value.h"
#include "support/error.h"
#include "support/unique_fd.h"

namespace brokerclient {

/// The broker's socket in the Linux abstract namespace, as messages print it: the "@" stands for
/// the zero byte that begins every abstract name.
inline constexpr std::string_view brokerAddress = "@korvel-broker";

/// One open connection to the broker. It owns the socket and closes it exactly once: when
/// close() is called or when the connection goes, whichever comes first. Move-only.
class BrokerConnection {
 public:
  explicit BrokerConnection(support::UniqueFd socket) : socket_(std::move(socket)) {}

  int fd() const { return socket_.get(); }
  /// Closes the socket now; a failure to close is ignored.
  void close() { socket_.reset(); }

 private:
  support::UniqueFd socket_;
};

/// Connects to the broker in one attempt that never waits: a close-on-exec stream socket to the
/// abstract name, with an address length of exactly 16 (no trailing zero byte). Nobody listening
/// fails with "connection refused", a full queue of pending connections with "resource
/// temporarily unavailable". Because any local user could bind an abstract name first, only a
/// peer that runs as this process's own user or as root is accepted. Failures are described as
/// "dial unix @korvel-broker: ...", and nothing stays open after one.
support::Result<BrokerConnection> dialBroker();

/// The line both clients show when dialBroker fails: "dial @korvel-broker failed: " and the
/// failure's own text.
std::string dialFailureText(const support::Error& cause);

/// A failure on the broker socket, described with the step and both ends:
/// "dial unix @korvel-broker: connect: connection refused" for the step "dial",
/// "write unix @->@korvel-broker: write: broken pipe" for "write" and "read". The client never
/// binds its end, which therefore prints as "@".
support::Error socketError(std::string_view step, const support::Error& cause);

/// Sends a request: its JSON text and one line feed, handed over as one buffer and written until
/// every byte is gone. A broker that has gone gives "write unix @->@korvel-broker: write: broken
/// pipe" (or "connection reset by peer"), never the broken-pipe signal.
support::Result<> sendRequest(BrokerConnection& connection, const json::JsonValue& request);

}  // namespace brokerclient
