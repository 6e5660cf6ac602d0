#include "toolprime/relay/tool_call_scanner.h"

#include "json/json_parser.h"
#include "json/utf8.h"
#include "support/ascii_text.h"

namespace toolprime {
namespace {

/// Compares a key, as it is decoded, with "method" without regard to ASCII letter case.
class MethodKeyMatcher {
 public:
  void start(bool active) {
    active_ = active;
    matched_ = 0;
    mismatch_ = false;
  }
  bool active() const { return active_; }
  void append(const char* data, std::size_t size) {
    if (size > kName.size() - matched_) mismatch_ = true;
    for (std::size_t i = 0; i < size && !mismatch_; ++i) take(data[i]);
  }
  void appendCodePoint(char32_t codePoint) {
    if (codePoint < 0x80) {
      take(static_cast<char>(codePoint));
    } else {
      mismatch_ = true;
    }
  }
  bool matches() const { return !mismatch_ && matched_ == kName.size(); }

 private:
  static constexpr std::string_view kName = "method";

  void take(char byte) {
    const char lower = support::asciiLower(byte);
    if (matched_ < kName.size() && lower == kName[matched_]) {
      ++matched_;
    } else {
      mismatch_ = true;
    }
  }

  bool active_ = false;
  std::size_t matched_ = 0;
  bool mismatch_ = false;
};

/// Collects a method text. A text without escapes arrives as one run that points into the
/// line, which is kept as a view; only an unescaped text is copied.
class MethodTextSink {
 public:
  void start(bool active) {
    active_ = active;
    if (!active) return;
    view_ = {};
    owned_.clear();
    owning_ = false;
  }
  bool active() const { return active_; }
  void append(const char* data, std::size_t size) {
    if (!owning_ && view_.empty()) {
      view_ = std::string_view(data, size);
      return;
    }
    own();
    owned_.append(data, size);
  }
  void appendCodePoint(char32_t codePoint) {
    own();
    json::appendUtf8(owned_, codePoint);
  }
  LineMethod take() const {
    return owning_ ? LineMethod::decoded(owned_) : LineMethod::inLine(view_);
  }

 private:
  void own() {
    if (owning_) return;
    owned_.assign(view_);
    owning_ = true;
  }

  bool active_ = false;
  std::string_view view_;
  std::string owned_;
  bool owning_ = false;
};

/// Follows the parse of a line and applies the method rules to the top-level members.
class MethodFinder {
 public:
  static constexpr bool kWantsNumberText = false;

  void beginObject() {
    if (depth_ == 0) isObject_ = true;
    memberValue();
    ++depth_;
  }
  void endObject() { --depth_; }
  void beginArray() {
    memberValue();
    ++depth_;
  }
  void endArray() { --depth_; }
  void boolean(bool) { memberValue(); }
  void number(std::string_view) { memberValue(); }
  void null() { methodValueNext_ = false; }

  MethodKeyMatcher& keySink() {
    key_.start(depth_ == 1);
    return key_;
  }
  void key() {
    if (depth_ == 1) methodValueNext_ = key_.matches();
  }
  MethodTextSink& stringSink() {
    text_.start(depth_ == 1 && methodValueNext_);
    return text_;
  }
  void string() {
    if (depth_ == 1 && methodValueNext_) {
      method_ = text_.take();
      methodValueNext_ = false;
    }
  }

  /// The method, when the parse succeeded and the rules held.
  std::optional<LineMethod> result() const {
    if (!isObject_ || spoiled_) return std::nullopt;
    return method_;
  }

 private:
  /// A value other than a string or null begins; as a method member's value it spoils the line.
  void memberValue() {
    if (depth_ != 1) return;
    if (methodValueNext_) spoiled_ = true;
    methodValueNext_ = false;
  }

  int depth_ = 0;
  bool isObject_ = false;
  bool methodValueNext_ = false;  // the member value about to come belongs to a method key
  bool spoiled_ = false;
  MethodKeyMatcher key_;
  MethodTextSink text_;
  LineMethod method_;
};

/// Whether the line's first byte after JSON whitespace opens an object: only an object has a
/// method, so any other line is decided without setting up the parser.
bool opensObject(std::string_view line) {
  for (const char c : line) {
    if (c == '{') return true;
    if (c != ' ' && c != '\t' && c != '\r' && c != '\n') return false;
  }
  return false;
}

}  // namespace

std::size_t toolCallMark(std::string_view text) {
  const std::size_t backslash = text.find('\\');
  const std::string_view plain = text.substr(0, backslash);
  constexpr std::string_view kQuoted = "\"tools/call\"";
  constexpr std::size_t kSlashAt = kQuoted.find('/');
  for (std::size_t slash = plain.find('/'); slash != std::string_view::npos;
       slash = plain.find('/', slash + 1)) {
    if (slash >= kSlashAt && plain.substr(slash - kSlashAt, kQuoted.size()) == kQuoted)
      return slash - kSlashAt;
  }
  return backslash;
}

std::optional<LineMethod> lineMethod(std::string_view line) {
  if (!opensObject(line)) return std::nullopt;
  json::JsonTextSource source(line);
  MethodFinder finder;
  json::JsonParser parser(source, finder);
  if (!parser.parseWhole()) return std::nullopt;
  return finder.result();
}

bool isToolCall(std::string_view line) {
  if (!opensObject(line) || toolCallMark(line) == std::string_view::npos) return false;
  const std::optional<LineMethod> method = lineMethod(line);
  return method && method->text() == "tools/call";
}

}  // namespace toolprime
