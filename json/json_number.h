#pragma once

#include <string>
#include <string_view>

namespace json {

/// A JSON number's text read as a double.
struct JsonNumber {
  /// The nearest double; zero (with the text's sign) for a number too small to tell from zero.
  double value = 0;
  /// The number is too large in magnitude for a double; `value` is then meaningless.
  bool tooLarge = false;
};

/// Reads a number text that already follows the JSON grammar.
JsonNumber readJsonNumber(std::string_view text);

/// Appends the JSON text of a finite double: the shortest digits that read back as exactly
/// `value`, in plain notation for zero and for magnitudes from 1e-6 up to but not including
/// 1e21 ("100", "0.000001", "-0"), in exponent notation otherwise ("1e-7", "1.5e+21").
void appendJsonNumber(std::string& out, double value);

}  // namespace json
