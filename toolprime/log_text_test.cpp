#include "toolprime/log_text.h"

#include <gtest/gtest.h>

namespace toolprime {
namespace {

using std::chrono::hours;
using std::chrono::minutes;
using std::chrono::nanoseconds;

TEST(DurationText, PrintsEachRangeInItsOwnUnit) {
  struct Case {
    const char* name;
    nanoseconds span;
    const char* text;
  };
  const Case cases[] = {
      {"zero", nanoseconds(0), "0s"},
      {"one nanosecond", nanoseconds(1), "1ns"},
      {"under a microsecond", nanoseconds(850), "850ns"},
      {"last nanosecond before a microsecond", nanoseconds(999), "999ns"},
      {"whole microseconds", nanoseconds(2'000), "2\u00b5s"},
      {"microseconds with a fraction", nanoseconds(1'500), "1.5\u00b5s"},
      {"microseconds keep inner zeros", nanoseconds(1'001), "1.001\u00b5s"},
      {"whole milliseconds", nanoseconds(12'000'000), "12ms"},
      {"milliseconds with a fraction", nanoseconds(12'300'000), "12.3ms"},
      {"milliseconds to the nanosecond", nanoseconds(1'234'567), "1.234567ms"},
      {"just under a second", nanoseconds(999'999'999), "999.999999ms"},
      {"one and a half seconds", nanoseconds(1'500'000'000), "1.5s"},
      {"seconds to the nanosecond", nanoseconds(1'000'000'001), "1.000000001s"},
      {"one minute", minutes(1), "1m0s"},
      {"a minute and a quarter second", nanoseconds(61'250'000'000), "1m1.25s"},
      {"just under an hour", minutes(59) + nanoseconds(59'000'000'000), "59m59s"},
      {"one hour", hours(1), "1h0m0s"},
      {"hours are not turned into days", hours(26) + minutes(3) + nanoseconds(4'000'000'005),
       "26h3m4.000000005s"},
      {"negative", nanoseconds(-1'500), "-1.5\u00b5s"},
      {"most negative", nanoseconds::min(), "-2562047h47m16.854775808s"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(durationText(c.span), c.text);
  }
}

TEST(DurationText, MicroSignIsTheTwoBytesOfU00B5) {
  EXPECT_EQ(durationText(nanoseconds(2'000)), "2\xc2\xb5s");
}

TEST(QuotedText, EscapesWhatWouldBreakTheLine) {
  struct Case {
    const char* name;
    std::string text;
    const char* quoted;
  };
  const Case cases[] = {
      {"plain", "http://host.test/", "\"http://host.test/\""},
      {"empty", "", "\"\""},
      {"quote and backslash", "a\"b\\c", "\"a\\\"b\\\\c\""},
      {"line feed and carriage return", "a\r\nb", "\"a\\x0d\\x0ab\""},
      {"nul and delete", std::string("a\0b\x7f", 4), "\"a\\x00b\\x7f\""},
      {"tab", "a\tb", "\"a\\x09b\""},
      {"utf-8 kept", "caf\xc3\xa9", "\"caf\xc3\xa9\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(quotedText(c.text), c.quoted);
  }
}

}  // namespace
}  // namespace toolprime
