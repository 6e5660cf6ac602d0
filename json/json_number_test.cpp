/*
 * Checks the conversion between doubles and JSON number text in both directions, each through a
 * table of cases. The writing test compares exact text; the reading test compares the too-large
 * flag and, where a double can hold the number, its value and sign.
 */
#include "json/json_number.h"

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace json {
namespace {

// Starts from an empty string because appendJsonNumber adds to what `out` already holds.
std::string written(double value) {
  std::string out;
  appendJsonNumber(out, value);
  return out;
}

TEST(JsonNumberTest, WritesShortestDigitsInPlainOrExponentForm) {
  struct Case {
    double value;
    const char* text;
  };
  // Plain notation covers magnitudes from 1e-6 up to, but not including, 1e21. Twenty-one nines
  // have no double of their own and round to 1e21, so they come out as "1e+21"; likewise
  // 9007199254740993 is 2^53 + 1 and rounds to the even neighbour ending in 2.
  const std::vector<Case> cases = {
      {0.0, "0"},
      {-0.0, "-0"},
      {1.0, "1"},
      {2.50, "2.5"},
      {1e2, "100"},
      {-42, "-42"},
      {123456789, "123456789"},
      {0.1, "0.1"},
      {0.000001, "0.000001"},
      {0.0000001, "1e-7"},
      {1.5e-7, "1.5e-7"},
      {-1.5e-7, "-1.5e-7"},
      {1e20, "100000000000000000000"},
      {1e21, "1e+21"},
      {1.5e300, "1.5e+300"},
      {123.456, "123.456"},
      {1.0 / 3, "0.3333333333333333"},
      {9007199254740993.0, "9007199254740992"},
      {std::numeric_limits<double>::max(), "1.7976931348623157e+308"},
      {std::numeric_limits<double>::denorm_min(), "5e-324"},
      {999999999999999999999.0, "1e+21"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(written(c.value), c.text);
  }
}

TEST(JsonNumberTest, ReadsTheNearestDouble) {
  struct Case {
    const char* text;
    double value;
    bool tooLarge;
  };
  // A fraction longer than the exponent is large must not make a huge number look tiny.
  const std::string longFraction = "1." + std::string(400, '0') + "1e309";
  // About 1e310: the integer digits, not the exponent alone, make it too large.
  const std::string longIntegerSmallExponent = "1" + std::string(610, '0') + "e-300";
  // The table keeps bare pointers into the two strings above, so they must outlive it. For
  // "1e-400" the decimal exponent is 0 - 400, not positive, hence zero rather than too large.
  const std::vector<Case> cases = {
      {"0", 0, false},
      {"-0", -0.0, false},
      {"1.5", 1.5, false},
      {"1E2", 100, false},
      {"0.1", 0.1, false},
      {"12345678901234567890", 12345678901234567890.0, false},
      {"1.7976931348623157e308", std::numeric_limits<double>::max(), false},
      {"5e-324", std::numeric_limits<double>::denorm_min(), false},
      {"1e-400", 0, false},
      {"-1e-400", -0.0, false},
      {"0.00000000000000000000000000001e-300", 0, false},
      {"1e400", 0, true},
      {"-1e400", 0, true},
      {"1.8e308", 0, true},
      {"180000000000000000000000000000e300", 0, true},
      {"1e99999999999999999999", 0, true},
      {longFraction.c_str(), 0, true},
      {longIntegerSmallExponent.c_str(), 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const JsonNumber number = readJsonNumber(c.text);
    EXPECT_EQ(number.tooLarge, c.tooLarge);
    // A too-large result leaves `value` meaningless, so the 0 in those rows is not compared.
    if (!c.tooLarge) {
      EXPECT_EQ(number.value, c.value);
      // -0.0 == 0.0 holds, so only the sign bit shows that "-1e-400" kept its minus.
      EXPECT_EQ(std::signbit(number.value), std::signbit(c.value));
    }
  }
}

}  // namespace
}  // namespace json
