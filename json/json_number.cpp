#include "json/json_number.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <system_error>

namespace json {
namespace {

bool isDigitAt(std::string_view text, std::size_t i) {
  return i < text.size() && text[i] >= '0' && text[i] <= '9';
}

/// The decimal exponent of the first digit of a number text that is not zero (0 when all are);
/// `i` moves from the first digit past the integer and fraction digits.
long leadingDigitExponent(std::string_view text, std::size_t& i) {
  long magnitude = 0;
  bool found = false;
  long integerDigits = 0;
  for (; isDigitAt(text, i); ++i, ++integerDigits) {
    if (!found && text[i] != '0') {
      found = true;
      magnitude = -integerDigits;  // corrected by the count of integer digits below
    }
  }
  if (found) magnitude += integerDigits - 1;
  if (i < text.size() && text[i] == '.') {
    ++i;
    for (long place = 1; isDigitAt(text, i); ++i, ++place) {
      if (!found && text[i] != '0') {
        found = true;
        magnitude = -place;
      }
    }
  }
  return magnitude;
}

/// The exponent part of a number text from `i` on ("e-12" is -12, none is 0), its magnitude
/// held at about a billion.
long exponentPart(std::string_view text, std::size_t i) {
  if (i >= text.size() || (text[i] != 'e' && text[i] != 'E')) return 0;
  ++i;
  const bool negative = i < text.size() && text[i] == '-';
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) ++i;
  long exponent = 0;
  for (; i < text.size(); ++i) {
    if (exponent < 1'000'000'000) exponent = exponent * 10 + (text[i] - '0');
  }
  return negative ? -exponent : exponent;
}

/// For a number text that no double can hold: whether its magnitude is beyond the largest
/// double rather than below the smallest. Such a number is either at least about 1.8e308 or
/// below about 2.5e-324, so the sign of its decimal exponent tells the two apart.
bool isHugeRatherThanTiny(std::string_view text) {
  std::size_t i = text.starts_with('-') ? 1 : 0;
  const long magnitude = leadingDigitExponent(text, i);
  return magnitude + exponentPart(text, i) > 0;
}

}  // namespace

JsonNumber readJsonNumber(std::string_view text) {
  JsonNumber number;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number.value);
  (void)end;
  if (error == std::errc::result_out_of_range) {
    if (isHugeRatherThanTiny(text)) {
      number.tooLarge = true;
    } else {
      number.value = text.starts_with('-') ? -0.0 : 0.0;
    }
  }
  return number;
}

void appendJsonNumber(std::string& out, double value) {
  // Scientific form with the shortest digits that read back exactly: "-1.2345e+06".
  char buffer[64];
  const auto result =
      std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
  const std::string_view scientific(buffer, static_cast<std::size_t>(result.ptr - buffer));
  const std::size_t mark = scientific.find('e');
  std::string_view mantissa = scientific.substr(0, mark);
  const bool negative = mantissa.starts_with('-');
  if (negative) mantissa.remove_prefix(1);
  std::string digits;
  for (char c : mantissa) {
    if (c != '.') digits += c;
  }
  int exponent = 0;
  const std::string_view exponentText = scientific.substr(mark + 1);
  std::from_chars(exponentText.data() + (exponentText.starts_with('+') ? 1 : 0),
                  exponentText.data() + exponentText.size(), exponent);

  if (negative) out += '-';
  const double magnitude = std::fabs(value);
  if (magnitude == 0 || (magnitude >= 1e-6 && magnitude < 1e21)) {
    const int count = static_cast<int>(digits.size());
    if (exponent < 0) {
      out += "0.";
      out.append(static_cast<std::size_t>(-exponent - 1), '0');
      out += digits;
    } else if (exponent >= count - 1) {
      out += digits;
      out.append(static_cast<std::size_t>(exponent - (count - 1)), '0');
    } else {
      out.append(digits, 0, static_cast<std::size_t>(exponent) + 1);
      out += '.';
      out.append(digits, static_cast<std::size_t>(exponent) + 1);
    }
    return;
  }
  out += digits[0];
  if (digits.size() > 1) {
    out += '.';
    out.append(digits, 1);
  }
  out += exponent < 0 ? "e-" : "e+";
  out += std::to_string(exponent < 0 ? -exponent : exponent);
}

}  // namespace json
