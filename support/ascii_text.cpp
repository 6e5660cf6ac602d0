#include "support/ascii_text.h"

#include <algorithm>

namespace support {
namespace {

bool sameIgnoringCase(char a, char b) {
  return asciiLower(a) == asciiLower(b);
}

}  // namespace

std::string asciiLowerCase(std::string_view text) {
  std::string lowered(text);
  for (char& c : lowered) c = asciiLower(c);
  return lowered;
}

bool equalIgnoringCase(std::string_view a, std::string_view b) {
  // Texts of different lengths are unequal, so no size check is needed here.
  return std::ranges::equal(a, b, sameIgnoringCase);
}

bool startsWithIgnoringCase(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && equalIgnoringCase(text.substr(0, prefix.size()), prefix);
}

std::string_view trimmed(std::string_view text) {
  constexpr std::string_view kBlank = " \t\r\n";
  const std::size_t first = text.find_first_not_of(kBlank);
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(kBlank) - first + 1);
}

}  // namespace support
