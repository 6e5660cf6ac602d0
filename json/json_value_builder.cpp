#include "json/json_value_builder.h"

#include "json/json_number.h"

namespace support {

void JsonValueBuilder::open(bool object) {
  open_.emplace_back();
  open_.back().object = object;
}

void JsonValueBuilder::endObject() {
  JsonValue object = JsonValue::object(std::move(open_.back().members));
  open_.pop_back();
  add(std::move(object));
}

void JsonValueBuilder::endArray() {
  JsonValue array = JsonValue::array(std::move(open_.back().elements));
  open_.pop_back();
  add(std::move(array));
}

void JsonValueBuilder::number(std::string_view text) {
  const JsonNumber number = readJsonNumber(text);
  if (number.tooLarge && !tooLarge_) tooLarge_ = std::string(text);
  add(JsonValue::number(number.tooLarge ? 0 : number.value));
}

void JsonValueBuilder::add(JsonValue value) {
  if (open_.empty()) {
    result_ = std::move(value);
    return;
  }
  Container& container = open_.back();
  if (container.object) {
    container.members.emplace_back(std::move(container.key), std::move(value));
  } else {
    container.elements.push_back(std::move(value));
  }
}

}  // namespace support
