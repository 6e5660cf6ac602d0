#include "json/json_value.h"

#include <algorithm>

#include "support/out_of_memory.h"

namespace json {
namespace {

bool keyBefore(const JsonValue::Member& member, std::string_view key) {
  return std::string_view(member.first) < key;
}

}  // namespace

JsonValue::~JsonValue() {
  if (array_.empty() && object_.empty()) return;
  // Children are moved out into one flat list before they go, so each one that is destroyed
  // holds no children of its own. Where the list cannot get memory, the children go the plain
  // way, one nested call per level; the readers never build more levels than kMaxJsonDepth.
  std::vector<JsonValue> doomed;
  const auto adopt = [&doomed](JsonValue& value) {
    for (JsonValue& element : value.array_) doomed.push_back(std::move(element));
    for (Member& member : value.object_) doomed.push_back(std::move(member.second));
    value.array_.clear();
    value.object_.clear();
  };
  const bool flat = support::gotMemory([&] {
    adopt(*this);
    while (!doomed.empty()) {
      JsonValue last = std::move(doomed.back());
      doomed.pop_back();
      adopt(last);
    }
  });
  if (!flat) {
    array_.clear();
    object_.clear();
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
  // Stable, so that among equal keys the last one given stays last and is the one kept. The
  // sort falls back to working in place where it cannot get a buffer, and the repeated keys
  // are dropped in place, so that building an object needs no memory of its own.
  std::stable_sort(members.begin(), members.end(),
                   [](const Member& a, const Member& b) { return a.first < b.first; });
  std::size_t kept = 0;
  for (Member& member : members) {
    if (kept > 0 && members[kept - 1].first == member.first) {
      members[kept - 1].second = std::move(member.second);
    } else {
      if (&members[kept] != &member) members[kept] = std::move(member);
      ++kept;
    }
  }
  members.erase(members.begin() + static_cast<std::ptrdiff_t>(kept), members.end());
  JsonValue result(Kind::object);
  result.object_ = std::move(members);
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

}  // namespace json
