/*
 * Puts a stored JsonFailure into words. describeJsonFailure picks a fixed text by kind, and for a
 * syntax failure it joins the offending byte, quoted by quoteJsonByte, with the context recorded
 * beside it.
 */
#include "json/json_failure.h"

#include <cstdio>

#include "json/utf8.h"
#include "support/out_of_memory.h"

namespace json {

std::string quoteJsonByte(unsigned char byte) {
  std::string text = "'";
  switch (byte) {
    case '\'':
      text += "\\'";
      break;
    case '\\':
      text += "\\\\";
      break;
    case '\a':
      text += "\\a";
      break;
    case '\b':
      text += "\\b";
      break;
    case '\f':
      text += "\\f";
      break;
    case '\n':
      text += "\\n";
      break;
    case '\r':
      text += "\\r";
      break;
    case '\t':
      text += "\\t";
      break;
    case '\v':
      text += "\\v";
      break;
    default: {
      char escaped[8];
      if (byte < 0x20 || byte == 0x7F) {
        std::snprintf(escaped, sizeof escaped, "\\x%02x", byte);
        text += escaped;
      } else if (byte < 0x7F) {
        text += static_cast<char>(byte);
      } else if (byte < 0xA0 || byte == 0xAD) {
        // C1 controls and the soft hyphen do not print.
        std::snprintf(escaped, sizeof escaped, "\\u%04x", byte);
        text += escaped;
      } else {
        // The byte is taken as a code point, not copied raw: 0xFF becomes the two bytes C3 BF, so
        // the message stays valid UTF-8.
        appendUtf8(text, byte);
      }
    }
  }
  text += '\'';
  return text;
}

std::string describeJsonFailure(const JsonFailure& failure) {
  switch (failure.kind) {
    case JsonFailure::Kind::none:
      return "no failure";
    case JsonFailure::Kind::endOfInput:
      return "EOF";
    case JsonFailure::Kind::unexpectedEnd:
      return "unexpected EOF";
    case JsonFailure::Kind::syntax:
      return "invalid character " + quoteJsonByte(failure.byte) + " " + failure.context;
    case JsonFailure::Kind::sourceFailed:
      return "reading failed";
    case JsonFailure::Kind::outOfMemory:
      return support::outOfMemory().message();
  }
  // Reached only by a value outside the enumerators; with no default case, compilers can warn when
  // a new kind is not handled.
  return "unknown failure";
}

}  // namespace json
