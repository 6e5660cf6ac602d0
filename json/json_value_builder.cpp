/*
 * Builds a value tree from parser events, with a stack of the containers still open. Each finished
 * value goes to add, which puts it into the innermost container, or into the result when none is
 * open. Keys and texts share one sink, so each must be taken before the next begins.
 */
#include "json/json_value_builder.h"

#include "json/json_number.h"
#include "support/out_of_memory.h"

namespace json {

void JsonValueBuilder::open(bool object) {
  failed_ = !support::gotMemory([&] { open_.emplace_back(); });
  if (!failed_) open_.back().object = object;
}

void JsonValueBuilder::endObject() {
  // The members are sorted and thinned out in place; a failure here only guards the rest.
  JsonValue object;
  failed_ =
      !support::gotMemory([&] { object = JsonValue::object(std::move(open_.back().members)); });
  if (failed_) return;
  // The container must leave the stack before add runs, or the object would land in itself instead
  // of its parent.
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
  // Keeps the first such number; later ones leave it alone.
  if (number.tooLarge && !tooLarge_) {
    failed_ = !support::gotMemory([&] { tooLarge_ = std::string(text); });
    if (failed_) return;
  }
  // The 0 holds the place, so the structure stays whole while the parse goes on.
  add(JsonValue::number(number.tooLarge ? 0 : number.value));
}

void JsonValueBuilder::add(JsonValue value) {
  if (open_.empty()) {
    result_ = std::move(value);
    return;
  }
  Container& container = open_.back();
  failed_ = !support::gotMemory([&] {
    if (container.object) {
      container.members.emplace_back(std::move(container.key), std::move(value));
    } else {
      container.elements.push_back(std::move(value));
    }
  });
}

}  // namespace json
