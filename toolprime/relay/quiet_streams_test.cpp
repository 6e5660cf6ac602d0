/*
 * Checks the call counter against real pipe traffic, and the waiting loop against scripted counts
 * without any real delay. The loop takes its pause and count as callables, so Script stands in for
 * both and records how often the loop paused. A table of cases then compares the loop's result and
 * pauses with what each script should give.
 */
#include "toolprime/relay/quiet_streams.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include <cstddef>
#include <optional>
#include <vector>

#include "support/pipe.h"

namespace toolprime {
namespace {

TEST(StreamCallsTest, CountsEveryReadAndWriteButItsOwn) {
  StreamCalls calls;
  const std::optional<std::uint64_t> before = calls.count();
  ASSERT_TRUE(before) << "this system shows no call counts in /proc/self/io";
  support::Result<support::Pipe> pipe = support::makePipe();
  ASSERT_TRUE(pipe);
  constexpr int kRoundTrips = 5;
  char byte = 'x';
  for (int i = 0; i < kRoundTrips; ++i) {
    ASSERT_EQ(::write(pipe->writeEnd.get(), &byte, 1), 1);
    ASSERT_EQ(::read(pipe->readEnd.get(), &byte, 1), 1);
  }
  const std::optional<std::uint64_t> after = calls.count();
  ASSERT_TRUE(after);
  // Five writes and five reads make 10; the read made by the first count shows up in the second
  // but is subtracted there.
  EXPECT_EQ(*after - *before, 2u * kRoundTrips);
  EXPECT_EQ(calls.count(), after) << "looking is no call of the streams";
  EXPECT_EQ(calls.count(), after);
}

/// A count that follows a script, one entry per look, and a pause that counts itself and says
/// stop at the pause numbered `stopAt` (from 1; 0 never).
struct Script {
  std::vector<std::optional<std::uint64_t>> counts;
  int stopAt = 0;
  std::size_t looks = 0;
  int pauses = 0;

  std::optional<std::uint64_t> count() {
    const std::size_t at = looks++;
    // Past its end the script repeats its last entry, so {7} is a still stream; counts must not be
    // empty.
    return at < counts.size() ? counts[at] : counts.back();
  }
  bool pause(int milliseconds) {
    EXPECT_EQ(milliseconds, 2);
    // Counted before comparing, so stopAt 0 never matches.
    return ++pauses != stopAt;
  }
};

TEST(AwaitQuietStreamsTest, EndsAfterStillLooksInARowOrTheMostLooksOrAtAStop) {
  constexpr QuietRule rule{2, 3, 8};
  const std::optional<std::uint64_t> none;
  const struct {
    const char* what;
    std::vector<std::optional<std::uint64_t>> counts;
    int stopAt;
    bool result;
    // The first count needs no pause: 1, 1, 1, 2, 2, 2, 2 gives two still looks, a reset at the
    // third pause, then three more, so 6.
    int pauses;
  } cases[] = {
      {"still from the start", {7}, 0, true, 3},
      {"moving, then still", {1, 2, 3, 3, 3, 3}, 0, true, 5},
      {"a move between still looks starts them over", {1, 1, 1, 2, 2, 2, 2}, 0, true, 6},
      {"moving throughout: the most looks", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, 0, true, 8},
      {"no count at all: no wait", {none}, 0, true, 0},
      {"the count lost on the way: the wait ends", {1, 2, none}, 0, true, 2},
      {"stopped during the wait", {1, 2, 3, 4}, 2, false, 2},
      {"stopped at the last pause it would have made", {5}, 3, false, 3},
  };
  for (const auto& c : cases) {
    Script script{c.counts, c.stopAt};
    // Captured by reference, since the pauses are checked afterwards.
    const bool result = awaitQuietStreams(
        rule, [&script](int ms) { return script.pause(ms); }, [&script] { return script.count(); });
    EXPECT_EQ(result, c.result) << c.what;
    EXPECT_EQ(script.pauses, c.pauses) << c.what;
  }
}

}  // namespace
}  // namespace toolprime
