#pragma once

#include <cstddef>
#include <string>

namespace json {

/// The character that stands in for bytes that are not valid UTF-8 and for lone surrogates.
inline constexpr char32_t kReplacementCharacter = 0xFFFD;

/// The two halves of a UTF-16 surrogate pair, as code units.
inline bool isHighSurrogate(char32_t c) {
  return c >= 0xD800 && c <= 0xDBFF;
}
inline bool isLowSurrogate(char32_t c) {
  return c >= 0xDC00 && c <= 0xDFFF;
}

/// One character decoded from the front of a byte run: its code point and how many bytes it
/// took. `size` is 0 when the run does not begin with a valid UTF-8 sequence (RFC 3629:
/// overlong forms, encoded surrogates and values above U+10FFFF are invalid).
struct Utf8Char {
  char32_t codePoint = 0;
  std::size_t size = 0;
};

/// How many bytes a sequence that starts with `lead` needs: 1 to 4, or 0 for a byte that starts
/// no sequence.
inline std::size_t utf8SequenceLength(unsigned char lead) {
  if (lead < 0x80) return 1;
  if (lead < 0xC2) return 0;
  if (lead < 0xE0) return 2;
  if (lead < 0xF0) return 3;
  if (lead < 0xF5) return 4;
  return 0;
}

/// Decodes the character at the front of [data, data + available).
inline Utf8Char decodeUtf8(const char* data, std::size_t available) {
  const auto byte = [data](std::size_t i) { return static_cast<unsigned char>(data[i]); };
  if (available == 0) return {};
  const unsigned char lead = byte(0);
  const std::size_t length = utf8SequenceLength(lead);
  if (length == 0 || length > available) return {};
  if (length == 1) return {lead, 1};
  for (std::size_t i = 1; i < length; ++i) {
    if ((byte(i) & 0xC0) != 0x80) return {};
  }
  // The second byte's allowed range rules out overlong forms, surrogates and values past
  // U+10FFFF.
  const unsigned char second = byte(1);
  if (lead == 0xE0 && second < 0xA0) return {};
  if (lead == 0xED && second > 0x9F) return {};
  if (lead == 0xF0 && second < 0x90) return {};
  if (lead == 0xF4 && second > 0x8F) return {};
  char32_t codePoint = lead & (0x7F >> length);
  for (std::size_t i = 1; i < length; ++i) codePoint = (codePoint << 6) | (byte(i) & 0x3F);
  return {codePoint, length};
}

/// Appends the UTF-8 bytes of `codePoint` (at most U+10FFFF, no surrogate) to `out`.
inline void appendUtf8(std::string& out, char32_t codePoint) {
  const auto put = [&out](char32_t bits) { out.push_back(static_cast<char>(bits)); };
  if (codePoint < 0x80) {
    put(codePoint);
  } else if (codePoint < 0x800) {
    put(0xC0 | (codePoint >> 6));
    put(0x80 | (codePoint & 0x3F));
  } else if (codePoint < 0x10000) {
    put(0xE0 | (codePoint >> 12));
    put(0x80 | ((codePoint >> 6) & 0x3F));
    put(0x80 | (codePoint & 0x3F));
  } else {
    put(0xF0 | (codePoint >> 18));
    put(0x80 | ((codePoint >> 12) & 0x3F));
    put(0x80 | ((codePoint >> 6) & 0x3F));
    put(0x80 | (codePoint & 0x3F));
  }
}

}  // namespace json
