// The elapsed-time text, read back by a parser of the format written for the fuzzer. For every
// span from 0 to the largest that the clock can hold:
// - the text reads back as the same number of nanoseconds;
// - it takes the form its size calls for: "0s"; whole nanoseconds under a microsecond;
//   microseconds (with the micro sign U+00B5), milliseconds or seconds with up to 3, 6 or 9
//   fraction digits below a millisecond, a second, or beyond; hours from one hour on, minutes
//   from one minute on, and minutes and seconds always below 60;
// - no fraction ends in a zero, no number but a lone 0 starts with one, there is no space.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "fuzz/fuzz_check.h"
#include "toolprime/log_text.h"

namespace {

constexpr std::uint64_t kMicro = 1000;
constexpr std::uint64_t kMilli = 1000 * kMicro;
constexpr std::uint64_t kSecond = 1000 * kMilli;
constexpr std::uint64_t kMinute = 60 * kSecond;
constexpr std::uint64_t kHour = 60 * kMinute;

/// Reads the digits at the front of `text`; nullopt when there are none or a leading zero
/// stands before another digit.
std::optional<std::uint64_t> wholeNumber(std::string_view& text) {
  std::size_t length = 0;
  while (length < text.size() && text[length] >= '0' && text[length] <= '9') ++length;
  if (length == 0 || (length > 1 && text[0] == '0') || length > 19) return std::nullopt;
  std::uint64_t value = 0;
  for (std::size_t i = 0; i < length; ++i)
    value = value * 10 + static_cast<unsigned>(text[i] - '0');
  text.remove_prefix(length);
  return value;
}

/// Reads an optional "." and up to `digits` digits, not ending in zero; the fraction in units
/// of 10^-digits.
std::optional<std::uint64_t> fraction(std::string_view& text, int digits) {
  if (text.empty() || text[0] != '.') return 0;
  text.remove_prefix(1);
  std::size_t length = 0;
  while (length < text.size() && text[length] >= '0' && text[length] <= '9') ++length;
  if (length == 0 || length > static_cast<std::size_t>(digits) || text[length - 1] == '0')
    return std::nullopt;
  std::uint64_t value = 0;
  for (int i = 0; i < digits; ++i)
    value = value * 10 +
            (static_cast<std::size_t>(i) < length ? static_cast<unsigned>(text[i] - '0') : 0);
  text.remove_prefix(length);
  return value;
}

bool take(std::string_view& text, std::string_view unit) {
  if (text.substr(0, unit.size()) != unit) return false;
  text.remove_prefix(unit.size());
  return true;
}

/// The nanoseconds that a text stands for, when it has the form that its size calls for.
std::optional<std::uint64_t> parseDuration(std::string_view text) {
  if (text == "0s") return 0;
  std::string_view rest = text;
  std::optional<std::uint64_t> leading = wholeNumber(rest);
  if (!leading) return std::nullopt;
  if (take(rest, "ns")) {
    if (!rest.empty() || *leading == 0 || *leading >= kMicro) return std::nullopt;
    return *leading;
  }
  struct SmallUnit {
    std::string_view name;
    std::uint64_t size;
    int digits;
  };
  for (const SmallUnit& unit : {SmallUnit{"\xC2\xB5s", kMicro, 3}, SmallUnit{"ms", kMilli, 6}}) {
    std::string_view after = rest;
    const std::optional<std::uint64_t> part = fraction(after, unit.digits);
    if (!part || !take(after, unit.name)) continue;
    if (!after.empty() || *leading == 0 || *leading >= 1000) return std::nullopt;
    return *leading * unit.size + *part;
  }
  std::uint64_t total = 0;
  if (take(rest, "h")) {
    if (*leading == 0) return std::nullopt;
    total += *leading * kHour;
    leading = wholeNumber(rest);
    if (!leading || !take(rest, "m")) return std::nullopt;
  } else if (take(rest, "m")) {
    if (*leading == 0) return std::nullopt;
  } else {
    const std::optional<std::uint64_t> part = fraction(rest, 9);
    if (!part || !take(rest, "s") || !rest.empty() || *leading == 0 || *leading >= 60)
      return std::nullopt;
    return *leading * kSecond + *part;
  }
  if (*leading >= 60) return std::nullopt;  // an hour or more shows its hours
  total += *leading * kMinute;
  const std::optional<std::uint64_t> seconds = wholeNumber(rest);
  if (!seconds || *seconds >= 60) return std::nullopt;
  const std::optional<std::uint64_t> part = fraction(rest, 9);
  if (!part || !take(rest, "s") || !rest.empty()) return std::nullopt;
  return total + *seconds * kSecond + *part;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::uint64_t raw = 0;
  std::memcpy(&raw, data, std::min<std::size_t>(size, sizeof raw));
  // Small spans are where the forms change; most inputs are shifted down to meet them.
  const unsigned shift = size > 8 ? data[8] % 64 : 0;
  const std::uint64_t span = (raw >> shift) & 0x7FFFFFFFFFFFFFFFULL;

  const std::string text = toolprime::durationText(std::chrono::nanoseconds(span));
  FUZZ_CHECK(text.find(' ') == std::string::npos, "no space in the text");
  const std::optional<std::uint64_t> back = parseDuration(text);
  FUZZ_CHECK(back.has_value(), "the text has the form its size calls for");
  FUZZ_CHECK(*back == span, "the text reads back as the same span");
  return 0;
}
