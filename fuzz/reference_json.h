#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "json/json_value.h"

namespace fuzzing {

/// A JSON value as the reference reader saw it: object members in the order of the text,
/// duplicate keys kept, numbers as their text.
struct RefValue {
  enum class Kind { null, boolean, number, string, array, object };

  RefValue() = default;
  RefValue(const RefValue&) = default;
  RefValue(RefValue&&) noexcept = default;
  RefValue& operator=(const RefValue&) = default;
  RefValue& operator=(RefValue&&) noexcept = default;
  /// Defined where RefValue is complete: clang instantiates the members' destructors with the
  /// implicit one, while std::pair<std::string, RefValue> is still incomplete.
  ~RefValue();

  Kind kind = Kind::null;
  bool boolean = false;
  std::string text;  // a number's text, or a string's decoded bytes
  std::vector<RefValue> elements;
  std::vector<std::pair<std::string, RefValue>> members;
};

/// What reading found.
enum class RefOutcome {
  value,          // a complete value
  endOfInput,     // nothing but whitespace
  unexpectedEnd,  // the text ends inside the value
  syntax,         // a byte that the grammar does not allow where it stands
};

struct RefResult {
  RefOutcome outcome = RefOutcome::endOfInput;
  RefValue value;
};

/// How much of the text a reading takes.
enum class RefMode {
  stream,  // the first value; what follows it is never looked at
  whole,   // exactly one value with nothing but whitespace around it
};

/// A second, deliberately plain JSON reader for the fuzz targets to check the product's reader
/// against: recursive descent straight from the grammar of RFC 8259, nesting of at most
/// `maxDepth` arrays and objects, strings decoded with escapes and surrogate pairs joined, a
/// lone surrogate escape and each byte that does not begin a valid UTF-8 sequence (RFC 3629)
/// replaced by U+FFFD.
RefResult referenceRead(std::string_view text, RefMode mode, int maxDepth = 10000);

/// The reader recurses once per level of nesting, which at the full depth takes more stack than
/// a sanitized build's main thread is given at first. Raises the limit to which the main
/// thread's stack may grow; a target calls it once before reading anything deep.
void allowDeepRecursion();

/// The value in the product's form, numbers converted to the nearest double. `tooLarge` is set
/// when a number does not fit in a double.
json::JsonValue toJsonValue(const RefValue& value, bool& tooLarge);

}  // namespace fuzzing
