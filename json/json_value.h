#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace json {

/// A JSON value as the programs hold it: null, true or false, a number (a double), a text (its
/// UTF-8 bytes), an array or an object. An object keeps its members sorted by the unsigned
/// bytes of their keys, a key that is a prefix of another first, and holds each key once.
class JsonValue {
 public:
  enum class Kind { null, boolean, number, string, array, object };
  using Array = std::vector<JsonValue>;
  using Member = std::pair<std::string, JsonValue>;
  using Object = std::vector<Member>;

  JsonValue() = default;
  JsonValue(const JsonValue&) = default;
  JsonValue(JsonValue&&) noexcept = default;
  JsonValue& operator=(const JsonValue&) = default;
  JsonValue& operator=(JsonValue&&) noexcept = default;
  /// Takes nested values apart one at a time, so that deep nesting cannot exhaust the stack.
  ~JsonValue();
  static JsonValue null() { return JsonValue(); }
  static JsonValue boolean(bool value);
  static JsonValue number(double value);
  static JsonValue string(std::string value);
  static JsonValue array(Array elements = {});
  /// An object of `members` given in any order; where a key comes more than once, the last of
  /// its members wins.
  static JsonValue object(std::vector<Member> members = {});

  Kind kind() const { return kind_; }
  bool isNull() const { return kind_ == Kind::null; }

  /// The value of the kind asked for; meaningful only for a value of that kind.
  bool asBoolean() const { return boolean_; }
  double asNumber() const { return number_; }
  const std::string& asString() const { return string_; }
  const Array& asArray() const { return array_; }
  const Object& asObject() const { return object_; }

  /// The member under `key` of an object, or nullptr.
  const JsonValue* find(std::string_view key) const;
  /// Puts a member into an object, replacing the one with the same key.
  void set(std::string key, JsonValue value);

  bool operator==(const JsonValue&) const = default;

 private:
  explicit JsonValue(Kind kind) : kind_(kind) {}

  // One field per kind rather than a variant: only the field of `kind_` is ever set, so values
  // of the same kind compare by that field alone.
  Kind kind_ = Kind::null;
  bool boolean_ = false;
  double number_ = 0;
  std::string string_;
  Array array_;
  Object object_;
};

/// The kind's name as descriptions print it: "null", "boolean", "number", "string", "array",
/// "object".
std::string_view jsonKindName(JsonValue::Kind kind);

}  // namespace json
