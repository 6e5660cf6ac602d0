#include "support/nonblocking_end.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/pipe.h"
#include "tests/harness/process_harness.h"

namespace support {
namespace {

/// Writes 600 KB through `output` until the destination is full, then reads its other end and
/// writes on with what is owed: every byte arrives once and in order, and no write waited (the
/// test would hang otherwise).
void fillThenFinish(const NonBlockingEnd& output, int readEnd) {
  std::vector<std::string> pieces;
  for (int i = 0; i < 600; ++i) pieces.push_back(std::string(1000 + i % 7, char('a' + i % 26)));
  std::vector<iovec> spans;
  std::string expected;
  for (std::string& piece : pieces) {
    spans.push_back({piece.data(), piece.size()});
    expected += piece;
  }
  Result<std::span<iovec>> owed = output.writeSome(spans);
  ASSERT_TRUE(owed);
  ASSERT_FALSE(owed->empty()) << "600 KB fit the destination at once";
  std::string received;
  while (received.size() < expected.size()) {
    char chunk[65536];
    const ssize_t got = ::read(readEnd, chunk, sizeof chunk);
    ASSERT_GT(got, 0);
    received.append(chunk, static_cast<size_t>(got));
    owed = output.writeSome(*owed);
    ASSERT_TRUE(owed);
  }
  EXPECT_TRUE(owed->empty());
  EXPECT_EQ(received, expected);
}

TEST(NonBlockingEndTest, AFullPipeOrSocketTakesWhatFitsAndTheFlagsStayAlone) {
  {
    SCOPED_TRACE("pipe");
    Pipe pipe = makePipe().value();
    const int flagsBefore = ::fcntl(pipe.writeEnd.get(), F_GETFL);
    Result<NonBlockingEnd> output = NonBlockingEnd::forWriting(pipe.writeEnd.get(), false);
    ASSERT_TRUE(output) << output.error().message();
    EXPECT_NE(output->fd(), pipe.writeEnd.get());  // an open of its own
    fillThenFinish(*output, pipe.readEnd.get());
    EXPECT_EQ(::fcntl(pipe.writeEnd.get(), F_GETFL), flagsBefore);
  }
  {
    SCOPED_TRACE("socket");
    int ends[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends), 0);
    Result<NonBlockingEnd> output = NonBlockingEnd::forWriting(ends[0], false);
    ASSERT_TRUE(output) << output.error().message();
    EXPECT_EQ(output->fd(), ends[0]);
    fillThenFinish(*output, ends[1]);
    EXPECT_EQ(::fcntl(ends[0], F_GETFL) & O_NONBLOCK, 0);
    ::close(ends[0]);
    ::close(ends[1]);
  }
}

TEST(NonBlockingEndTest, AWriteTakesAtMostTheBytesAskedForAndLeavesTheSpansWhole) {
  Pipe pipe = makePipe().value();
  Result<NonBlockingEnd> output = NonBlockingEnd::forWriting(pipe.writeEnd.get(), false);
  ASSERT_TRUE(output) << output.error().message();
  std::string first = "abc";
  std::string second = "defgh";
  std::vector<iovec> spans = {{first.data(), first.size()}, {second.data(), second.size()}};
  Result<std::span<iovec>> owed = output->writeSome(spans, 4);
  ASSERT_TRUE(owed);
  // The second span was cut short for the write only: what is owed is the rest of it.
  ASSERT_EQ(owed->size(), 1u);
  EXPECT_EQ(std::string(static_cast<const char*>(owed->front().iov_base), owed->front().iov_len),
            "efgh");
  owed = output->writeSome(*owed, 100);
  ASSERT_TRUE(owed);
  EXPECT_TRUE(owed->empty());
  pipe.writeEnd.reset();
  output = std::unexpected(support::Error("closed"));  // its own open of the pipe goes too
  EXPECT_EQ(harness::readUntilEnd(pipe.readEnd.get()), "abcdefgh");
}

TEST(NonBlockingEndTest, AFileHasNoWayAndAPipeNobodyReadsFailsToTakeWrites) {
  FILE* file = std::tmpfile();
  ASSERT_NE(file, nullptr);
  EXPECT_FALSE(NonBlockingEnd::forWriting(::fileno(file), false));
  std::fclose(file);
  signal(SIGPIPE, SIG_IGN);
  Pipe pipe = makePipe().value();
  pipe.readEnd.reset();
  Result<NonBlockingEnd> output = NonBlockingEnd::forWriting(pipe.writeEnd.get(), false);
  if (output) {  // the system may also refuse the open itself
    std::string text = "lost\n";
    iovec span{text.data(), text.size()};
    Result<std::span<iovec>> owed = output->writeSome(std::span(&span, 1));
    ASSERT_FALSE(owed);
    EXPECT_EQ(owed.error().message(), "write: broken pipe");
  }
  signal(SIGPIPE, SIG_DFL);
}

TEST(NonBlockingEndTest, WritingWithoutWaitingGivesUpOnAFullPipeAndLeavesItsFlagsAlone) {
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

}  // namespace
}  // namespace support
