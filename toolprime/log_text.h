// How log lines and failure messages show what they name: a text in quotes, and a span of time.
#pragma once

#include <chrono>
#include <string>
#include <string_view>

namespace toolprime {

/// The text in double quotes, as failure descriptions show a method or URL: a quote or a
/// backslash gets a backslash in front, and a control byte (0 to 31, 127) is written as \xNN,
/// so that what reaches a log line is always one line of printable text. Other bytes, those of
/// UTF-8 sequences included, stay as they are.
std::string quotedText(std::string_view text);

/// The text in which log lines and error messages show a span of time: "0s", "850ns", "1.5µs"
/// (with the micro sign U+00B5), "12.3ms", "1m1.25s", "26h3m4.000000005s". Trailing zeros of a
/// fraction are dropped, hours are never turned into days, and there is no space anywhere.
std::string durationText(std::chrono::nanoseconds span);

}  // namespace toolprime
