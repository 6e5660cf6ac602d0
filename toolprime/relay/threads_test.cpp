#include "toolprime/relay/threads.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <iterator>
#include <thread>

namespace toolprime {
namespace {

std::ptrdiff_t threadsOfThisProcess() {
  return std::distance(std::filesystem::directory_iterator("/proc/self/task"),
                       std::filesystem::directory_iterator());
}

std::atomic<int> bodyRuns{0};

void countRun(LingeringThread&) {
  bodyRuns.fetch_add(1);
}

TEST(LingeringThreadTest, RunsItsBodyOnceAndEndsOnlyWhenStopped) {
  const std::ptrdiff_t before = threadsOfThisProcess();
  {
    LingeringThread thread;
    ASSERT_TRUE(thread.start(countRun).has_value());
    EXPECT_FALSE(thread.start(countRun).has_value()) << "one thread, one body";
    while (bodyRuns.load() == 0) std::this_thread::yield();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(threadsOfThisProcess(), before + 1) << "the thread waits once its body has run";
    thread.stop();
    EXPECT_EQ(threadsOfThisProcess(), before) << "stop lets it end and joins it";
    thread.stop();  // a second stop finds nothing to do
  }
  EXPECT_EQ(bodyRuns.load(), 1);
  {
    LingeringThread unstopped;
    ASSERT_TRUE(unstopped.start(countRun).has_value());
  }  // going out of scope stops it
  EXPECT_EQ(bodyRuns.load(), 2);
  EXPECT_EQ(threadsOfThisProcess(), before);
}

// What a pausing body saw: a short pause runs its time, a long one ends at the stop.
std::atomic<int> pauseResults{0};  // bit 0: the short pause ran out, bit 1: the long one did
std::atomic<bool> inLongPause{false};

void pauseShortThenLong(LingeringThread& thread) {
  if (thread.pause(1)) pauseResults.fetch_or(1);
  inLongPause.store(true);
  if (thread.pause(600'000)) pauseResults.fetch_or(2);
}

TEST(LingeringThreadTest, StopCutsTheBodysPauseShort) {
  LingeringThread thread;
  ASSERT_TRUE(thread.start(pauseShortThenLong).has_value());
  while (!inLongPause.load()) std::this_thread::yield();
  const auto asked = std::chrono::steady_clock::now();
  thread.stop();
  EXPECT_LT(std::chrono::steady_clock::now() - asked, std::chrono::seconds(60));
  EXPECT_EQ(pauseResults.load(), 1);
}

}  // namespace
}  // namespace toolprime
