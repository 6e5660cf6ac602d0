#include "support/wait_ready.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>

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

}  // namespace
}  // namespace support
