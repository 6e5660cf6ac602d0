#include "support/write_all.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "support/pipe.h"
#include "tests/harness/process_harness.h"

namespace support {
namespace {

TEST(WriteAllTest, ManySpansLargerThanThePipeAllArriveAlsoThroughANonBlockingEnd) {
  for (const bool nonBlocking : {false, true}) {
    SCOPED_TRACE(nonBlocking ? "non-blocking write end" : "blocking write end");
    Pipe pipe = makePipe().value();
    // A full non-blocking pipe answers EAGAIN: the writer must wait for room, not give up.
    if (nonBlocking) {
      ASSERT_EQ(::fcntl(pipe.writeEnd.get(), F_SETFL, O_NONBLOCK), 0);
    }
    // More spans than one writev takes, and more bytes than the pipe holds.
    std::vector<std::string> pieces;
    for (int i = 0; i < 3000; ++i) pieces.push_back(std::string(100 + i % 7, char('a' + i % 26)));
    std::vector<iovec> spans;
    std::string expected;
    for (std::string& piece : pieces) {
      spans.push_back({piece.data(), piece.size()});
      expected += piece;
    }
    std::string received;
    std::thread reader([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));  // let the pipe fill up
      received = harness::readUntilEnd(pipe.readEnd.get());
    });
    EXPECT_TRUE(writeAll(pipe.writeEnd.get(), spans));
    pipe.writeEnd.reset();
    reader.join();
    EXPECT_EQ(received, expected);
  }
}

TEST(WriteAllTest, PeerGoneIsAFailureOnAnOrdinaryPipe) {
  signal(SIGPIPE, SIG_IGN);
  Pipe pipe = makePipe().value();
  pipe.readEnd.reset();
  Result<> written = writeAll(pipe.writeEnd.get(), "x");
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error().message(), "write: broken pipe");
  signal(SIGPIPE, SIG_DFL);
}

TEST(WriteAllTest, BrokenStandardStreamEndsTheProcessAsSigpipe) {
  Pipe pipe = makePipe().value();
  pipe.readEnd.reset();
  const pid_t child = fork();
  if (child == 0) {
    signal(SIGPIPE, SIG_IGN);  // even when the program ignores SIGPIPE for its own pipes
    sigset_t all;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, nullptr);
    dup2(pipe.writeEnd.get(), 1);
    (void)writeStandardStream(1, "lost");
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(WTERMSIG(status), SIGPIPE);
}

}  // namespace
}  // namespace support
