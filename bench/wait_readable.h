#pragma once

#include <chrono>

namespace bench {

/// How long a benchmark waits for a program that neither writes nor ends before it gives the
/// run up: a safety net for a broken relay, far beyond any run's time.
inline constexpr std::chrono::seconds kStallLimit{60};

/// Waits until `fd` can be read without blocking (data, its end or an error); false when
/// `limit` passed first.
bool waitReadable(int fd, std::chrono::milliseconds limit);

}  // namespace bench
