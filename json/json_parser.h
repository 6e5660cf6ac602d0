#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "json/json_bytes.h"
#include "json/json_failure.h"
#include "json/utf8.h"
#include "support/out_of_memory.h"

namespace json {

/// Deepest nesting of arrays and objects that a JSON text may have; one level more is a syntax
/// failure.
inline constexpr int kMaxJsonDepth = 10000;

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
/// `static constexpr bool kWantsNumberText = true`, else with an empty view), `keySink()` and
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
      while (pos_ < end_ && (detail::classOf(*pos_) & detail::space)) ++pos_;
      if (pos_ < end_) return true;
      if (!source_.refill(pos_, end_)) return false;
    }
  }

  unsigned char current() const { return static_cast<unsigned char>(*pos_); }

  bool open(bool object, unsigned char bracket) {
    if (depth_ == kMaxJsonDepth) return syntax(bracket, "exceeded max depth");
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
  bool parseValue() {
    do {
      if (!value() || !afterValue()) return false;
    } while (depth_ != 0);
    return true;
  }

  /// The value step: a scalar or an empty container whole, and any containers that open before
  /// it (with the key of the first member, for an object).
  bool value() {
    for (;;) {
      if (!skipSpace()) return endedEarly();
      started_ = true;
      const unsigned char c = current();
      if (c != '{' && c != '[') return scalar(c);
      const Opened opened = openContainer(c == '{', c);
      if (opened != Opened::holdsValues) return opened == Opened::empty;
    }
  }

  /// A string, literal or number, whose first byte `c` is at pos_.
  bool scalar(unsigned char c) {
    switch (c) {
      case '"':
        ++pos_;
        if (!string(handler_.stringSink())) return false;
        handler_.string();
        break;
      case 't':
        if (!literal(kLiterals[0])) return false;
        handler_.boolean(true);
        break;
      case 'f':
        if (!literal(kLiterals[1])) return false;
        handler_.boolean(false);
        break;
      case 'n':
        if (!literal(kLiterals[2])) return false;
        handler_.null();
        break;
      default:
        if (!number()) return false;
    }
    return !handlerFailed() || outOfMemory();
  }

  /// The after-value step: closes the containers that end with a value, up to the comma (and
  /// key) before the next value; depth_ is 0 once the outermost value has ended.
  bool afterValue() {
    for (;;) {
      if (depth_ == 0) return true;
      if (!skipSpace()) return endedEarly();
      const unsigned char next = current();
      if (next == ',') {
        ++pos_;
        if (!inObject()) return true;
        if (!skipSpace()) return endedEarly();
        return memberKey();
      }
      const unsigned char closing = inObject() ? '}' : ']';
      if (next != closing) {
        return syntax(next, inObject() ? "after object key:value pair" : "after array element");
      }
      if (!closeContainer()) return false;
    }
  }

  /// What an opening bracket led to.
  enum class Opened : unsigned char { failed, empty, holdsValues };

  /// An opening bracket at pos_, and what follows it up to the first value or the closing one.
  Opened openContainer(bool object, unsigned char bracket) {
    if (!open(object, bracket)) return Opened::failed;
    if (object) {
      handler_.beginObject();
    } else {
      handler_.beginArray();
    }
    if (handlerFailed()) {
      outOfMemory();
      return Opened::failed;
    }
    if (!skipSpace()) {
      endedEarly();
      return Opened::failed;
    }
    const unsigned char closing = object ? '}' : ']';
    if (current() == closing) {
      return closeContainer() ? Opened::empty : Opened::failed;
    }
    if (object && !memberKey()) return Opened::failed;
    return Opened::holdsValues;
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

  /// The three literal names, each with the failure context for a wrong byte at each of its
  /// places after the first.
  struct Literal {
    std::string_view text;
    std::array<const char*, 5> contexts;
  };
  static constexpr std::array<Literal, 3> kLiterals = {{
      {"true",
       {"", "in literal true (expecting 'r')", "in literal true (expecting 'u')",
        "in literal true (expecting 'e')"}},
      {"false",
       {"", "in literal false (expecting 'a')", "in literal false (expecting 'l')",
        "in literal false (expecting 's')", "in literal false (expecting 'e')"}},
      {"null",
       {"", "in literal null (expecting 'u')", "in literal null (expecting 'l')",
        "in literal null (expecting 'l')"}},
  }};

  /// The literal `word`, whose first byte is at pos_.
  bool literal(const Literal& word) {
    ++pos_;
    for (std::size_t i = 1; i < word.text.size(); ++i) {
      if (!available()) return endedEarly();
      if (*pos_ != word.text[i]) return syntax(current(), word.contexts[i]);
      ++pos_;
    }
    return true;
  }

  /// How far a number has got; `start` is before its first byte, `ended` follows a byte that
  /// cannot continue it.
  enum class NumberPart : unsigned char {
    start,
    sign,
    zero,
    integer,
    point,
    fraction,
    exponentMark,
    exponentSign,
    exponent,
    ended
  };

  static bool isComplete(NumberPart part) {
    return part == NumberPart::zero || part == NumberPart::integer ||
           part == NumberPart::fraction || part == NumberPart::exponent;
  }

  /// `part` when `continues`, else the end of the number.
  static constexpr NumberPart onlyIf(bool continues, NumberPart part) {
    return continues ? part : NumberPart::ended;
  }

  /// The grammar of RFC 8259 for a number: the part that byte `c` takes a number to from `part`.
  static constexpr NumberPart following(NumberPart part, unsigned char c) {
    const bool digit = c >= '0' && c <= '9';
    const bool exponentMark = c == 'e' || c == 'E';
    switch (part) {
      case NumberPart::start:
        if (c == '-') return NumberPart::sign;
        [[fallthrough]];
      case NumberPart::sign:
        if (c == '0') return NumberPart::zero;
        return onlyIf(digit, NumberPart::integer);
      case NumberPart::integer:
        if (digit) return NumberPart::integer;
        [[fallthrough]];
      case NumberPart::zero:
        if (c == '.') return NumberPart::point;
        return onlyIf(exponentMark, NumberPart::exponentMark);
      case NumberPart::point:
        return onlyIf(digit, NumberPart::fraction);
      case NumberPart::fraction:
        if (digit) return NumberPart::fraction;
        return onlyIf(exponentMark, NumberPart::exponentMark);
      case NumberPart::exponentMark:
        if (c == '+' || c == '-') return NumberPart::exponentSign;
        [[fallthrough]];
      case NumberPart::exponentSign:
      case NumberPart::exponent:
        return onlyIf(digit, NumberPart::exponent);
      case NumberPart::ended:
        break;
    }
    return NumberPart::ended;
  }

  /// The failure context for a byte that cannot continue a number that is not complete.
  static const char* numberContext(NumberPart part) {
    switch (part) {
      case NumberPart::start:
        return "looking for beginning of value";
      case NumberPart::point:
        return "after decimal point in numeric literal";
      case NumberPart::exponentMark:
      case NumberPart::exponentSign:
        return "in exponent of numeric literal";
      default:
        return "in numeric literal";
    }
  }

  /// The same grammar as a table: the part that follows each part on each kind of byte.
  static constexpr auto kNumberSteps = [] {
    constexpr std::size_t kParts = static_cast<std::size_t>(NumberPart::ended) + 1;
    std::array<std::array<NumberPart, detail::kNumberByteKinds>, kParts> steps{};
    for (std::size_t part = 0; part < kParts; ++part) {
      for (std::size_t kind = 0; kind < detail::kNumberByteKinds; ++kind) {
        steps[part][kind] =
            following(static_cast<NumberPart>(part), detail::kNumberByteExamples[kind]);
      }
    }
    return steps;
  }();

  /// Moves `p` over the bytes of [p, end) that continue a number now at `part`, updating it.
  static const char* scanNumber(NumberPart& part, const char* p, const char* end) {
    while (p < end) {
      const detail::NumberByte kind = detail::kNumberBytes[static_cast<unsigned char>(*p)];
      const NumberPart next =
          kNumberSteps[static_cast<std::size_t>(part)][static_cast<std::size_t>(kind)];
      if (next == NumberPart::ended) break;
      part = next;
      ++p;
    }
    return p;
  }

  /// A number, or the failure of a byte that starts no value; it ends at the first byte that
  /// cannot continue it. A number that lies in one window is told as it lies there.
  bool number() {
    NumberPart part = NumberPart::start;
    const char* stop = scanNumber(part, pos_, end_);
    if (stop == end_) return numberAcrossWindows(part);
    if (!isComplete(part)) return syntax(static_cast<unsigned char>(*stop), numberContext(part));
    if constexpr (Handler::kWantsNumberText) {
      handler_.number(std::string_view(pos_, static_cast<std::size_t>(stop - pos_)));
    } else {
      handler_.number(std::string_view());
    }
    pos_ = stop;
    return true;
  }

  /// The slow path of a number that reaches the end of its window: its text is gathered in
  /// numberText_ while the next windows continue it.
  bool numberAcrossWindows(NumberPart part) {
    if constexpr (Handler::kWantsNumberText) numberText_.clear();
    const char* stop = end_;  // [pos_, stop) continues the number
    for (;;) {
      if (stop < end_ && !isComplete(part)) {
        return syntax(static_cast<unsigned char>(*stop), numberContext(part));
      }
      if constexpr (Handler::kWantsNumberText) {
        if (!support::gotMemory([&] { numberText_.append(pos_, stop); })) return outOfMemory();
      }
      pos_ = stop;
      if (stop < end_) break;
      if (!source_.refill(pos_, end_)) {
        if (source_.failed()) return fail(JsonFailure::Kind::sourceFailed);
        if (!isComplete(part)) return fail(JsonFailure::Kind::unexpectedEnd);
        break;
      }
      stop = scanNumber(part, pos_, end_);
    }
    if constexpr (Handler::kWantsNumberText) {
      handler_.number(numberText_);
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
      pos_ = detail::skipPlainBlocks(pos_, end_);
      while (pos_ < end_ && !(detail::classOf(*pos_) & detail::endsSkippedRun)) ++pos_;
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
  bool decodeString(Sink& sink) {
    char32_t pendingHigh = 0;  // a high surrogate escape still waiting for its partner
    for (;;) {
      if (partFailed(sink)) return outOfMemory();
      const char* run = pos_;
      pos_ = endOfPlainRun(pos_, end_);
      if (pos_ != run) {
        dropPendingHigh(sink, pendingHigh);
        sink.append(run, static_cast<std::size_t>(pos_ - run));
      }
      if (pos_ == end_) {
        if (!source_.refill(pos_, end_)) return endedEarly();
        continue;
      }
      const unsigned char c = current();
      if (c == '\\') {
        if (!decodeEscape(sink, pendingHigh)) return false;
        continue;
      }
      dropPendingHigh(sink, pendingHigh);
      if (c == '"') {
        ++pos_;
        return !partFailed(sink) || outOfMemory();
      }
      if (c < 0x20) return syntax(c, "in string literal");
      decodeUnusualSequence(sink);
    }
  }

  /// A high surrogate escape that no low one follows stands for U+FFFD.
  template <class Sink>
  static void dropPendingHigh(Sink& sink, char32_t& pendingHigh) {
    if (pendingHigh != 0) sink.appendCodePoint(kReplacementCharacter);
    pendingHigh = 0;
  }

  /// An escape at pos_ into `sink`, joining a surrogate pair across two escapes.
  template <class Sink>
  bool decodeEscape(Sink& sink, char32_t& pendingHigh) {
    char32_t decoded = 0;
    if (!escape(decoded)) return false;
    if (pendingHigh != 0 && isLowSurrogate(decoded)) {
      sink.appendCodePoint(0x10000 + ((pendingHigh - 0xD800) << 10) + (decoded - 0xDC00));
      pendingHigh = 0;
      return true;
    }
    dropPendingHigh(sink, pendingHigh);
    if (isHighSurrogate(decoded)) {
      pendingHigh = decoded;
    } else {
      sink.appendCodePoint(isLowSurrogate(decoded) ? kReplacementCharacter : decoded);
    }
    return true;
  }

  /// A byte above 0x7F at pos_ that did not start a whole valid sequence in its window: the
  /// sequence may go on in the next one, or it stands for U+FFFD.
  template <class Sink>
  void decodeUnusualSequence(Sink& sink) {
    const std::size_t needed = utf8SequenceLength(current());
    while (static_cast<std::size_t>(end_ - pos_) < needed && source_.refill(pos_, end_)) {
    }
    const Utf8Char decoded = decodeUtf8(pos_, static_cast<std::size_t>(end_ - pos_));
    if (decoded.size == 0) {
      sink.appendCodePoint(kReplacementCharacter);
      ++pos_;
    } else {
      sink.append(pos_, decoded.size);
      pos_ += decoded.size;
    }
  }

  /// The end of the bytes from `p` on that pass into a string unchanged: ASCII other than
  /// quote, backslash and controls, and whole valid UTF-8 sequences.
  static const char* endOfPlainRun(const char* p, const char* end) {
    for (;;) {
#if defined(__x86_64__)
      while (end - p >= 16) {
        const unsigned stops = detail::nonAsciiOrStopsIn16(p);
        if (stops != 0) {
          p += __builtin_ctz(stops);
          break;
        }
        p += 16;
      }
#endif
      while (p < end && !(detail::classOf(*p) & detail::endsAsciiRun)) ++p;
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
      const int digit = detail::hexValue(current());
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
  std::array<std::uint64_t, (kMaxJsonDepth + 63) / 64> kinds_;
  std::string numberText_;  // a number's text, when it does not lie whole in one window
  JsonFailure failure_;
};

}  // namespace json
