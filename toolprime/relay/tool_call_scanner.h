#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace toolprime {

/// The method text that a client line names. It refers to the line itself unless the text had
/// to be unescaped, so the line must outlive it in that case; copies keep working either way.
class LineMethod {
 public:
  LineMethod() = default;
  static LineMethod inLine(std::string_view text) { return LineMethod(text); }
  static LineMethod decoded(std::string text) { return LineMethod(std::move(text)); }

  std::string_view text() const { return owned_ ? std::string_view(decoded_) : inLine_; }

 private:
  explicit LineMethod(std::string_view text) : inLine_(text) {}
  explicit LineMethod(std::string text) : decoded_(std::move(text)), owned_(true) {}

  std::string_view inLine_;
  std::string decoded_;
  bool owned_ = false;
};

/// The method that a client line names, decided by the tool-call rules: the line must be one
/// JSON object (nothing but whitespace around it, nested at most 10,000 deep, bytes that are not
/// UTF-8 allowed inside strings); each top-level member whose unescaped key is "method" in any
/// ASCII letter case acts in turn: a string replaces the method, null leaves it, any other value
/// spoils the line. Nested objects are not searched. The empty text when no member set it;
/// nullopt when the line does not decode (invalid JSON, not an object, a method member that is
/// neither a string nor null). Allocates only for a method text that needed unescaping.
std::optional<LineMethod> lineMethod(std::string_view line);

/// Where in a text of one or more lines a tool call may stand: the first backslash or the first
/// "tools/call" in quotes, whichever comes first; npos when there is neither. Without a
/// backslash every string stands in the line as it decodes, so a line without either is no
/// tool call and is passed on without being decoded.
std::size_t toolCallMark(std::string_view text);

/// True exactly when the line is a tool call: it decodes and its method is "tools/call".
bool isToolCall(std::string_view line);

}  // namespace toolprime
