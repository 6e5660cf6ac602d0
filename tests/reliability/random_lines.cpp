#include "tests/reliability/random_lines.h"

#include <algorithm>
#include <cstring>

namespace reliability {

RandomLines::RandomLines(std::uint64_t seed, std::size_t longest)
    : state_(seed | 1), longest_(longest) {}

std::uint64_t RandomLines::random() {
  // xorshift64*: fast, and good enough to pick lengths and fill lines.
  state_ ^= state_ >> 12;
  state_ ^= state_ << 25;
  state_ ^= state_ >> 27;
  return state_ * 0x2545F4914F6CDD1DULL;
}

std::size_t RandomLines::nextLength() {
  ++count_;
  if (count_ % 10000 == 0) return longest_;
  const std::uint64_t pick = random();
  const std::size_t roll = pick % 100;
  const std::size_t limit = roll == 0   ? longest_
                            : roll < 10 ? std::min<std::size_t>(65536, longest_)
                                        : std::min<std::size_t>(1024, longest_);
  return static_cast<std::size_t>((pick >> 8) % (limit + 1));
}

std::string_view RandomLines::next() {
  const std::size_t length = nextLength();
  line_.resize(length);
  char* at = line_.data();
  for (std::size_t done = 0; done < length; done += 8) {
    const std::uint64_t bytes = random();
    std::memcpy(at + done, &bytes, std::min<std::size_t>(8, length - done));
  }
  for (char& byte : line_)
    if (byte == '\n' || byte == '\r') byte = static_cast<char>(byte ^ 0x40);
  return line_;
}

std::uint64_t checksum(std::uint64_t sum, std::string_view bytes) {
  std::size_t at = 0;
  for (; at + 8 <= bytes.size(); at += 8) {
    std::uint64_t word;
    std::memcpy(&word, bytes.data() + at, 8);
    sum = (sum ^ word) * 0x100000001B3ULL;
  }
  for (; at < bytes.size(); ++at)
    sum = (sum ^ static_cast<unsigned char>(bytes[at])) * 0x100000001B3ULL;
  // The length goes in too, so that moving a byte across a line break changes the sum.
  return (sum ^ bytes.size()) * 0x100000001B3ULL;
}

}  // namespace reliability
