#include "support/write_without_waiting.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

#include <gtest/gtest.h>

#include "support/pipe.h"
#include "support/unique_fd.h"
#include "tests/harness/process_harness.h"

namespace support {
namespace {

TEST(WriteWithoutWaitingTest, GivesUpOnAFullPipeAndLeavesItsFlagsAlone) {
  Pipe pipe = makePipe().value();
  const int flagsBefore = ::fcntl(pipe.writeEnd.get(), F_GETFL);
  EXPECT_TRUE(writeStandardStreamWithoutWaiting(pipe.writeEnd.get(), "first\n"));
  // Fill what is left of the pipe, then the next text cannot go out without waiting.
  ASSERT_EQ(::fcntl(pipe.readEnd.get(), F_SETPIPE_SZ, 4096), 4096);
  char chunk[4096];
  ASSERT_EQ(::read(pipe.readEnd.get(), chunk, sizeof chunk), 6);
  ASSERT_EQ(::write(pipe.writeEnd.get(), std::string(4096, 'f').data(), 4096), 4096);
  EXPECT_FALSE(writeStandardStreamWithoutWaiting(pipe.writeEnd.get(), "second\n"));
  EXPECT_EQ(::fcntl(pipe.writeEnd.get(), F_GETFL), flagsBefore);
  // Nothing of the text that did not fit went in: the pipe holds the filler only.
  pipe.writeEnd.reset();
  EXPECT_EQ(harness::readUntilEnd(pipe.readEnd.get()), std::string(4096, 'f'));
}

TEST(WriteWithoutWaitingTest, GivesUpOnAFullSocketAndLeavesItBlocking) {
  int ends[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends), 0);
  UniqueFd writer(ends[0]);
  UniqueFd reader(ends[1]);
  EXPECT_TRUE(writeStandardStreamWithoutWaiting(writer.get(), "first\n"));
  const std::string line(1000, 'l');
  bool gaveUp = false;
  for (int i = 0; i < 100000 && !gaveUp; ++i)
    gaveUp = !writeStandardStreamWithoutWaiting(writer.get(), line);
  EXPECT_TRUE(gaveUp) << "the socket never filled";
  EXPECT_EQ(::fcntl(writer.get(), F_GETFL) & O_NONBLOCK, 0);
}

TEST(WriteWithoutWaitingTest, AFileTakesTheTextAndALongTextIsRefused) {
  FILE* file = std::tmpfile();
  ASSERT_NE(file, nullptr);
  EXPECT_TRUE(writeStandardStreamWithoutWaiting(::fileno(file), "line\n"));
  EXPECT_FALSE(writeStandardStreamWithoutWaiting(::fileno(file), std::string(8192, 'x')));
  std::rewind(file);
  char text[16] = {};
  EXPECT_EQ(std::fread(text, 1, sizeof text, file), 5u);
  EXPECT_STREQ(text, "line\n");
  std::fclose(file);
}

}  // namespace
}  // namespace support
