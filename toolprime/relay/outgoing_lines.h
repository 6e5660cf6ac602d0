#pragma once

#include <limits.h>
#include <sys/uio.h>

#include <array>
#include <cstddef>
#include <span>

#include "support/line_reader.h"

namespace toolprime {

/// Lines on their way out, as spans for one writev. A line whose own line feed follows it in
/// the reader's buffer goes out in place with it, and neighbouring lines in the buffer merge
/// into one span, so a run of plain lines costs one span and no copy. The spans live in the
/// object itself: relaying never asks for memory beyond the line buffers.
class OutgoingLines {
 public:
  bool full() const { return count_ + 2 > kMaxSpans; }
  bool empty() const { return count_ == 0; }

  void add(const support::Line& line) {
    char* start = const_cast<char*>(line.text.data());
    if (line.lineFeedFollows) {
      append(start, line.text.size() + 1);
    } else {
      append(start, line.text.size());
      append(const_cast<char*>(&kLineFeed), 1);
    }
  }
  std::span<iovec> spans() { return {spans_.data(), count_}; }
  void clear() { count_ = 0; }

 private:
  static constexpr std::size_t kMaxSpans = IOV_MAX;

  static constexpr char kLineFeed = '\n';

  // Here, not in a source file of its own, so that the relay's loop takes each line without a
  // call.
  void append(char* start, std::size_t length) {
    if (length == 0) return;
    if (count_ > 0) {
      iovec& last = spans_[count_ - 1];
      const bool adjacent = static_cast<char*>(last.iov_base) + last.iov_len == start;
      if (adjacent && last.iov_base != &kLineFeed && start != &kLineFeed) {
        last.iov_len += length;
        return;
      }
    }
    spans_[count_++] = {start, length};
  }

  std::array<iovec, kMaxSpans> spans_;
  std::size_t count_ = 0;
};

}  // namespace toolprime
