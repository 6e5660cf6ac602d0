#pragma once

#include <chrono>
#include <string>

namespace toolprime {

/// The text in which log lines and error messages show a span of time: "0s", "850ns", "1.5µs"
/// (with the micro sign U+00B5), "12.3ms", "1m1.25s", "26h3m4.000000005s". Trailing zeros of a
/// fraction are dropped, hours are never turned into days, and there is no space anywhere.
std::string durationText(std::chrono::nanoseconds span);

}  // namespace toolprime
