// Whether the wrapper's streams are moving, told by the calls that move their bytes, for work
// that should wait until they are still.

#pragma once

#include <cstdint>
#include <optional>

#include "support/unique_fd.h"

namespace toolprime {

/// The read and write calls that all of the wrapper's threads have made so far, as the kernel
/// counts them (/proc/self/io, opened once and read again at each count), less the reads of that
/// file that this object made itself: a count that stays the same while no stream moves.
class StreamCalls {
 public:
  StreamCalls();

  /// nullopt where the system keeps no such count or does not show it.
  std::optional<std::uint64_t> count();

 private:
  support::UniqueFd io_;
  std::uint64_t ownReads_ = 0;
};

/// How long the streams must be still, in looks at their calls a pause apart, and how many looks
/// the wait may take at most.
struct QuietRule {
  int pauseMilliseconds = 0;
  int stillLooks = 0;  // looks in a row that find no call since the one before
  int mostLooks = 0;   // after these the wait ends however busy the streams are
};

/// Waits until `count()` (a StreamCalls count, say) has stayed the same for `rule.stillLooks`
/// looks in a row, or until `rule.mostLooks` looks have passed; `pause(ms)` waits between two
/// looks and returns false when the wait must end at once. Returns false only then; where the
/// calls cannot be counted it returns true without waiting for more.
template <class Pause, class Count>
bool awaitQuietStreams(const QuietRule& rule, Pause pause, Count count) {
  std::optional<std::uint64_t> before = count();
  int still = 0;
  for (int looks = 0; before && still < rule.stillLooks && looks < rule.mostLooks; ++looks) {
    if (!pause(rule.pauseMilliseconds)) return false;
    const std::optional<std::uint64_t> now = count();
    still = now == before ? still + 1 : 0;
    before = now;
  }
  return true;
}

}  // namespace toolprime
