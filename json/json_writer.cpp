#include "json/json_writer.h"

#include <cmath>
#include <vector>

#include "json/json_number.h"
#include "json/utf8.h"
#include "support/ascii_text.h"
#include "support/out_of_memory.h"

namespace json {
namespace {

// Tells where a run of plain bytes must stop. Bytes from 0x80 up count because they have to be
// decoded first; valid characters among them, other than U+2028 and U+2029, are then copied
// unchanged.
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
      out += support::kLowerHexDigits[byte >> 4];
      out += support::kLowerHexDigits[byte & 0xF];
  }
}

support::Result<> appendScalar(std::string& out, const JsonValue& value) {
  switch (value.kind()) {
    case JsonValue::Kind::boolean:
      out += value.asBoolean() ? "true" : "false";
      return {};
    case JsonValue::Kind::number: {
      const double number = value.asNumber();
      if (std::isnan(number)) return support::failure("unsupported value: NaN");
      if (std::isinf(number)) {
        return support::failure(number > 0 ? "unsupported value: +Inf" : "unsupported value: -Inf");
      }
      appendJsonNumber(out, number);
      return {};
    }
    case JsonValue::Kind::string:
      appendJsonString(out, value.asString());
      return {};
    // Only null gets here, as appendValue handles arrays and objects itself.
    default:
      out += "null";
      return {};
  }
}

std::size_t sizeOf(const JsonValue& container) {
  return container.kind() == JsonValue::Kind::object ? container.asObject().size()
                                                     : container.asArray().size();
}

/// Writes a value and everything in it, walking the containers with a stack of its own so that
/// deep nesting cannot exhaust the call stack.
support::Result<> appendValue(std::string& out, const JsonValue& root) {
  struct Open {
    const JsonValue* container;
    std::size_t next;  // index of the element or member to write next
  };
  std::vector<Open> open;
  // The value to write next, or nullptr when the innermost open container decides what follows.
  const JsonValue* pending = &root;
  for (;;) {
    if (pending != nullptr) {
      const JsonValue::Kind kind = pending->kind();
      if (kind == JsonValue::Kind::object || kind == JsonValue::Kind::array) {
        out += kind == JsonValue::Kind::object ? '{' : '[';
        open.push_back({pending, 0});
      } else if (support::Result<> written = appendScalar(out, *pending); !written) {
        return written;
      }
      pending = nullptr;
    }
    if (open.empty()) return {};
    Open& top = open.back();
    const bool object = top.container->kind() == JsonValue::Kind::object;
    // Tested before the comma is written, so an empty container closes at once as {} or [].
    if (top.next == sizeOf(*top.container)) {
      out += object ? '}' : ']';
      open.pop_back();
      continue;
    }
    if (top.next > 0) out += ',';
    if (object) {
      const JsonValue::Member& member = top.container->asObject()[top.next];
      appendJsonString(out, member.first);
      out += ':';
      pending = &member.second;
    } else {
      pending = &top.container->asArray()[top.next];
    }
    // Advanced now, because opening the pending child pushes onto the stack, which may move its
    // entries and leave `top` dangling. The next round fetches it afresh.
    ++top.next;
  }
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
    if (decoded.size == 0) {
      out += "\\ufffd";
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

support::Result<std::string> writeJson(const JsonValue& value) {
  std::string out;
  // Declared outside the lambda to keep two failures apart: gotMemory's answer tells of memory,
  // this one of a number that cannot be written.
  support::Result<> written;
  // The text's growth is the one thing here that needs memory; its failure ends the text.
  if (!support::gotMemory([&] { written = appendValue(out, value); }))
    return support::failure(support::outOfMemory());
  if (!written) return support::failure(written.error());
  return out;
}

}  // namespace json
