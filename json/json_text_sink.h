#pragma once

#include <cstddef>
#include <string>
#include <utility>

#include "json/utf8.h"
#include "support/out_of_memory.h"

namespace json {

/// Collects the decoded bytes of one JSON string, for a parser handler that keeps texts. A
/// handler that wants only some of its strings turns it off for the others. A text that cannot
/// grow for want of memory marks the sink failed; it takes nothing more until the next take().
class JsonTextSink {
 public:
  bool active() const { return active_; }
  void setActive(bool active) { active_ = active; }
  bool failed() const { return failed_; }
  void append(const char* data, std::size_t size) {
    if (!failed_) failed_ = !support::gotMemory([&] { text_.append(data, size); });
  }
  void appendCodePoint(char32_t codePoint) {
    if (!failed_) failed_ = !support::gotMemory([&] { appendUtf8(text_, codePoint); });
  }

  /// Hands the text over and starts afresh for the next string.
  std::string take() {
    failed_ = false;
    return std::exchange(text_, std::string());
  }

 private:
  std::string text_;
  bool active_ = true;
  bool failed_ = false;
};

}  // namespace json
