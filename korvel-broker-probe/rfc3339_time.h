#pragma once

#include <string>

namespace korvel_broker_probe {

/// A moment of local wall-clock time, split into what its text shows.
struct LocalTime {
  int year = 1970;
  int month = 1;  // 1 to 12
  int day = 1;
  int hour = 0;
  int minute = 0;
  int second = 0;
  long nanosecond = 0;
  long utcOffsetSeconds = 0;  // east of UTC is positive
};

/// The time as an RFC 3339 date-time: "2026-12-15T21:04:05.12345+01:00". The fraction holds the
/// nanoseconds without trailing zeros and is left out, dot and all, when they are zero; a zero
/// offset is written "Z".
std::string rfc3339Text(const LocalTime& time);

/// The real-time clock now, in the local time zone that the system's setting gives the process
/// (TZ, else the local zone file, else UTC).
LocalTime localTimeNow();

}  // namespace korvel_broker_probe
