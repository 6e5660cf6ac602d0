/*
 * Parses a JSON text by recursive descent into a RefValue tree, giving the fuzz targets a second
 * reading to compare with. Every step of the reader shares one position in the text and reports a
 * RefOutcome, and a step that fails passes its outcome up unchanged, so the first failure met is
 * the one the caller sees. Numbers stay as their source text while reading; toJsonValue turns them
 * into doubles in a separate pass over the finished tree. Both passes recurse once per nesting
 * level, so a process that reads deep input should call allowDeepRecursion first.
 */
#include "fuzz/reference_json.h"

#include <sys/resource.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <optional>

namespace fuzzing {
namespace {

/// One reading of a text from its start. Each step returns its outcome, `value` when the
/// step's part of the grammar was found whole.
class Reader {
 public:
  Reader(std::string_view text, int maxDepth) : text_(text), maxDepth_(maxDepth) {}

  // Only a text with nothing but whitespace gives endOfInput; once a value has begun, running out
  // is unexpectedEnd. For "1 2", stream mode accepts the 1 and leaves the rest unread, while whole
  // mode finds the 2 and answers syntax.
  RefOutcome read(RefValue& into, RefMode mode) {
    skipSpace();
    if (atEnd()) return RefOutcome::endOfInput;
    const RefOutcome outcome = value(into, 0);
    if (outcome != RefOutcome::value || mode == RefMode::stream) return outcome;
    skipSpace();
    return atEnd() ? RefOutcome::value : RefOutcome::syntax;
  }

 private:
  bool atEnd() const { return at_ >= text_.size(); }
  // Does not check the bounds, so callers test atEnd() first. The cast keeps bytes from 0x80 up
  // positive, which the range comparisons rely on.
  unsigned char peek() const { return static_cast<unsigned char>(text_[at_]); }

  void skipSpace() {
    while (!atEnd() && (peek() == ' ' || peek() == '\t' || peek() == '\n' || peek() == '\r')) ++at_;
  }

  /// The outcome of a byte that is not allowed here, or of the text running out.
  RefOutcome bad() const { return atEnd() ? RefOutcome::unexpectedEnd : RefOutcome::syntax; }

  // `into` has to arrive fresh: the false case sets only the kind, and texts, elements and members
  // are appended to what is there.
  RefOutcome value(RefValue& into, int depth) {
    skipSpace();
    if (atEnd()) return RefOutcome::unexpectedEnd;
    switch (peek()) {
      case '{':
        return object(into, depth);
      case '[':
        return array(into, depth);
      case '"':
        into.kind = RefValue::Kind::string;
        ++at_;
        return string(into.text);
      case 't':
        into.kind = RefValue::Kind::boolean;
        into.boolean = true;
        return literal("true");
      case 'f':
        into.kind = RefValue::Kind::boolean;
        return literal("false");
      case 'n':
        into.kind = RefValue::Kind::null;
        return literal("null");
      // Any byte that begins no other value lands here too, and number() refuses it. That is how
      // "[1,]" fails: after the comma, "]" is tried as a number and gives syntax.
      default:
        into.kind = RefValue::Kind::number;
        return number(into.text);
    }
  }

  // Compares byte by byte so that a cut word and a wrong one differ: "tru" is unexpectedEnd,
  // "trux" is syntax. What follows the word is left to the caller.
  RefOutcome literal(std::string_view word) {
    for (char expected : word) {
      if (atEnd() || text_[at_] != expected) return bad();
      ++at_;
    }
    return RefOutcome::value;
  }

  bool digit() const { return !atEnd() && peek() >= '0' && peek() <= '9'; }

  /// -?(0|[1-9][0-9]*)(.[0-9]+)?([eE][+-]?[0-9]+)? ; the number ends at the first byte that
  /// cannot continue it.
  RefOutcome number(std::string& into) {
    const std::size_t start = at_;
    if (!atEnd() && peek() == '-') ++at_;
    if (!digit()) return bad();
    // A leading zero ends the integer part, so "01" reads as the number 0 with "1" left over,
    // which whole mode or an enclosing array then refuses.
    if (peek() == '0') {
      ++at_;
    } else {
      while (digit()) ++at_;
    }
    if (!atEnd() && peek() == '.') {
      ++at_;
      // A point needs a digit after it: "1." at the end of the text is unexpectedEnd, "1.x" is
      // syntax. The exponent below follows the same rule.
      if (!digit()) return bad();
      while (digit()) ++at_;
    }
    if (!atEnd() && (peek() == 'e' || peek() == 'E')) {
      ++at_;
      if (!atEnd() && (peek() == '+' || peek() == '-')) ++at_;
      if (!digit()) return bad();
      while (digit()) ++at_;
    }
    into.assign(text_.substr(start, at_ - start));
    return RefOutcome::value;
  }

  // Expects no surrogate; escape() replaces lone ones before calling. U+20AC takes the three-byte
  // branch and becomes E2 82 AC.
  static void appendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
      out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (c >> 6)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
      out.push_back(static_cast<char>(0xE0 | (c >> 12)));
      out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xF0 | (c >> 18)));
      out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
  }

  /// The length of the valid UTF-8 sequence at `at`, by the table of RFC 3629; 0 when the byte
  /// there does not begin one.
  std::size_t utf8Length(std::size_t at) const {
    // Past the end this gives -1, which lies in no range below, so a sequence cut off by the end
    // of the text counts as invalid without a separate length check.
    auto byte = [&](std::size_t i) -> int {
      return at + i < text_.size() ? static_cast<unsigned char>(text_[at + i]) : -1;
    };
    auto tail = [&](std::size_t i, int low, int high) {
      const int b = byte(i);
      return b >= low && b <= high;
    };
    const int b0 = byte(0);
    // The narrowed second-byte ranges shut out overlong forms (after E0 and F0), surrogates (after
    // ED) and anything above U+10FFFF (after F4). ASCII gives 0 as well, so string() has to handle
    // it before asking.
    if (b0 >= 0xC2 && b0 <= 0xDF) return tail(1, 0x80, 0xBF) ? 2 : 0;
    if (b0 == 0xE0) return tail(1, 0xA0, 0xBF) && tail(2, 0x80, 0xBF) ? 3 : 0;
    if ((b0 >= 0xE1 && b0 <= 0xEC) || b0 == 0xEE || b0 == 0xEF)
      return tail(1, 0x80, 0xBF) && tail(2, 0x80, 0xBF) ? 3 : 0;
    if (b0 == 0xED) return tail(1, 0x80, 0x9F) && tail(2, 0x80, 0xBF) ? 3 : 0;
    if (b0 == 0xF0)
      return tail(1, 0x90, 0xBF) && tail(2, 0x80, 0xBF) && tail(3, 0x80, 0xBF) ? 4 : 0;
    if (b0 >= 0xF1 && b0 <= 0xF3)
      return tail(1, 0x80, 0xBF) && tail(2, 0x80, 0xBF) && tail(3, 0x80, 0xBF) ? 4 : 0;
    if (b0 == 0xF4)
      return tail(1, 0x80, 0x8F) && tail(2, 0x80, 0xBF) && tail(3, 0x80, 0xBF) ? 4 : 0;
    return 0;
  }

  /// Four hexadecimal digits at `at`; nullopt when they are not all there.
  std::optional<char32_t> hex4(std::size_t at) const {
    if (at + 4 > text_.size()) return std::nullopt;
    char32_t value = 0;
    for (std::size_t i = 0; i < 4; ++i) {
      const char c = text_[at + i];
      int digitValue;
      if (c >= '0' && c <= '9') {
        digitValue = c - '0';
      } else if (c >= 'a' && c <= 'f') {
        digitValue = c - 'a' + 10;
      } else if (c >= 'A' && c <= 'F') {
        digitValue = c - 'A' + 10;
      } else {
        return std::nullopt;
      }
      value = value * 16 + static_cast<char32_t>(digitValue);
    }
    return value;
  }

  /// After the opening quote, up to and including the closing one.
  RefOutcome string(std::string& into) {
    for (;;) {
      if (atEnd()) return RefOutcome::unexpectedEnd;
      const unsigned char c = peek();
      if (c == '"') {
        ++at_;
        return RefOutcome::value;
      }
      if (c < 0x20) return RefOutcome::syntax;
      if (c == '\\') {
        const RefOutcome escaped = escape(into);
        if (escaped != RefOutcome::value) return escaped;
        continue;
      }
      if (c < 0x80) {
        into.push_back(static_cast<char>(c));
        ++at_;
        continue;
      }
      const std::size_t length = utf8Length(at_);
      if (length == 0) {
        // One replacement for each bad byte, not for each broken sequence: E2 82 followed by the
        // closing quote gives two U+FFFD. Moving on by a single byte lets a valid character right
        // behind a bad byte still be read.
        appendUtf8(into, 0xFFFD);
        ++at_;
      } else {
        into.append(text_.substr(at_, length));
        at_ += length;
      }
    }
  }

  RefOutcome escape(std::string& into) {
    ++at_;  // the backslash
    if (atEnd()) return RefOutcome::unexpectedEnd;
    const char c = text_[at_++];
    switch (c) {
      case '"':
      case '\\':
      case '/':
        into.push_back(c);
        return RefOutcome::value;
      case 'b':
        into.push_back('\b');
        return RefOutcome::value;
      case 'f':
        into.push_back('\f');
        return RefOutcome::value;
      case 'n':
        into.push_back('\n');
        return RefOutcome::value;
      case 'r':
        into.push_back('\r');
        return RefOutcome::value;
      case 't':
        into.push_back('\t');
        return RefOutcome::value;
      case 'u':
        break;
      default:
        return RefOutcome::syntax;
    }
    for (std::size_t i = 0; i < 4; ++i) {
      if (at_ + i >= text_.size()) return RefOutcome::unexpectedEnd;
      if (!isHex(text_[at_ + i])) return RefOutcome::syntax;
    }
    char32_t unit = *hex4(at_);
    at_ += 4;
    if (unit >= 0xD800 && unit <= 0xDFFF) {
      // A high surrogate joins a low one that follows at once as another escape; any other
      // surrogate stands alone.
      std::optional<char32_t> low;
      if (unit <= 0xDBFF && at_ + 6 <= text_.size() && text_[at_] == '\\' && text_[at_ + 1] == 'u')
        low = hex4(at_ + 2);
      if (low && *low >= 0xDC00 && *low <= 0xDFFF) {
        // Each half carries ten bits: D83D and DE00 give 0x10000 + 0xF400 + 0x200 = 0x1F600.
        unit = 0x10000 + ((unit - 0xD800) << 10) + (*low - 0xDC00);
        at_ += 6;
      } else {
        unit = 0xFFFD;
      }
    }
    appendUtf8(into, unit);
    return RefOutcome::value;
  }

  static bool isHex(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
  }

  // `depth` is the number of brackets already open around this one, so exactly maxDepth_ levels
  // are allowed. With a limit of 2, the third bracket of "[[[" is a syntax failure, even though
  // the text also ends there.
  RefOutcome open(int depth) {
    if (depth >= maxDepth_) return RefOutcome::syntax;
    ++at_;
    return RefOutcome::value;
  }

  RefOutcome array(RefValue& into, int depth) {
    into.kind = RefValue::Kind::array;
    if (open(depth) != RefOutcome::value) return RefOutcome::syntax;
    skipSpace();
    if (atEnd()) return RefOutcome::unexpectedEnd;
    if (peek() == ']') {
      ++at_;
      return RefOutcome::value;
    }
    for (;;) {
      RefValue element;
      const RefOutcome outcome = value(element, depth + 1);
      if (outcome != RefOutcome::value) return outcome;
      into.elements.push_back(std::move(element));
      if (RefOutcome after = afterElement(']'); after != RefOutcome::value) return after;
      // afterElement() accepts either byte and steps past it, so the byte just behind the position
      // tells whether the array closed or another element must follow.
      if (text_[at_ - 1] == ']') return RefOutcome::value;
    }
  }

  /// Past the "," or the closing bracket after an element or member.
  RefOutcome afterElement(char close) {
    skipSpace();
    if (atEnd()) return RefOutcome::unexpectedEnd;
    if (peek() != ',' && peek() != static_cast<unsigned char>(close)) return RefOutcome::syntax;
    ++at_;
    return RefOutcome::value;
  }

  RefOutcome object(RefValue& into, int depth) {
    into.kind = RefValue::Kind::object;
    if (open(depth) != RefOutcome::value) return RefOutcome::syntax;
    skipSpace();
    if (atEnd()) return RefOutcome::unexpectedEnd;
    if (peek() == '}') {
      ++at_;
      return RefOutcome::value;
    }
    for (;;) {
      skipSpace();
      if (atEnd()) return RefOutcome::unexpectedEnd;
      // After a comma only another key may come, which makes `{"a":1,}` a syntax failure.
      if (peek() != '"') return RefOutcome::syntax;
      ++at_;
      std::string key;
      if (RefOutcome k = string(key); k != RefOutcome::value) return k;
      skipSpace();
      if (atEnd()) return RefOutcome::unexpectedEnd;
      if (peek() != ':') return RefOutcome::syntax;
      ++at_;
      RefValue member;
      const RefOutcome outcome = value(member, depth + 1);
      if (outcome != RefOutcome::value) return outcome;
      // Repeated keys are all kept, in the order given: `{"a":1,"a":2}` yields two members. Which
      // one counts is decided by whoever walks the list.
      into.members.emplace_back(std::move(key), std::move(member));
      if (RefOutcome after = afterElement('}'); after != RefOutcome::value) return after;
      if (text_[at_ - 1] == '}') return RefOutcome::value;
    }
  }

  // A view, so the text must outlive the reader. The tree holds its own copies of strings and
  // numbers and does not depend on it.
  std::string_view text_;
  int maxDepth_;
  std::size_t at_ = 0;
};

}  // namespace

RefValue::~RefValue() = default;

// When the outcome is not `value`, the tree may be partly filled: "[1," leaves an array holding
// the 1. Test the outcome before using the value.
RefResult referenceRead(std::string_view text, RefMode mode, int maxDepth) {
  RefResult result;
  result.outcome = Reader(text, maxDepth).read(result.value, mode);
  return result;
}

// Raises the soft stack limit to 64 MiB, or to the hard limit if that is lower, and never reduces
// a larger one. A soft limit of 8 MiB under a hard one of 32 MiB becomes 32 MiB.
void allowDeepRecursion() {
  rlimit stack{};
  ::getrlimit(RLIMIT_STACK, &stack);
  constexpr rlim_t kWanted = 64u << 20;
  if (stack.rlim_cur != RLIM_INFINITY && stack.rlim_cur < kWanted) {
    stack.rlim_cur = stack.rlim_max == RLIM_INFINITY ? kWanted : std::min(kWanted, stack.rlim_max);
    ::setrlimit(RLIMIT_STACK, &stack);
  }
}

// `tooLarge` is only ever set, never cleared, so one flag covers the whole tree and the caller
// must start it as false.
json::JsonValue toJsonValue(const RefValue& value, bool& tooLarge) {
  switch (value.kind) {
    case RefValue::Kind::null:
      return json::JsonValue::null();
    case RefValue::Kind::boolean:
      return json::JsonValue::boolean(value.boolean);
    case RefValue::Kind::number: {
      const double number = std::strtod(value.text.c_str(), nullptr);
      // strtod gives infinity for a number beyond double's range, such as 1e999. The conversion
      // still runs to its end, so the result means something only while the flag is false.
      if (std::isinf(number)) tooLarge = true;
      return json::JsonValue::number(number);
    }
    case RefValue::Kind::string:
      return json::JsonValue::string(value.text);
    case RefValue::Kind::array: {
      json::JsonValue::Array elements;
      for (const RefValue& element : value.elements)
        elements.push_back(toJsonValue(element, tooLarge));
      return json::JsonValue::array(std::move(elements));
    }
    case RefValue::Kind::object: {
      std::vector<json::JsonValue::Member> members;
      for (const auto& [key, member] : value.members)
        members.emplace_back(key, toJsonValue(member, tooLarge));
      return json::JsonValue::object(std::move(members));
    }
  }
  return json::JsonValue::null();
}

}  // namespace fuzzing
