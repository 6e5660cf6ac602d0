#pragma once

#include <cstddef>
#include <string>
#include <utility>

#include "json/utf8.h"

namespace support {

/// Collects the decoded bytes of one JSON string, for a parser handler that keeps texts. A
/// handler that wants only some of its strings turns it off for the others.
class JsonTextSink {
 public:
  bool active() const { return active_; }
  void setActive(bool active) { active_ = active; }
  void append(const char* data, std::size_t size) { text_.append(data, size); }
  void appendCodePoint(char32_t codePoint) { appendUtf8(text_, codePoint); }

  /// Hands the text over and starts afresh for the next string.
  std::string take() { return std::exchange(text_, std::string()); }

 private:
  std::string text_;
  bool active_ = true;
};

}  // namespace support
