#pragma once

#include <cstddef>
#include <string>
#include <utility>

#include "support/utf8.h"

namespace support {

/// Collects the decoded bytes of one JSON string, for a parser handler that keeps texts.
class JsonTextSink {
 public:
  bool active() const { return true; }
  void append(const char* data, std::size_t size) { text_.append(data, size); }
  void appendCodePoint(char32_t codePoint) { appendUtf8(text_, codePoint); }

  /// Hands the text over and starts afresh for the next string.
  std::string take() { return std::exchange(text_, std::string()); }

 private:
  std::string text_;
};

/// A sink for strings whose text nobody wants; the parser then only checks them.
struct JsonIgnoredText {
  bool active() const { return false; }
  void append(const char*, std::size_t) {}
  void appendCodePoint(char32_t) {}
};

}  // namespace support
