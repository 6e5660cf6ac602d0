#pragma once

#include <string>
#include <string_view>

namespace support {

// Text as protocols spell it: names, schemes and header words compare without regard to case
// in ASCII only. No locale is consulted, and bytes outside 'A'..'Z' and 'a'..'z' (those of
// UTF-8 sequences included) are never changed.

/// The letter in lower case; every other byte as it is.
constexpr char asciiLower(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

/// The letter in upper case; every other byte as it is.
constexpr char asciiUpper(char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

/// A copy of the text with every ASCII letter in lower case.
std::string asciiLowerCase(std::string_view text);

/// Whether the two texts are the same but for the case of ASCII letters.
bool equalIgnoringCase(std::string_view a, std::string_view b);

/// Whether the text begins with `prefix`, but for the case of ASCII letters.
bool startsWithIgnoringCase(std::string_view text, std::string_view prefix);

/// The text without the spaces, tabs, carriage returns and line feeds at either end; empty when
/// nothing else is in it.
std::string_view trimmed(std::string_view text);

/// The sixteen digits of base 16, in lower case, indexed by their value.
inline constexpr char kLowerHexDigits[] = "0123456789abcdef";

}  // namespace support
