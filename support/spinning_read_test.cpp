/*
 * Checks readWithoutSleeping against real pipes, a bad descriptor and a /proc file. Each test sets
 * up a descriptor, reads it once within a time span and compares the outcome, the byte count or
 * the error. The table of cases also compares the descriptor's flags before and after the read.
 */
#include "support/spinning_read.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "support/pipe.h"
#include "support/unique_fd.h"
#include "support/write_all.h"

namespace support {
namespace {

using namespace std::chrono_literals;
using Found = SpinningRead::Found;

TEST(SpinningReadTest, SaysWhatTheStreamHadWithoutSleepingOrChangingItsFlags) {
  struct Case {
    const char* name;
    std::string waiting;  // written into the pipe first
    bool writerCloses;
    bool nonBlocking;
    Found found;
    std::size_t bytes;
  };
  const Case cases[] = {
      {"bytes waiting", "line\n", false, false, Found::bytes, 5},
      {"more than the room", std::string(100, 'x'), false, false, Found::bytes, 64},
      {"empty, the writer still there", "", false, false, Found::nothing, 0},
      {"empty and non-blocking", "", false, true, Found::nothing, 0},
      {"the end of the stream", "", true, false, Found::bytes, 0},
      {"the last bytes before the end", "ab", true, false, Found::bytes, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Pipe pipe = makePipe().value();
    if (c.nonBlocking) {
      ASSERT_EQ(::fcntl(pipe.readEnd.get(), F_SETFL, O_NONBLOCK), 0);
    }
    // Taken after O_NONBLOCK is set, so the comparison at the end covers that flag too.
    const int flags = ::fcntl(pipe.readEnd.get(), F_GETFL);
    // For an empty text writeAll drops the empty span and makes no write, so the pipe stays empty.
    ASSERT_TRUE(writeAll(pipe.writeEnd.get(), c.waiting));
    if (c.writerCloses) pipe.writeEnd.reset();
    // Of the 100 bytes in the second case the read takes 64, and substr below compares just those.
    char into[64];
    const SpinningRead got = readWithoutSleeping(pipe.readEnd.get(), into, 1ms);
    EXPECT_EQ(got.found, c.found);
    EXPECT_EQ(got.bytes, c.bytes);
    EXPECT_EQ(std::string(into, got.bytes), c.waiting.substr(0, got.bytes));
    EXPECT_EQ(::fcntl(pipe.readEnd.get(), F_GETFL), flags);
  }
}

TEST(SpinningReadTest, TakesBytesThatComeWhileItAsks) {
  Pipe pipe = makePipe().value();
  std::thread writer([&] {
    std::this_thread::sleep_for(10ms);
    (void)writeAll(pipe.writeEnd.get(), "late\n");
  });
  char into[16];
  // The span is far longer than the writer's pause: the bytes come while it asks.
  const SpinningRead got = readWithoutSleeping(pipe.readEnd.get(), into, 10s);
  // Joined before the assertion, which leaves the test on failure: destroying a joinable thread
  // would call std::terminate.
  writer.join();
  ASSERT_EQ(got.found, Found::bytes);
  EXPECT_EQ(std::string(into, got.bytes), "late\n");
}

TEST(SpinningReadTest, FailuresAndDescriptorsWithoutTheWaySaySo) {
  char into[16];
  // EBADF is neither EAGAIN nor EINTR, so the first try returns it without asking the clock.
  const SpinningRead bad = readWithoutSleeping(-1, into, 1ms);
  EXPECT_EQ(bad.found, Found::failed);
  EXPECT_EQ(bad.error, EBADF);
  // The kernel's generated files cannot be read without possibly sleeping.
  const UniqueFd status(::open("/proc/self/status", O_RDONLY | O_CLOEXEC));
  ASSERT_TRUE(status.valid());
  EXPECT_EQ(readWithoutSleeping(status.get(), into, 1ms).found, Found::noWay);
}

}  // namespace
}  // namespace support
