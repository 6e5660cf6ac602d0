#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace support::json_detail {

/// What the JSON parser needs to know about a byte, as bits of one table entry.
enum : unsigned char {
  space = 1,           // JSON whitespace
  endsSkippedRun = 2,  // ends a run of string bytes that nobody decodes: quote, backslash, control
  endsAsciiRun = 4,    // the same, and every byte above 0x7F
};

inline constexpr std::array<unsigned char, 256> byteClasses = [] {
  std::array<unsigned char, 256> classes{};
  for (int byte = 0; byte < 0x20; ++byte) classes[byte] = endsSkippedRun | endsAsciiRun;
  for (int byte = 0x80; byte < 0x100; ++byte) classes[byte] = endsAsciiRun;
  classes['"'] = classes['\\'] = endsSkippedRun | endsAsciiRun;
  for (unsigned char byte : {' ', '\t', '\n', '\r'}) classes[byte] |= space;
  return classes;
}();

inline unsigned char classOf(char byte) {
  return byteClasses[static_cast<unsigned char>(byte)];
}

/// The kinds of byte that the grammar of a number tells apart.
enum class NumberByte : unsigned char { zero, digit, minus, plus, point, exponentMark, other };
inline constexpr std::size_t numberByteKinds = 7;

/// One byte of each kind, in the order of NumberByte.
inline constexpr std::array<unsigned char, numberByteKinds> numberByteExamples = {
    '0', '1', '-', '+', '.', 'e', 'x'};

inline constexpr std::array<NumberByte, 256> numberBytes = [] {
  std::array<NumberByte, 256> kinds{};
  kinds.fill(NumberByte::other);
  kinds['0'] = NumberByte::zero;
  for (int byte = '1'; byte <= '9'; ++byte) kinds[byte] = NumberByte::digit;
  kinds['-'] = NumberByte::minus;
  kinds['+'] = NumberByte::plus;
  kinds['.'] = NumberByte::point;
  kinds['e'] = kinds['E'] = NumberByte::exponentMark;
  return kinds;
}();

/// Skips whole eight-byte blocks that hold no quote, backslash or control byte, the bulk of a
/// typical string, eight at a time; stops at the block that may hold one.
inline const char* skipPlainBlocks(const char* p, const char* end) {
  constexpr std::uint64_t ones = 0x0101010101010101;
  constexpr std::uint64_t highs = 0x8080808080808080;
  // Sets a high bit for each byte below n (n at most 0x80); a borrow can only add false marks
  // above a true one, so a block without marks truly holds no such byte.
  const auto below = [](std::uint64_t word, std::uint64_t n) { return (word - ones * n) & ~word; };
  while (end - p >= 8) {
    std::uint64_t word;
    std::memcpy(&word, p, sizeof word);
    const std::uint64_t stops =
        below(word, 0x20) | below(word ^ (ones * '"'), 1) | below(word ^ (ones * '\\'), 1);
    if (stops & highs) break;
    p += 8;
  }
  return p;
}

/// The value of a hexadecimal digit of either case, or -1 for any other byte.
inline int hexValue(unsigned char byte) {
  if (byte >= '0' && byte <= '9') return byte - '0';
  if (byte >= 'a' && byte <= 'f') return byte - 'a' + 10;
  if (byte >= 'A' && byte <= 'F') return byte - 'A' + 10;
  return -1;
}

}  // namespace support::json_detail
