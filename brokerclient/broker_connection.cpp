/*
 * Opens a stream socket to the broker's abstract address, checks who is listening, and sends JSON
 * requests over it. Dialing runs in a fixed order: connect without blocking, switch the socket to
 * blocking, then check the peer's uid, so a BrokerConnection exists only after all three succeed.
 * Each step hands its failure back as a Result, and the public functions add the step and the
 * socket's ends to the text.
 */
#include "brokerclient/broker_connection.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstring>
#include <string>

#include "json/json_writer.h"
#include "support/errno_text.h"
#include "support/out_of_memory.h"
#include "support/write_all.h"

namespace brokerclient {
namespace {

using support::failure;
using support::Result;
using support::systemError;

/// The broker's address: the family, then the name with its "@" turned into the zero byte that
/// marks the abstract namespace, and nothing after it.
struct AbstractAddress {
  sockaddr_un address{};
  socklen_t length = 0;
};

// The name must fit in sun_path after the leading zero byte, since the copy checks no bound.
AbstractAddress brokerSocketAddress() {
  AbstractAddress result;
  result.address.sun_family = AF_UNIX;
  result.address.sun_path[0] = '\0';
  const std::string_view name = brokerAddress.substr(1);
  std::memcpy(result.address.sun_path + 1, name.data(), name.size());
  // Every byte within the length counts as part of an abstract name, so passing
  // sizeof(sockaddr_un) would address a different socket. Here it is 2 for the family, 1 for the
  // zero byte and 13 for "korvel-broker": 16.
  result.length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
  return result;
}

Result<> connectAtOnce(int fd) {
  const AbstractAddress broker = brokerSocketAddress();
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&broker.address), broker.length) != 0) {
    return failure(systemError("connect", errno));
  }
  return {};
}

/// Turns blocking back on once connected: the later steps wait for the broker.
Result<> makeBlocking(int fd) {
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) < 0) {
    return failure(systemError("fcntl", errno));
  }
  return {};
}

/// Accepts only a broker that runs as this process's own user or as root.
Result<> checkPeerIsTrusted(int fd) {
  ucred peer{};
  socklen_t size = sizeof peer;
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0) {
    return failure(systemError("getsockopt", errno));
  }
  const uid_t self = ::geteuid();
  // With an effective uid of 1000, peers 1000 and 0 pass and 1001 is refused.
  if (peer.uid == self || peer.uid == 0) return {};
  return failure("refusing broker running as uid " + std::to_string(peer.uid) + " (expected uid " +
                 std::to_string(self) + " or root)");
}

Result<BrokerConnection> dial() {
  // The UniqueFd owns the descriptor from here on, so each early return below closes it.
  support::UniqueFd socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (!socket) return failure(systemError("socket", errno));
  if (Result<> connected = connectAtOnce(socket.get()); !connected) {
    return failure(connected.error());
  }
  if (Result<> blocking = makeBlocking(socket.get()); !blocking) return failure(blocking.error());
  if (Result<> trusted = checkPeerIsTrusted(socket.get()); !trusted) {
    return failure(trusted.error());
  }
  return BrokerConnection(std::move(socket));
}

}  // namespace

Result<BrokerConnection> dialBroker() {
  Result<BrokerConnection> connection = dial();
  if (!connection) return failure(socketError("dial", connection.error()));
  return connection;
}

std::string dialFailureText(const support::Error& cause) {
  return "dial " + std::string(brokerAddress) + " failed: " + cause.message();
}

support::Error socketError(std::string_view step, const support::Error& cause) {
  std::string prefix(step);
  prefix += " unix ";
  // While dialing there is no connected client end to show, so only the other steps get the "@->"
  // part.
  if (step != "dial") prefix += "@->";
  prefix += brokerAddress;
  return cause.withStep(prefix);
}

Result<> sendRequest(BrokerConnection& connection, const json::JsonValue& request) {
  Result<std::string> text = support::withStep(json::writeJson(request), "marshal request");
  if (!text) return failure(text.error());
  // Appending the line feed may reallocate the text, so running out of memory here becomes an
  // ordinary failure too.
  if (!support::gotMemory([&] { text->push_back('\n'); })) {
    return failure(support::outOfMemory().withStep("marshal request"));
  }
  // A broker that has gone must be reported, not end the client through SIGPIPE.
  if (Result<> sent = support::writeAll(connection.fd(), *text, {.socketWithoutSigpipe = true});
      !sent) {
    return failure(socketError("write", sent.error()));
  }
  return {};
}

}  // namespace brokerclient
