#include "brokerclient/connection_source.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "brokerclient/socket_description.h"
#include "support/errno_text.h"
#include "support/out_of_memory.h"
#include "support/wait_ready.h"

namespace brokerclient {
namespace {

constexpr std::size_t initialBufferSize = 4096;

}  // namespace

bool ConnectionSource::waitReadable(bool always) {
  if (!deadline_) {
    if (!always) return true;
    if (const int error = support::waitUntilReady(fd_, POLLIN); error != 0) {
      error_ = socketError("read", support::systemError("poll", error));
      return false;
    }
    return true;
  }
  for (;;) {
    const auto left = *deadline_ - std::chrono::steady_clock::now();
    if (left <= std::chrono::steady_clock::duration::zero()) {
      error_ = socketError("read", support::Error("i/o timeout"));
      return false;
    }
    // Rounded up, so that the wait does not end just before the deadline.
    const auto milliseconds = std::chrono::ceil<std::chrono::milliseconds>(left).count();
    pollfd socket{fd_, POLLIN, 0};
    const int ready =
        ::poll(&socket, 1, static_cast<int>(std::min<long long>(milliseconds, 60'000)));
    if (ready > 0) return true;
    if (ready < 0 && errno != EINTR && errno != EAGAIN) {
      error_ = socketError("read", support::systemError("poll", errno));
      return false;
    }
  }
}

bool ConnectionSource::makeRoom(std::size_t kept) {
  const std::size_t wanted = std::max(initialBufferSize, kept == buffer_.size() ? kept * 2 : 0);
  if (buffer_.size() >= wanted) return true;
  if (support::gotMemory([&] { buffer_.resize(wanted); })) return true;
  error_ = support::outOfMemory();
  return false;
}

bool ConnectionSource::refill(const char*& pos, const char*& end) {
  if (error_) return false;
  // Keep the bytes the parser still needs at the front, and make room after them.
  const std::size_t kept = pos == nullptr ? 0 : static_cast<std::size_t>(end - pos);
  if (kept > 0 && pos != buffer_.data()) std::memmove(buffer_.data(), pos, kept);
  const bool roomMade = makeRoom(kept);
  // The kept bytes are at the front now, and the pointers must follow them on every return,
  // the end of the stream included: the parser may still read them.
  if (kept > 0) {
    pos = buffer_.data();
    end = pos + kept;
  }
  if (!roomMade) return false;
  bool notReady = false;  // the last read found nothing to take yet
  for (;;) {
    if (!waitReadable(notReady)) return false;
    const ssize_t count = ::read(fd_, buffer_.data() + kept, buffer_.size() - kept);
    if (count > 0) {
      pos = buffer_.data();
      end = pos + kept + static_cast<std::size_t>(count);
      return true;
    }
    if (count == 0) return false;
    notReady = errno == EAGAIN || errno == EWOULDBLOCK;
    if (errno == EINTR || notReady) continue;
    error_ = socketError("read", support::systemError("read", errno));
    return false;
  }
}

}  // namespace brokerclient
