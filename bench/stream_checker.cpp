/*
 * Compares each received chunk with the expected stream from a running offset, and words the first
 * mismatch or a short end.
 */
#include "bench/stream_checker.h"

#include <cstring>

namespace bench {

namespace {
constexpr std::size_t kShownBytes = 120;
}

bool StreamChecker::take(std::string_view received) {
  // Kept before comparing, so that a chunk that fails still shows in the message.
  if (head_.size() < kShownBytes) head_.append(received.substr(0, kShownBytes - head_.size()));
  while (!failed_ && !received.empty()) {
    const std::string_view want = expected_.pieceAt(offset_, received.size());
    // An empty piece means the expected stream is used up, so surplus bytes fail too.
    if (want.empty() || std::memcmp(want.data(), received.data(), want.size()) != 0) {
      failed_ = true;
      break;
    }
    offset_ += want.size();
    received.remove_prefix(want.size());
  }
  return !failed_;
}

std::string StreamChecker::problem() const {
  if (failed_) {
    std::string shown;
    for (const char c : head_) shown += c == '\n' ? ' ' : c;
    return "output differs from byte " + std::to_string(offset_) + " on (it began \"" + shown +
           "\")";
  }
  if (offset_ != expected_.size())
    return "short output: " + std::to_string(offset_) + " of " + std::to_string(expected_.size()) +
           " bytes";
  return {};
}

}  // namespace bench
