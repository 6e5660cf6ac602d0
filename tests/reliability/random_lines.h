#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace reliability {

/// A reproducible stream of lines of random bytes (any byte but line feed and carriage return,
/// so every line passes the relay unchanged) and random lengths from 0 to `longest`: most are
/// short, one in ten is up to 64 KiB, one in a hundred up to `longest`, and every 10,000th is
/// exactly `longest`. Two streams with the same seed give the same lines, so a reader can check
/// what arrives against a second stream instead of keeping what was sent.
class RandomLines {
 public:
  RandomLines(std::uint64_t seed, std::size_t longest);

  /// The next line, without its line feed; valid until the next call.
  std::string_view next();

 private:
  std::uint64_t random();
  std::size_t nextLength();

  std::uint64_t state_;
  std::size_t longest_;
  std::size_t count_ = 0;
  std::string line_;
};

/// Folds one line (its bytes, eight at a time, and its length) into a running 64-bit checksum
/// in the manner of FNV-1a.
std::uint64_t checksum(std::uint64_t sum, std::string_view bytes);

}  // namespace reliability
