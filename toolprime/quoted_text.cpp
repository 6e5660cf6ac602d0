/*
 * Escapes text byte by byte into a quoted, single-line form for messages.
 */
#include "toolprime/quoted_text.h"

#include "support/ascii_text.h"

namespace toolprime {

std::string quotedText(std::string_view text) {
  std::string quoted = "\"";
  for (const char c : text) {
    // Where plain char is signed, a UTF-8 byte such as 0xc3 is negative and would pass for a
    // control byte.
    const auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      quoted.push_back('\\');
      quoted.push_back(c);
    } else if (byte < 0x20 || byte == 0x7f) {
      quoted.append("\\x").push_back(support::lowerHexDigits[byte >> 4]);
      quoted.push_back(support::lowerHexDigits[byte & 0xf]);
    } else {
      quoted.push_back(c);
    }
  }
  quoted.push_back('"');
  return quoted;
}

}  // namespace toolprime
