#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "json/json_failure.h"
#include "json/utf8.h"
#include "support/out_of_memory.h"

#if defined(__x86_64__)
#include <cpuid.h>
#include <immintrin.h>
#endif

namespace support {

/// Deepest nesting of arrays and objects that a JSON text may have; one level more is a syntax
/// failure.
inline constexpr int maxJsonDepth = 10000;

/// A JSON text that lies whole in memory: the parser reads it in place, and nothing more ever
/// arrives after it.
class JsonTextSource {
 public:
  explicit JsonTextSource(std::string_view text) : text_(text) {}

  bool refill(const char*& pos, const char*& end) {
    if (given_ || text_.empty()) return false;
    given_ = true;
    pos = text_.data();
    end = pos + text_.size();
    return true;
  }
  // NOLINTNEXTLINE(readability-convert-member-functions-to-static): the sources' interface
  bool failed() const { return false; }

 private:
  std::string_view text_;
  bool given_ = false;
};

namespace json_detail {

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

#if defined(__x86_64__)
/// Whether the processor and the system run 32-byte vector instructions: the processor has
/// them and the system saves their registers. Asked once, at the first long string.
inline bool hasWideVectors() {
  static const bool wide = [] {
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    if (__get_cpuid(1, &eax, &ebx, &ecx, &edx) == 0) return false;
    if ((ecx & bit_OSXSAVE) == 0 || (ecx & bit_AVX) == 0) return false;
    unsigned savedLow = 0, savedHigh = 0;
    __asm__("xgetbv" : "=a"(savedLow), "=d"(savedHigh) : "c"(0));
    constexpr unsigned vectorState = 0x6;  // the 16- and 32-byte register halves
    if ((savedLow & vectorState) != vectorState) return false;
    if (__get_cpuid_count(7, 0, &eax, &ebx, &ecx, &edx) == 0) return false;
    return (ebx & bit_AVX2) != 0;
  }();
  return wide;
}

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
/// `end`, which the caller then looks at one by one.
inline const char* skipPlainBlocks(const char* p, const char* end) {
#if defined(__x86_64__)
  if (end - p >= 32 && hasWideVectors()) {
    p = skipPlainWide(p, end);
    if (end - p >= 32) return p;
  }
  while (end - p >= 16) {
    if (const unsigned stops = stopsIn16(p); stops != 0) return p + __builtin_ctz(stops);
    p += 16;
  }
#endif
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

inline int hexValue(unsigned char byte) {
  if (byte >= '0' && byte <= '9') return byte - '0';
  if (byte >= 'a' && byte <= 'f') return byte - 'a' + 10;
  if (byte >= 'A' && byte <= 'F') return byte - 'A' + 10;
  return -1;
}

inline bool isHighSurrogate(char32_t c) {
  return c >= 0xD800 && c <= 0xDBFF;
}
inline bool isLowSurrogate(char32_t c) {
  return c >= 0xDC00 && c <= 0xDFFF;
}

}  // namespace json_detail

/// The one strict RFC 8259 reader of the system. It walks a JSON text once, without recursion,
/// and reports what it finds to a handler; what is kept of the text is the handler's business.
///
/// Source: supplies bytes in windows. `bool refill(const char*& pos, const char*& end)` is
/// called when the parser needs a byte at `end`; the bytes from `pos` on are still needed and
/// must stay readable (they may move: both pointers are updated). It returns false at the end of
/// the input or on a failure, which `bool failed() const` then tells apart.
///
/// Handler: `beginObject()`, `endObject()`, `beginArray()`, `endArray()`, `boolean(bool)`,
/// `null()`, `number(std::string_view text)` (called with the text only when the handler has
/// `static constexpr bool wantsNumberText = true`, else with an empty view), `keySink()` and
/// `stringSink()` giving the sink that a key or string value is decoded into, then `key()` or
/// `string()` once it is complete.
///
/// Sink: `bool active()`; an inactive sink gets nothing and the string is only checked. An
/// active one gets the decoded bytes through `append(const char*, std::size_t)` and
/// `appendCodePoint(char32_t)`: escapes decoded, surrogate pairs joined, lone surrogates and
/// bytes that are not valid UTF-8 replaced by U+FFFD. Appended pointers are only valid during
/// the call, except with a JsonTextSource, where they point into the text itself.
///
/// Memory: a handler or sink that keeps what it reads may offer `bool failed() const`, true once
/// it could not get the memory for it; the parser then stops with JsonFailure::Kind::outOfMemory.
template <class Source, class Handler>
class JsonParser {
 public:
  JsonParser(Source& source, Handler& handler) : source_(source), handler_(handler) {}
  JsonParser(const JsonParser&) = delete;
  JsonParser& operator=(const JsonParser&) = delete;

  /// Reads a whole text that holds exactly one value, with nothing but whitespace around it.
  bool parseWhole() {
    if (!parseValue()) return false;
    if (skipSpace()) return syntax(static_cast<unsigned char>(*pos_), "after top-level value");
    if (source_.failed()) return fail(JsonFailure::Kind::sourceFailed);
    return true;
  }

  /// Reads one value from a stream and goes no further than it must: an object or array is
  /// complete at its closing bracket, any other value once one more byte has arrived or the
  /// input has ended. The bytes after the value are never looked at.
  bool parseOne() {
    if (!parseValue()) return false;
    if (topIsContainer_ || pos_ < end_ || source_.refill(pos_, end_)) return true;
    if (source_.failed()) return fail(JsonFailure::Kind::sourceFailed);
    return true;
  }

  const JsonFailure& failure() const { return failure_; }

 private:
  bool fail(JsonFailure::Kind kind) {
    failure_.kind = kind;
    return false;
  }

  bool outOfMemory() { return fail(JsonFailure::Kind::outOfMemory); }

  template <class Part>
  static bool partFailed(const Part& part) {
    if constexpr (requires { part.failed(); }) {
      return part.failed();
    } else {
      return false;
    }
  }

  /// True when the handler could not keep what it was last given.
  bool handlerFailed() const { return partFailed(handler_); }

  bool syntax(unsigned char byte, const char* context) {
    failure_ = {JsonFailure::Kind::syntax, byte, context};
    return false;
  }

  /// The input gave out: at the very start, inside the value, or by a failure of the source.
  bool endedEarly() {
    if (source_.failed()) return fail(JsonFailure::Kind::sourceFailed);
    return fail(started_ ? JsonFailure::Kind::unexpectedEnd : JsonFailure::Kind::endOfInput);
  }

  /// Makes the byte at pos_ readable; false at the end of the input.
  bool available() { return pos_ < end_ || source_.refill(pos_, end_); }

  /// Skips whitespace; true when a byte other than whitespace is then at pos_.
  bool skipSpace() {
    for (;;) {
      while (pos_ < end_ && (json_detail::classOf(*pos_) & json_detail::space)) ++pos_;
      if (pos_ < end_) return true;
      if (!source_.refill(pos_, end_)) return false;
    }
  }

  unsigned char current() const { return static_cast<unsigned char>(*pos_); }

  bool open(bool object, unsigned char bracket) {
    if (depth_ == maxJsonDepth) return syntax(bracket, "exceeded max depth");
    const std::size_t word = static_cast<std::size_t>(depth_) / 64;
    const std::uint64_t bit = std::uint64_t{1} << (depth_ % 64);
    // Levels are entered in order, so a word's first level starts it afresh.
    const std::uint64_t kept = depth_ % 64 == 0 ? 0 : kinds_[word] & (bit - 1);
    kinds_[word] = object ? (kept | bit) : kept;
    if (depth_ == 0) topIsContainer_ = true;
    ++depth_;
    ++pos_;
    return true;
  }

  bool inObject() const {
    const int level = depth_ - 1;
    return (kinds_[static_cast<std::size_t>(level) / 64] >> (level % 64)) & 1;
  }

  /// One value, containers and all, walked with the explicit stack of open containers.
  // NOLINTNEXTLINE(readability-function-cognitive-complexity): split planned
  bool parseValue() {
    for (;;) {
      if (!skipSpace()) return endedEarly();
      started_ = true;
      const unsigned char c = current();
      switch (c) {
        case '{':
          if (!open(true, c)) return false;
          handler_.beginObject();
          if (handlerFailed()) return outOfMemory();
          if (!skipSpace()) return endedEarly();
          if (current() == '}') {
            if (!closeContainer()) return false;
            break;
          }
          if (!memberKey()) return false;
          continue;
        case '[':
          if (!open(false, c)) return false;
          handler_.beginArray();
          if (handlerFailed()) return outOfMemory();
          if (!skipSpace()) return endedEarly();
          if (current() == ']') {
            if (!closeContainer()) return false;
            break;
          }
          continue;
        case '"':
          ++pos_;
          if (!string(handler_.stringSink())) return false;
          handler_.string();
          break;
        case 't':
          if (!literal("true", trueContexts)) return false;
          handler_.boolean(true);
          break;
        case 'f':
          if (!literal("false", falseContexts)) return false;
          handler_.boolean(false);
          break;
        case 'n':
          if (!literal("null", nullContexts)) return false;
          handler_.null();
          break;
        default:
          if (c != '-' && (c < '0' || c > '9')) {
            return syntax(c, "looking for beginning of value");
          }
          if (!number()) return false;
      }
      if (handlerFailed()) return outOfMemory();
      // A value has ended: close the containers that end with it, up to the next value.
      for (;;) {
        if (depth_ == 0) return true;
        if (!skipSpace()) return endedEarly();
        const unsigned char next = current();
        if (next == ',') {
          ++pos_;
          if (!inObject()) break;
          if (!skipSpace()) return endedEarly();
          if (!memberKey()) return false;
          break;
        }
        if (inObject() ? next == '}' : next == ']') {
          if (!closeContainer()) return false;
          continue;
        }
        return syntax(next, inObject() ? "after object key:value pair" : "after array element");
      }
    }
  }

  bool closeContainer() {
    const bool object = inObject();
    ++pos_;
    --depth_;
    if (object) {
      handler_.endObject();
    } else {
      handler_.endArray();
    }
    return !handlerFailed() || outOfMemory();
  }

  /// A member's key and its colon; pos_ is at the first byte after the whitespace before it.
  bool memberKey() {
    if (current() != '"') return syntax(current(), "looking for beginning of object key string");
    ++pos_;
    if (!string(handler_.keySink())) return false;
    handler_.key();
    if (handlerFailed()) return outOfMemory();
    if (!skipSpace()) return endedEarly();
    if (current() != ':') return syntax(current(), "after object key");
    ++pos_;
    return true;
  }

  static constexpr const char* trueContexts[] = {"", "in literal true (expecting 'r')",
                                                 "in literal true (expecting 'u')",
                                                 "in literal true (expecting 'e')"};
  static constexpr const char* falseContexts[] = {
      "", "in literal false (expecting 'a')", "in literal false (expecting 'l')",
      "in literal false (expecting 's')", "in literal false (expecting 'e')"};
  static constexpr const char* nullContexts[] = {"", "in literal null (expecting 'u')",
                                                 "in literal null (expecting 'l')",
                                                 "in literal null (expecting 'l')"};

  bool literal(std::string_view word, const char* const* contexts) {
    ++pos_;
    for (std::size_t i = 1; i < word.size(); ++i) {
      if (!available()) return endedEarly();
      // NOLINTNEXTLINE(clang-analyzer-core.CallAndMessage): one context for each letter of word
      if (*pos_ != word[i]) return syntax(current(), contexts[i]);
      ++pos_;
    }
    return true;
  }

  enum class NumberPart {
    sign,
    zero,
    integer,
    point,
    fraction,
    exponentMark,
    exponentSign,
    exponent
  };

  static bool isComplete(NumberPart part) {
    return part == NumberPart::zero || part == NumberPart::integer ||
           part == NumberPart::fraction || part == NumberPart::exponent;
  }

  /// A number by the grammar of RFC 8259; it ends at the first byte that cannot continue it.
  // NOLINTNEXTLINE(readability-function-cognitive-complexity): split planned
  bool number() {
    const unsigned char first = current();
    NumberPart part = first == '-'   ? NumberPart::sign
                      : first == '0' ? NumberPart::zero
                                     : NumberPart::integer;
    const char* start = pos_;
    ++pos_;
    if constexpr (Handler::wantsNumberText) numberText_.clear();
    for (;;) {
      if (pos_ == end_) {
        if constexpr (Handler::wantsNumberText) {
          if (!gotMemory([&] { numberText_.append(start, pos_); })) return outOfMemory();
        }
        if (!source_.refill(pos_, end_)) {
          if (source_.failed()) return fail(JsonFailure::Kind::sourceFailed);
          if (!isComplete(part)) return fail(JsonFailure::Kind::unexpectedEnd);
          start = pos_;
          break;
        }
        start = pos_;
      }
      const unsigned char c = current();
      const bool digit = c >= '0' && c <= '9';
      const bool exponentMark = c == 'e' || c == 'E';
      bool ended = false;  // the byte does not continue a complete number
      switch (part) {
        case NumberPart::sign:
          if (!digit) return syntax(c, "in numeric literal");
          part = c == '0' ? NumberPart::zero : NumberPart::integer;
          break;
        case NumberPart::zero:
        case NumberPart::integer:
          if (digit && part == NumberPart::integer) break;
          if (c == '.') {
            part = NumberPart::point;
          } else if (exponentMark) {
            part = NumberPart::exponentMark;
          } else {
            ended = true;
          }
          break;
        case NumberPart::point:
          if (!digit) return syntax(c, "after decimal point in numeric literal");
          part = NumberPart::fraction;
          break;
        case NumberPart::fraction:
          if (digit) break;
          if (exponentMark) {
            part = NumberPart::exponentMark;
          } else {
            ended = true;
          }
          break;
        case NumberPart::exponentMark:
          if (c == '+' || c == '-') {
            part = NumberPart::exponentSign;
            break;
          }
          [[fallthrough]];
        case NumberPart::exponentSign:
          if (!digit) return syntax(c, "in exponent of numeric literal");
          part = NumberPart::exponent;
          break;
        case NumberPart::exponent:
          ended = !digit;
          break;
      }
      if (ended) break;
      ++pos_;
    }
    if constexpr (Handler::wantsNumberText) {
      if (numberText_.empty()) {
        handler_.number(std::string_view(start, static_cast<std::size_t>(pos_ - start)));
      } else {
        if (!gotMemory([&] { numberText_.append(start, pos_); })) return outOfMemory();
        handler_.number(numberText_);
      }
    } else {
      handler_.number(std::string_view());
    }
    return true;
  }

  template <class Sink>
  bool string(Sink& sink) {
    return sink.active() ? decodeString(sink) : skipString();
  }

  /// Checks a string that nobody wants the text of; pos_ is just after its opening quote.
  bool skipString() {
    for (;;) {
      pos_ = json_detail::skipPlainBlocks(pos_, end_);
      while (pos_ < end_ && !(json_detail::classOf(*pos_) & json_detail::endsSkippedRun)) ++pos_;
      if (pos_ == end_) {
        if (!source_.refill(pos_, end_)) return endedEarly();
        continue;
      }
      const unsigned char c = current();
      if (c == '"') {
        ++pos_;
        return true;
      }
      if (c != '\\') return syntax(c, "in string literal");
      char32_t ignored = 0;
      if (!escape(ignored)) return false;
    }
  }

  /// Decodes a string into `sink`; pos_ is just after its opening quote.
  template <class Sink>
  // NOLINTNEXTLINE(readability-function-cognitive-complexity): split planned
  bool decodeString(Sink& sink) {
    using json_detail::isHighSurrogate;
    using json_detail::isLowSurrogate;
    char32_t pendingHigh = 0;  // a high surrogate escape still waiting for its partner
    const auto dropPendingHigh = [&] {
      if (pendingHigh != 0) sink.appendCodePoint(replacementCharacter);
      pendingHigh = 0;
    };
    for (;;) {
      if (partFailed(sink)) return outOfMemory();
      const char* run = pos_;
      pos_ = endOfPlainRun(pos_, end_);
      if (pos_ != run) {
        dropPendingHigh();
        sink.append(run, static_cast<std::size_t>(pos_ - run));
      }
      if (pos_ == end_) {
        if (!source_.refill(pos_, end_)) return endedEarly();
        continue;
      }
      const unsigned char c = current();
      if (c == '\\') {
        char32_t decoded = 0;
        if (!escape(decoded)) return false;
        if (pendingHigh != 0 && isLowSurrogate(decoded)) {
          sink.appendCodePoint(0x10000 + ((pendingHigh - 0xD800) << 10) + (decoded - 0xDC00));
          pendingHigh = 0;
          continue;
        }
        dropPendingHigh();
        if (isHighSurrogate(decoded)) {
          pendingHigh = decoded;
        } else {
          sink.appendCodePoint(isLowSurrogate(decoded) ? replacementCharacter : decoded);
        }
        continue;
      }
      dropPendingHigh();
      if (c == '"') {
        ++pos_;
        return !partFailed(sink) || outOfMemory();
      }
      if (c < 0x20) return syntax(c, "in string literal");
      // A byte above 0x7F that did not start a whole valid sequence in this window.
      const std::size_t needed = utf8SequenceLength(c);
      while (static_cast<std::size_t>(end_ - pos_) < needed && source_.refill(pos_, end_)) {
      }
      const Utf8Char decoded = decodeUtf8(pos_, static_cast<std::size_t>(end_ - pos_));
      if (decoded.size == 0) {
        sink.appendCodePoint(replacementCharacter);
        ++pos_;
      } else {
        sink.append(pos_, decoded.size);
        pos_ += decoded.size;
      }
    }
  }

  /// The end of the bytes from `p` on that pass into a string unchanged: ASCII other than
  /// quote, backslash and controls, and whole valid UTF-8 sequences.
  static const char* endOfPlainRun(const char* p, const char* end) {
    for (;;) {
#if defined(__x86_64__)
      while (end - p >= 16) {
        const unsigned stops = json_detail::nonAsciiOrStopsIn16(p);
        if (stops != 0) {
          p += __builtin_ctz(stops);
          break;
        }
        p += 16;
      }
#endif
      while (p < end && !(json_detail::classOf(*p) & json_detail::endsAsciiRun)) ++p;
      if (p == end || static_cast<unsigned char>(*p) < 0x80) return p;
      const Utf8Char decoded = decodeUtf8(p, static_cast<std::size_t>(end - p));
      if (decoded.size == 0) return p;
      p += decoded.size;
    }
  }

  /// An escape; pos_ is at its backslash. Gives the code unit it stands for.
  bool escape(char32_t& decoded) {
    ++pos_;
    if (!available()) return endedEarly();
    const unsigned char c = current();
    ++pos_;
    switch (c) {
      case '"':
        decoded = '"';
        return true;
      case '\\':
        decoded = '\\';
        return true;
      case '/':
        decoded = '/';
        return true;
      case 'b':
        decoded = '\b';
        return true;
      case 'f':
        decoded = '\f';
        return true;
      case 'n':
        decoded = '\n';
        return true;
      case 'r':
        decoded = '\r';
        return true;
      case 't':
        decoded = '\t';
        return true;
      case 'u':
        break;
      default:
        return syntax(c, "in string escape code");
    }
    decoded = 0;
    for (int i = 0; i < 4; ++i) {
      if (!available()) return endedEarly();
      const int digit = json_detail::hexValue(current());
      if (digit < 0) return syntax(current(), "in \\u hexadecimal character escape");
      decoded = (decoded << 4) | static_cast<char32_t>(digit);
      ++pos_;
    }
    return true;
  }

  Source& source_;
  Handler& handler_;
  const char* pos_ = nullptr;
  const char* end_ = nullptr;
  int depth_ = 0;
  bool started_ = false;         // a byte other than whitespace has been seen
  bool topIsContainer_ = false;  // the top-level value is an object or array
  // Bit set: the level is an object. Only the words of entered levels are ever read, so the
  // array is not cleared for each text.
  std::array<std::uint64_t, (maxJsonDepth + 63) / 64> kinds_;
  std::string numberText_;  // a number's text, when it does not lie whole in one window
  JsonFailure failure_;
};

}  // namespace support
