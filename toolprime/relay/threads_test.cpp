#include "toolprime/relay/threads.h"

#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <utility>

namespace toolprime {
namespace {

TEST(JoiningThreadTest, JoinWaitsForTheBodyAndAMovedThreadIsJoinedOnce) {
  std::atomic<int> runs{0};
  {
    support::Result<JoiningThread> started = JoiningThread::start([&runs] { runs.fetch_add(1); });
    ASSERT_TRUE(started.has_value());
    std::optional<JoiningThread> moved(std::move(*started));
    moved->join();
    EXPECT_EQ(runs.load(), 1);
    moved->join();  // a second join finds nothing to do
  }                 // neither the moved-from object nor the joined one joins again
  {
    support::Result<JoiningThread> unjoined = JoiningThread::start([&runs] { runs.fetch_add(1); });
    ASSERT_TRUE(unjoined.has_value());
  }  // going out of scope joins it
  EXPECT_EQ(runs.load(), 2);
}

// Outlives the test: the detached thread may still be in notify_one when the test returns.
std::atomic<bool> ran{false};

TEST(DetachedThreadTest, RunsItsBody) {
  ASSERT_TRUE(startDetachedThread([] {
                ran.store(true);
                ran.notify_one();
              }).has_value());
  ran.wait(false);
  EXPECT_TRUE(ran.load());
}

}  // namespace
}  // namespace toolprime
