/*
 * Keeps an object's members in a vector sorted by key, each key once. object() establishes that
 * order from members in any order, set() preserves it, and find() depends on it for its binary
 * search.
 */
#include "support/json_value.h"

#include <algorithm>

namespace support {
namespace {

bool keyBefore(const JsonValue::Member& member, std::string_view key) {
  return std::string_view(member.first) < key;
}

}  // namespace

JsonValue JsonValue::object(std::vector<Member> members) {
  // Stable, so that among equal keys the last one given stays last and is the one kept.
  std::stable_sort(members.begin(), members.end(),
                   [](const Member& a, const Member& b) { return a.first < b.first; });
  Object unique;
  unique.reserve(members.size());
  for (Member& member : members) {
    // Sorting has made equal keys neighbours, so comparing with the last kept member is enough:
    // a:1, b:2, a:3 sorts to a:1, a:3, b:2 and leaves a:3, b:2.
    if (!unique.empty() && unique.back().first == member.first) {
      unique.back().second = std::move(member.second);
    } else {
      unique.push_back(std::move(member));
    }
  }
  return JsonValue(Data(std::in_place_index<5>, std::move(unique)));
}

const JsonValue* JsonValue::find(std::string_view key) const {
  const Object& members = asObject();
  const auto found = std::lower_bound(members.begin(), members.end(), key, keyBefore);
  // The search yields the first key not less than the wanted one, which may be a greater key.
  if (found == members.end() || found->first != key) return nullptr;
  return &found->second;
}

void JsonValue::set(std::string key, JsonValue value) {
  Object& members = std::get<5>(data_);
  const auto found = std::lower_bound(members.begin(), members.end(), key, keyBefore);
  if (found != members.end() && found->first == key) {
    found->second = std::move(value);
  } else {
    // Inserting at the search position keeps the order; it may also invalidate pointers that
    // find() returned earlier.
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
