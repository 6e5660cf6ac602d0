#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__x86_64__)
#include <cpuid.h>
#include <immintrin.h>
#endif

namespace json::detail {

/// What the JSON parser needs to know about a byte, as bits of one table entry.
enum : unsigned char {
  space = 1,           // JSON whitespace
  endsSkippedRun = 2,  // ends a run of string bytes that nobody decodes: quote, backslash, control
  endsAsciiRun = 4,    // the same, and every byte above 0x7F
};

inline constexpr std::array<unsigned char, 256> kByteClasses = [] {
  std::array<unsigned char, 256> classes{};
  for (int byte = 0; byte < 0x20; ++byte) classes[byte] = endsSkippedRun | endsAsciiRun;
  for (int byte = 0x80; byte < 0x100; ++byte) classes[byte] = endsAsciiRun;
  classes['"'] = classes['\\'] = endsSkippedRun | endsAsciiRun;
  for (unsigned char byte : {' ', '\t', '\n', '\r'}) classes[byte] |= space;
  return classes;
}();

inline unsigned char classOf(char byte) {
  return kByteClasses[static_cast<unsigned char>(byte)];
}

/// The kinds of byte that the grammar of a number tells apart.
enum class NumberByte : unsigned char { zero, digit, minus, plus, point, exponentMark, other };
inline constexpr std::size_t kNumberByteKinds = 7;

/// One byte of each kind, in the order of NumberByte.
inline constexpr std::array<unsigned char, kNumberByteKinds> kNumberByteExamples = {
    '0', '1', '-', '+', '.', 'e', 'x'};

inline constexpr std::array<NumberByte, 256> kNumberBytes = [] {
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

/// What the processor and the system say about 32-byte vector instructions: CPUID leaf 1's ECX
/// (bit 27 OSXSAVE, bit 28 AVX), the register state the system saves (XCR0; bits 1 and 2 the
/// 16- and 32-byte register halves) and CPUID leaf 7's EBX (bit 5 AVX2). Zero where not asked.
struct VectorFeatures {
  unsigned leaf1Ecx = 0;
  unsigned savedState = 0;
  unsigned leaf7Ebx = 0;
};

/// The feature bits that the wide scan needs: in leaf 1's ECX, the system's saving of extended
/// state and AVX; in the saved-state mask, both halves of the vector registers; in leaf 7's
/// EBX, AVX2.
constexpr unsigned kOsSaves = 1u << 27;
constexpr unsigned kAvx = 1u << 28;
constexpr unsigned kVectorState = 0x6;
constexpr unsigned kAvx2 = 1u << 5;

/// Whether code with 32-byte vector instructions runs: the processor has them and the system
/// saves their registers.
constexpr bool runsWideVectors(const VectorFeatures& features) {
  return (features.leaf1Ecx & kOsSaves) != 0 && (features.leaf1Ecx & kAvx) != 0 &&
         (features.savedState & kVectorState) == kVectorState && (features.leaf7Ebx & kAvx2) != 0;
}

/// Whether a run of `left` bytes is scanned 32 bytes at a time on a processor with `features`:
/// only where those instructions run, and only with a whole block of them left.
constexpr bool scansWide(std::ptrdiff_t left, const VectorFeatures& features) {
  return left >= 32 && runsWideVectors(features);
}

/// This processor's features, asked once, at the first string scanned.
inline const VectorFeatures& processorFeatures() {
#if !defined(__x86_64__)
  static const VectorFeatures none;
  return none;
#else
  static const VectorFeatures features = [] {
    VectorFeatures found;
    unsigned eax = 0;
    unsigned ebx = 0;
    unsigned edx = 0;
    if (__get_cpuid(1, &eax, &ebx, &found.leaf1Ecx, &edx) == 0) return VectorFeatures{};
    // xgetbv itself is only there where the system has enabled it.
    if ((found.leaf1Ecx & kOsSaves) == 0) return found;
    unsigned savedHigh = 0;
    __asm__("xgetbv" : "=a"(found.savedState), "=d"(savedHigh) : "c"(0));
    unsigned ecx = 0;
    if (__get_cpuid_count(7, 0, &eax, &found.leaf7Ebx, &ecx, &edx) == 0) found.leaf7Ebx = 0;
    return found;
  }();
  return features;
#endif
}

#if defined(__x86_64__)
/// A mask of the bytes among the 32 at `p` that end a skipped run: a quote or a control byte
/// (the only bytes at most 0x20 once bit 1 is flipped) or a backslash.
__attribute__((target("avx2"))) inline __m256i runStops32(const char* p) {
  const __m256i bytes = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
  const __m256i flipped = _mm256_xor_si256(bytes, _mm256_set1_epi8(0x02));
  const __m256i quoteOrControl =
      _mm256_cmpeq_epi8(_mm256_min_epu8(flipped, _mm256_set1_epi8(0x20)), flipped);
  return _mm256_or_si256(quoteOrControl, _mm256_cmpeq_epi8(bytes, _mm256_set1_epi8('\\')));
}

/// Skips 64 and then 32 bytes at a time; returns the first stop, or a point with fewer than 32
/// bytes left before `end`.
__attribute__((target("avx2"))) inline const char* skipPlainWide(const char* p, const char* end) {
  while (end - p >= 64) {
    const __m256i first = runStops32(p);
    const __m256i second = runStops32(p + 32);
    if (!_mm256_testz_si256(_mm256_or_si256(first, second), _mm256_or_si256(first, second))) {
      const auto low = static_cast<std::uint32_t>(_mm256_movemask_epi8(first));
      if (low != 0) return p + __builtin_ctz(low);
      return p + 32 + __builtin_ctz(static_cast<std::uint32_t>(_mm256_movemask_epi8(second)));
    }
    p += 64;
  }
  if (end - p >= 32) {
    const auto stops = static_cast<std::uint32_t>(_mm256_movemask_epi8(runStops32(p)));
    if (stops != 0) return p + __builtin_ctz(stops);
    p += 32;
  }
  return p;
}

/// One bit for each quote, backslash or control byte among the 16 bytes at `p`, the first byte's
/// bit lowest.
inline unsigned stopsIn16(const char* p) {
  const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  const __m128i flipped = _mm_xor_si128(bytes, _mm_set1_epi8(0x02));
  const __m128i quoteOrControl =
      _mm_cmpeq_epi8(_mm_min_epu8(flipped, _mm_set1_epi8(0x20)), flipped);
  const __m128i backslash = _mm_cmpeq_epi8(bytes, _mm_set1_epi8('\\'));
  return static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(quoteOrControl, backslash)));
}

/// The same, with a bit for each byte above 0x7F too.
inline unsigned nonAsciiOrStopsIn16(const char* p) {
  const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  return stopsIn16(p) | static_cast<unsigned>(_mm_movemask_epi8(bytes));
}
#endif

/// Skips the bytes of a string that hold no quote, backslash or control byte, the bulk of a
/// typical string, many at a time. It stops at such a byte or in the last few bytes before
/// `end`, which the caller then looks at one by one. `features` choose the instructions.
inline const char* skipPlainBlocks(
    const char* p, const char* end,
    [[maybe_unused]] const VectorFeatures& features = processorFeatures()) {
#if defined(__x86_64__)
  if (scansWide(end - p, features)) {
    p = skipPlainWide(p, end);
    if (end - p >= 32) return p;
  }
  while (end - p >= 16) {
    if (const unsigned stops = stopsIn16(p); stops != 0) return p + __builtin_ctz(stops);
    p += 16;
  }
#endif
  constexpr std::uint64_t kOnes = 0x0101010101010101;
  constexpr std::uint64_t kHighs = 0x8080808080808080;
  // Sets a high bit for each byte below n (n at most 0x80); a borrow can only add false marks
  // above a true one, so a block without marks truly holds no such byte.
  const auto below = [](std::uint64_t word, std::uint64_t n) { return (word - kOnes * n) & ~word; };
  while (end - p >= 8) {
    std::uint64_t word;
    std::memcpy(&word, p, sizeof word);
    const std::uint64_t stops =
        below(word, 0x20) | below(word ^ (kOnes * '"'), 1) | below(word ^ (kOnes * '\\'), 1);
    if (stops & kHighs) break;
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

}  // namespace json::detail
