/*
 * Turns a JsonValue into compact JSON text by appending to one string that is passed down the
 * recursion. appendValue handles each kind and calls itself for nested values, while keys and
 * string values both go through appendJsonString. A number that is NaN or infinite ends the whole
 * write with a failure, which each level hands straight up.
 */
#include "support/json_writer.h"

#include <cmath>

#include "support/json_number.h"
#include "support/utf8.h"

namespace support {
namespace {

constexpr char hexDigits[] = "0123456789abcdef";

// True for each byte that ends a plain run. Bytes from 0x80 up are included because they must be
// decoded first, though valid characters are then mostly copied unchanged.
bool needsEscape(unsigned char byte) {
  return byte < 0x20 || byte == '"' || byte == '\\' || byte == '<' || byte == '>' || byte == '&' ||
         byte >= 0x80;
}

void appendEscapedAscii(std::string& out, unsigned char byte) {
  switch (byte) {
    case '"':
      out += "\\\"";
      return;
    case '\\':
      out += "\\\\";
      return;
    case '\b':
      out += "\\b";
      return;
    case '\t':
      out += "\\t";
      return;
    case '\n':
      out += "\\n";
      return;
    case '\f':
      out += "\\f";
      return;
    case '\r':
      out += "\\r";
      return;
    default:
      out += "\\u00";
      out += hexDigits[byte >> 4];
      out += hexDigits[byte & 0xF];
  }
}

Result<> appendValue(std::string& out, const JsonValue& value) {
  switch (value.kind()) {
    case JsonValue::Kind::null:
      out += "null";
      return {};
    case JsonValue::Kind::boolean:
      out += value.asBoolean() ? "true" : "false";
      return {};
    case JsonValue::Kind::number: {
      const double number = value.asNumber();
      // JSON has no notation for NaN or the infinities.
      if (std::isnan(number)) return failure("unsupported value: NaN");
      if (std::isinf(number))
        return failure(number > 0 ? "unsupported value: +Inf" : "unsupported value: -Inf");
      appendJsonNumber(out, number);
      return {};
    }
    case JsonValue::Kind::string:
      appendJsonString(out, value.asString());
      return {};
    case JsonValue::Kind::array: {
      out += '[';
      bool first = true;
      for (const JsonValue& element : value.asArray()) {
        if (!first) out += ',';
        first = false;
        // On failure the text so far stays in `out`, with its brackets unclosed.
        if (Result<> written = appendValue(out, element); !written) return written;
      }
      out += ']';
      return {};
    }
    case JsonValue::Kind::object: {
      out += '{';
      bool first = true;
      for (const auto& [key, member] : value.asObject()) {
        if (!first) out += ',';
        first = false;
        appendJsonString(out, key);
        out += ':';
        if (Result<> written = appendValue(out, member); !written) return written;
      }
      out += '}';
      return {};
    }
  }
  return {};
}

}  // namespace

void appendJsonString(std::string& out, std::string_view text) {
  out += '"';
  std::size_t i = 0;
  while (i < text.size()) {
    // Copy the run of bytes that stand as they are in one go.
    std::size_t plain = i;
    while (plain < text.size() && !needsEscape(static_cast<unsigned char>(text[plain]))) ++plain;
    out.append(text, i, plain - i);
    i = plain;
    if (i == text.size()) break;
    const auto byte = static_cast<unsigned char>(text[i]);
    if (byte < 0x80) {
      appendEscapedAscii(out, byte);
      ++i;
      continue;
    }
    const Utf8Char decoded = decodeUtf8(text.data() + i, text.size() - i);
    // Size 0 means no character could be decoded here. Stepping over a single byte keeps the loop
    // moving and lets decoding resume at the next one, so a stretch of bad bytes can give several
    // replacement characters.
    if (decoded.size == 0) {
      out += "\\ufffd";
      // These two separators are valid in JSON strings, but older JavaScript treats them as line
      // ends inside a literal.
      ++i;
    } else if (decoded.codePoint == 0x2028 || decoded.codePoint == 0x2029) {
      out += decoded.codePoint == 0x2028 ? "\\u2028" : "\\u2029";
      i += decoded.size;
    } else {
      out.append(text, i, decoded.size);
      i += decoded.size;
    }
  }
  out += '"';
}

Result<std::string> writeJson(const JsonValue& value) {
  std::string out;
  // The partial text is dropped here, so a caller gets complete JSON or an error.
  if (Result<> written = appendValue(out, value); !written) return failure(written.error());
  return out;
}

}  // namespace support
