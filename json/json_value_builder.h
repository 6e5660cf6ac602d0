#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "json/json_text_sink.h"
#include "json/json_value.h"

namespace json {

/// A parser handler that builds the JsonValue of what it parses: objects sorted with the last
/// of repeated keys kept, at every level. A number too large for a double does not stop the
/// parse, so that a syntax failure later in the text still wins; its text is kept for the
/// caller to report. Where memory runs out it keeps what it had and reports failed(), which
/// stops the parser.
class JsonValueBuilder {
 public:
  static constexpr bool kWantsNumberText = true;

  void beginObject() { open(true); }
  void endObject();
  void beginArray() { open(false); }
  void endArray();
  void boolean(bool value) { add(JsonValue::boolean(value)); }
  void null() { add(JsonValue::null()); }
  void number(std::string_view text);
  JsonTextSink& keySink() { return text_; }
  void key() { open_.back().key = text_.take(); }
  JsonTextSink& stringSink() { return text_; }
  void string() { add(JsonValue::string(text_.take())); }
  bool failed() const { return failed_; }

  /// The value built, once the parse has succeeded.
  JsonValue take() { return std::move(result_); }
  /// The text of the first number too large for a double, if there was one.
  const std::optional<std::string>& tooLargeNumber() const { return tooLarge_; }

 private:
  struct Container {
    bool object = false;
    std::vector<JsonValue> elements;
    std::vector<JsonValue::Member> members;
    std::string key;  // the key of the member whose value comes next
  };

  void open(bool object);
  void add(JsonValue value);

  std::vector<Container> open_;
  JsonTextSink text_;
  JsonValue result_;
  std::optional<std::string> tooLarge_;
  bool failed_ = false;
};

}  // namespace json
