#include "toolprime/log_text.h"

#include <cstdint>

#include "support/ascii_text.h"

namespace toolprime {
namespace {

constexpr std::uint64_t kMicrosecond = 1'000;
constexpr std::uint64_t kMillisecond = 1'000'000;
constexpr std::uint64_t kSecond = 1'000'000'000;
constexpr std::uint64_t kMinute = 60 * kSecond;
constexpr std::uint64_t kHour = 60 * kMinute;

/// ".25" for the part 250 of a unit split into 10^digits parts; "" when the part is zero.
std::string fractionText(std::uint64_t part, int digits) {
  std::string text(static_cast<std::size_t>(digits), '0');
  for (int at = digits - 1; at >= 0; --at, part /= 10)
    text[static_cast<std::size_t>(at)] = static_cast<char>('0' + part % 10);
  const std::size_t last = text.find_last_not_of('0');
  if (last == std::string::npos) return "";
  text.resize(last + 1);
  text.insert(0, 1, '.');
  return text;
}

/// A count of `unit`, with the rest as a fraction of it, then the unit's name.
std::string inUnit(std::uint64_t nanoseconds, std::uint64_t unit, int digits, const char* name) {
  return std::to_string(nanoseconds / unit) + fractionText(nanoseconds % unit, digits) + name;
}

std::string magnitudeText(std::uint64_t n) {
  if (n == 0) return "0s";
  if (n < kMicrosecond) return std::to_string(n) + "ns";
  if (n < kMillisecond) return inUnit(n, kMicrosecond, 3, "\u00b5s");
  if (n < kSecond) return inUnit(n, kMillisecond, 6, "ms");
  std::string text;
  if (n >= kHour) text += std::to_string(n / kHour) + "h";
  if (n >= kMinute) text += std::to_string(n % kHour / kMinute) + "m";
  return text + inUnit(n % kMinute, kSecond, 9, "s");
}

}  // namespace

std::string durationText(std::chrono::nanoseconds span) {
  const std::int64_t count = span.count();
  if (count >= 0) return magnitudeText(static_cast<std::uint64_t>(count));
  // Negated in unsigned arithmetic, so that the most negative count has a magnitude too.
  std::string text = magnitudeText(0 - static_cast<std::uint64_t>(count));
  text.insert(0, 1, '-');
  return text;
}

std::string quotedText(std::string_view text) {
  std::string quoted = "\"";
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      quoted.push_back('\\');
      quoted.push_back(c);
    } else if (byte < 0x20 || byte == 0x7f) {
      quoted.append("\\x").push_back(support::kLowerHexDigits[byte >> 4]);
      quoted.push_back(support::kLowerHexDigits[byte & 0xf]);
    } else {
      quoted.push_back(c);
    }
  }
  quoted.push_back('"');
  return quoted;
}

}  // namespace toolprime
