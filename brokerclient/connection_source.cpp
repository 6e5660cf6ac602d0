#include "brokerclient/connection_source.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "brokerclient/socket_description.h"
#include "support/errno_text.h"

namespace brokerclient {
namespace {

constexpr std::size_t initialBufferSize = 4096;

}  // namespace

bool ConnectionSource::waitReadable() {
  if (!deadline_) return true;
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
    if (ready < 0 && errno != EINTR) {
      error_ = socketError("read", support::systemError("poll", errno));
      return false;
    }
  }
}

bool ConnectionSource::refill(const char*& pos, const char*& end) {
  if (error_) return false;
  // Keep the bytes the parser still needs at the front, and make room after them.
  const std::size_t kept = pos == nullptr ? 0 : static_cast<std::size_t>(end - pos);
  if (kept > 0 && pos != buffer_.data()) std::memmove(buffer_.data(), pos, kept);
  if (buffer_.size() < initialBufferSize) buffer_.resize(initialBufferSize);
  if (kept == buffer_.size()) buffer_.resize(buffer_.size() * 2);
  for (;;) {
    if (!waitReadable()) return false;
    const ssize_t count = ::read(fd_, buffer_.data() + kept, buffer_.size() - kept);
    if (count > 0) {
      pos = buffer_.data();
      end = pos + kept + static_cast<std::size_t>(count);
      return true;
    }
    if (count == 0) return false;
    if (errno == EINTR) continue;
    error_ = socketError("read", support::systemError("read", errno));
    return false;
  }
}

}  // namespace brokerclient
