#include "json/json_value.h"

#include <algorithm>

namespace support {
namespace {

bool keyBefore(const JsonValue::Member& member, std::string_view key) {
  return std::string_view(member.first) < key;
}

}  // namespace

JsonValue::~JsonValue() {
  if (array_.empty() && object_.empty()) return;
  // Children are moved out into one flat list before they go, so each one that is destroyed
  // holds no children of its own.
  std::vector<JsonValue> doomed;
  const auto adopt = [&doomed](JsonValue& value) {
    for (JsonValue& element : value.array_) doomed.push_back(std::move(element));
    for (Member& member : value.object_) doomed.push_back(std::move(member.second));
    value.array_.clear();
    value.object_.clear();
  };
  adopt(*this);
  while (!doomed.empty()) {
    JsonValue last = std::move(doomed.back());
    doomed.pop_back();
    adopt(last);
  }
}

JsonValue JsonValue::boolean(bool value) {
  JsonValue result(Kind::boolean);
  result.boolean_ = value;
  return result;
}

JsonValue JsonValue::number(double value) {
  JsonValue result(Kind::number);
  result.number_ = value;
  return result;
}

JsonValue JsonValue::string(std::string value) {
  JsonValue result(Kind::string);
  result.string_ = std::move(value);
  return result;
}

JsonValue JsonValue::array(Array elements) {
  JsonValue result(Kind::array);
  result.array_ = std::move(elements);
  return result;
}

JsonValue JsonValue::object(std::vector<Member> members) {
  // Stable, so that among equal keys the last one given stays last and is the one kept.
  std::stable_sort(members.begin(), members.end(),
                   [](const Member& a, const Member& b) { return a.first < b.first; });
  Object unique;
  unique.reserve(members.size());
  for (Member& member : members) {
    if (!unique.empty() && unique.back().first == member.first) {
      unique.back().second = std::move(member.second);
    } else {
      unique.push_back(std::move(member));
    }
  }
  JsonValue result(Kind::object);
  result.object_ = std::move(unique);
  return result;
}

const JsonValue* JsonValue::find(std::string_view key) const {
  const Object& members = object_;
  const auto found = std::lower_bound(members.begin(), members.end(), key, keyBefore);
  if (found == members.end() || found->first != key) return nullptr;
  return &found->second;
}

void JsonValue::set(std::string key, JsonValue value) {
  Object& members = object_;
  const auto found = std::lower_bound(members.begin(), members.end(), key, keyBefore);
  if (found != members.end() && found->first == key) {
    found->second = std::move(value);
  } else {
    members.emplace(found, std::move(key), std::move(value));
  }
}

std::string_view jsonKindName(JsonValue::Kind kind) {
  switch (kind) {
    case JsonValue::Kind::null:
      return "null";
    case JsonValue::Kind::boolean:
      return "boolean";
    case JsonValue::Kind::number:
      return "number";
    case JsonValue::Kind::string:
      return "string";
    case JsonValue::Kind::array:
      return "array";
    case JsonValue::Kind::object:
      return "object";
  }
  return "value";
}

}  // namespace support
