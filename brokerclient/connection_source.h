#pragma once

#include <chrono>
#include <optional>
#include <vector>

#include "support/error.h"

namespace brokerclient {

/// Feeds the JSON parser from the broker socket, reading as bytes arrive into a buffer that
/// grows as the parser needs. With a deadline, each read waits only until then and the wait
/// fails as "read unix @->@korvel-broker: i/o timeout"; a failed read is described as
/// "read unix @->@korvel-broker: read: <reason>", and a buffer that cannot grow as "cannot
/// allocate memory". A read that finds nothing yet (EAGAIN) waits until the socket is readable.
class ConnectionSource {
 public:
  using Deadline = std::optional<std::chrono::steady_clock::time_point>;

  ConnectionSource(int fd, Deadline deadline) : fd_(fd), deadline_(deadline) {}

  bool refill(const char*& pos, const char*& end);
  bool failed() const { return error_.has_value(); }
  support::Error error() const { return *error_; }

 private:
  /// Waits until the socket is readable or the deadline has passed; without a deadline, only
  /// when `always` is set.
  bool waitReadable(bool always);
  /// Makes the buffer hold more than the `kept` bytes at its front.
  bool makeRoom(std::size_t kept);

  int fd_;
  Deadline deadline_;
  std::vector<char> buffer_;
  std::optional<support::Error> error_;
};

}  // namespace brokerclient
