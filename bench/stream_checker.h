#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "bench/byte_stream.h"

namespace bench {

/// Compares bytes as they arrive with the stream they must be, so that a relay that drops,
/// reorders or alters a single byte fails its run however fast it was.
class StreamChecker {
 public:
  explicit StreamChecker(const ByteStream& expected) : expected_(expected) {}

  /// Takes the next bytes received; false from the first wrong or surplus byte on.
  bool take(std::string_view received);
  /// True when every expected byte has arrived and nothing else.
  bool complete() const { return !failed_ && offset_ == expected_.size(); }
  std::size_t received() const { return offset_; }
  /// What went wrong, in words, or empty.
  std::string problem() const;

 private:
  const ByteStream& expected_;
  std::size_t offset_ = 0;
  bool failed_ = false;
  std::string head_;  // the first bytes received, to show what came instead
};

}  // namespace bench
