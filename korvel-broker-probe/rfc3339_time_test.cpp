/*
 * Checks rfc3339Text against fixed times, so neither the clock nor the machine's time zone
 * matters.
 */
#include "korvel-broker-probe/rfc3339_time.h"

#include <vector>

#include <gtest/gtest.h>

namespace korvel_broker_probe {
namespace {

TEST(Rfc3339TimeTest, WritesDateTimeFractionAndOffset) {
  struct Case {
    const char* name;
    LocalTime time;
    const char* text;
  };
  // The values follow LocalTime's field order, ending with nanoseconds and the offset in seconds.
  // Year 999 shows the padding to four digits, one nanosecond the leading zeros of the fraction,
  // and -09:30 that minutes survive in a negative offset.
  const std::vector<Case> cases = {
      {"zero nanoseconds leave no dot", {2026, 12, 15, 21, 4, 5, 0, 0}, "2026-12-15T21:04:05Z"},
      {"trailing zeros trimmed", {2026, 1, 2, 3, 4, 5, 120000000, 0}, "2026-01-02T03:04:05.12Z"},
      {"all nine digits", {2026, 1, 2, 3, 4, 5, 123456789, 0}, "2026-01-02T03:04:05.123456789Z"},
      {"one nanosecond", {2026, 1, 2, 3, 4, 5, 1, 0}, "2026-01-02T03:04:05.000000001Z"},
      {"east of UTC", {999, 6, 30, 23, 59, 59, 0, 5 * 3600 + 30 * 60}, "0999-06-30T23:59:59+05:30"},
      {"west of UTC", {2026, 3, 1, 0, 0, 0, 500000000, -3 * 3600}, "2026-03-01T00:00:00.5-03:00"},
      {"far offsets", {2026, 3, 1, 0, 0, 0, 0, -(9 * 3600 + 30 * 60)}, "2026-03-01T00:00:00-09:30"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(rfc3339Text(c.time), c.text);
  }
}

}  // namespace
}  // namespace korvel_broker_probe
