#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace support {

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
  static JsonValue null() { return JsonValue(); }
  static JsonValue boolean(bool value) { return JsonValue(Data(std::in_place_index<1>, value)); }
  static JsonValue number(double value) { return JsonValue(Data(std::in_place_index<2>, value)); }
  static JsonValue string(std::string value) {
    return JsonValue(Data(std::in_place_index<3>, std::move(value)));
  }
  static JsonValue array(Array elements = {}) {
    return JsonValue(Data(std::in_place_index<4>, std::move(elements)));
  }
  /// An object of `members` given in any order; where a key comes more than once, the last of
  /// its members wins.
  static JsonValue object(std::vector<Member> members = {});

  Kind kind() const { return static_cast<Kind>(data_.index()); }
  bool isNull() const { return kind() == Kind::null; }

  /// The value of the kind asked for; asking for another kind than the value has is a fault.
  bool asBoolean() const { return std::get<1>(data_); }
  double asNumber() const { return std::get<2>(data_); }
  const std::string& asString() const { return std::get<3>(data_); }
  const Array& asArray() const { return std::get<4>(data_); }
  const Object& asObject() const { return std::get<5>(data_); }

  /// The member under `key` of an object, or nullptr.
  const JsonValue* find(std::string_view key) const;
  /// Puts a member into an object, replacing the one with the same key.
  void set(std::string key, JsonValue value);

  bool operator==(const JsonValue&) const = default;

 private:
  using Data = std::variant<std::monostate, bool, double, std::string, Array, Object>;
  explicit JsonValue(Data data) : data_(std::move(data)) {}

  Data data_;
};

/// The kind's name as descriptions print it: "null", "boolean", "number", "string", "array",
/// "object".
std::string_view jsonKindName(JsonValue::Kind kind);

}  // namespace support
