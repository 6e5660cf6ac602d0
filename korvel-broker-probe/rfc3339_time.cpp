/*
 * Reads the clock as local time and formats such a time as text. localTimeNow fills a LocalTime,
 * which rfc3339Text turns into date and time, optional fraction and offset, in that order.
 */
#include "korvel-broker-probe/rfc3339_time.h"

#include <time.h>

#include <cstdio>
#include <cstdlib>

namespace korvel_broker_probe {

std::string rfc3339Text(const LocalTime& time) {
  char text[64];
  int length = std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d", time.year,
                             time.month, time.day, time.hour, time.minute, time.second);
  std::string result(text, static_cast<std::size_t>(length));
  // A nonzero value also guarantees a digit at which the trimming stops: 120000000 is padded to
  // .120000000 and ends as .12.
  if (time.nanosecond != 0) {
    length = std::snprintf(text, sizeof text, ".%09ld", time.nanosecond);
    std::string fraction(text, static_cast<std::size_t>(length));
    while (fraction.back() == '0') fraction.pop_back();
    result += fraction;
  }
  if (time.utcOffsetSeconds == 0) {
    result += 'Z';
  } else {
    // The sign is printed separately, so the division works on the magnitude: -34200 seconds is
    // 570 minutes, written -09:30.
    const long minutes = std::labs(time.utcOffsetSeconds) / 60;
    length = std::snprintf(text, sizeof text, "%c%02ld:%02ld",
                           time.utcOffsetSeconds < 0 ? '-' : '+', minutes / 60, minutes % 60);
    result.append(text, static_cast<std::size_t>(length));
  }
  return result;
}

LocalTime localTimeNow() {
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  ::tzset();
  tm local{};
  ::localtime_r(&now.tv_sec, &local);
  LocalTime time;
  // tm counts years from 1900 and months from 0.
  time.year = local.tm_year + 1900;
  time.month = local.tm_mon + 1;
  time.day = local.tm_mday;
  time.hour = local.tm_hour;
  time.minute = local.tm_min;
  time.second = local.tm_sec;
  time.nanosecond = now.tv_nsec;
  time.utcOffsetSeconds = local.tm_gmtoff;
  return time;
}

}  // namespace korvel_broker_probe
