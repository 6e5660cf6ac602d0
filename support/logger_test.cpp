/*
 * Checks the time stamp under fixed time zones, then sends messages through a real pipe with both
 * logging calls and compares the bytes read back.
 */
#include "support/logger.h"

#include <regex>
#include <string>

#include <gtest/gtest.h>

#include "support/pipe.h"

namespace support {
namespace {

// Reads once, so call it only after a line was logged: with the write end still open, an empty
// pipe would block.
std::string readAvailable(int fd) {
  char buffer[4096];
  const ssize_t got = ::read(fd, buffer, sizeof buffer);
  return got > 0 ? std::string(buffer, static_cast<size_t>(got)) : std::string();
}

TEST(LoggerTest, PrefixesLocalDateAndTime) {
  setenv("TZ", "UTC", 1);
  tzset();
  EXPECT_EQ(logTimestamp(0), "1970/01/01 00:00:00 ");
  // POSIX offsets count westward, so 22:13:20 UTC becomes 17:13:20; localtime_r need not notice a
  // changed TZ without tzset.
  setenv("TZ", "EST+5", 1);
  tzset();
  EXPECT_EQ(logTimestamp(1'700'000'000), "2023/11/14 17:13:20 ");
  unsetenv("TZ");
  tzset();
}

TEST(LoggerTest, AddsALineFeedOnlyWhenMissingWithOrWithoutWaiting) {
  for (const bool waits : {true, false}) {
    SCOPED_TRACE(waits ? "log" : "logWithoutWaiting");
    Pipe pipe = makePipe().value();
    Logger logger(pipe.writeEnd.get());
    const auto log = [&](std::string_view message) {
      if (waits) {
        logger.log(message);
      } else {
        EXPECT_TRUE(logger.logWithoutWaiting(message));
      }
    };
    const std::regex stamp(R"(^\d{4}/\d\d/\d\d \d\d:\d\d:\d\d )");
    log("[toolprime] one");
    std::string first = readAvailable(pipe.readEnd.get());
    EXPECT_TRUE(std::regex_search(first, stamp)) << first;
    EXPECT_TRUE(first.ends_with(" [toolprime] one\n"));
    // Already ends with a line feed, so a second one would break the match below.
    log("body\nwith lines\n");
    std::string second = readAvailable(pipe.readEnd.get());
    EXPECT_TRUE(second.ends_with(" body\nwith lines\n")) << second;
  }
}

}  // namespace
}  // namespace support
