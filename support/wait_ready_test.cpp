#include "support/wait_ready.h"

#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "support/pipe.h"

namespace support {
namespace {

TEST(WaitUntilReadyTest, ATimeLimitEndsTheWaitOnlyWhileNothingIsReady) {
  Result<Pipe> pipe = makePipe();
  ASSERT_TRUE(pipe);
  const int readEnd = pipe->readEnd.get();
  // Nothing to read yet: asking now, and waiting a moment, both find the time over.
  EXPECT_EQ(waitUntilReady(readEnd, POLLIN, 0), ETIMEDOUT);
  EXPECT_EQ(waitUntilReady(readEnd, POLLIN, 5), ETIMEDOUT);
  // An empty pipe has room to write.
  EXPECT_EQ(waitUntilReady(pipe->writeEnd.get(), POLLOUT, 0), 0);
  ASSERT_EQ(::write(pipe->writeEnd.get(), "x", 1), 1);
  EXPECT_EQ(waitUntilReady(readEnd, POLLIN, 0), 0);
  EXPECT_EQ(waitUntilReady(readEnd, POLLIN), 0);
  // A hang-up is ready too: the read that follows finds it.
  char byte = 0;
  ASSERT_EQ(::read(readEnd, &byte, 1), 1);
  pipe->writeEnd.reset();
  EXPECT_EQ(waitUntilReady(readEnd, POLLIN, 0), 0);
}

TEST(WaitUntilReadyTest, SignalsComingFasterThanTheTimeLimitDoNotStretchIt) {
  Result<Pipe> pipe = makePipe();
  ASSERT_TRUE(pipe);
  // A handler without SA_RESTART, so that every signal interrupts the poll.
  struct sigaction interrupting {};
  interrupting.sa_handler = [](int) {};
  struct sigaction previous {};
  ASSERT_EQ(::sigaction(SIGUSR1, &interrupting, &previous), 0);
  std::atomic<bool> waiting{true};
  const pthread_t waiter = ::pthread_self();
  // Signals every 5 ms for at most 2 s: a wait that began its 50 ms again after each one
  // would last until they stop.
  std::thread interrupter([&] {
    for (int i = 0; i < 400 && waiting.load(); ++i) {
      ::pthread_kill(waiter, SIGUSR1);
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  });
  const auto started = std::chrono::steady_clock::now();
  const int outcome = waitUntilReady(pipe->readEnd.get(), POLLIN, 50);
  const auto waited = std::chrono::steady_clock::now() - started;
  waiting = false;
  interrupter.join();
  ::sigaction(SIGUSR1, &previous, nullptr);
  EXPECT_EQ(outcome, ETIMEDOUT);
  EXPECT_LT(waited, std::chrono::milliseconds(1500));
}

}  // namespace
}  // namespace support
