#include "support/write_all.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "support/pipe.h"
#include "tests/harness/process_harness.h"

namespace support {
namespace {

enum class Kind { pipe, socketPair };

const char* nameOf(Kind kind) {
  return kind == Kind::pipe ? "pipe" : "socket pair";
}

/// Two connected ends: what goes in at writeEnd comes out at readEnd.
struct Ends {
  UniqueFd readEnd;
  UniqueFd writeEnd;
};

Ends makeEnds(Kind kind) {
  if (kind == Kind::pipe) {
    Pipe pipe = makePipe().value();
    return {std::move(pipe.readEnd), std::move(pipe.writeEnd)};
  }
  int ends[2] = {-1, -1};
  EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends), 0);
  return {UniqueFd(ends[0]), UniqueFd(ends[1])};
}

/// Waits, up to a generous bound, until thread `tid` of this process sleeps: a writer that
/// has filled its destination and waits in its write or for room.
void waitUntilSleeping(pid_t tid) {
  const std::string stat = "/proc/self/task/" + std::to_string(tid) + "/stat";
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (std::chrono::steady_clock::now() < deadline) {
    const std::string text = harness::readFile(stat);
    const std::size_t end = text.rfind(')');  // the state follows the command name
    if (end != std::string::npos && end + 2 < text.size() && text[end + 2] == 'S') return;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ADD_FAILURE() << "the writer never waited";
}

/// How `body` ended in a child process of its own with SIGPIPE at its default action (or
/// ignored): killed by a signal, or exited with the text that it returned.
struct ChildEnd {
  int signal = 0;
  std::string text;
};

ChildEnd inChild(bool ignoreSigpipe, const std::function<std::string()>& body) {
  Pipe report = makePipe().value();
  const pid_t child = ::fork();
  if (child == 0) {
    ::signal(SIGPIPE, ignoreSigpipe ? SIG_IGN : SIG_DFL);
    const std::string text = body();
    (void)!::write(report.writeEnd.get(), text.data(), text.size());
    ::_exit(0);
  }
  report.writeEnd.reset();
  ChildEnd end;
  end.text = harness::readUntilEnd(report.readEnd.get());
  int status = 0;
  EXPECT_EQ(::waitpid(child, &status, 0), child);
  if (WIFSIGNALED(status)) end.signal = WTERMSIG(status);
  return end;
}

TEST(WriteAllTest, ManySpansLargerThanTheDestinationAllArriveAlsoThroughANonBlockingEnd) {
  struct Case {
    Kind kind;
    WriteOptions options;
  };
  const Case cases[] = {
      {Kind::pipe, {}},
      {Kind::socketPair, {}},
      {Kind::socketPair, {.socketWithoutSigpipe = true}},
  };
  // More spans than one writev takes, and more bytes than a pipe or a socket holds.
  std::vector<std::string> pieces;
  std::string expected;
  for (int i = 0; i < 3000; ++i) {
    pieces.push_back(std::string(static_cast<std::size_t>(100 + i % 7), char('a' + i % 26)));
    expected += pieces.back();
  }
  for (const Case& c : cases) {
    for (const bool nonBlocking : {false, true}) {
      SCOPED_TRACE(std::string(nameOf(c.kind)) +
                   (c.options.socketWithoutSigpipe ? ", without SIGPIPE" : "") +
                   (nonBlocking ? ", non-blocking" : ", blocking"));
      Ends ends = makeEnds(c.kind);
      // A full non-blocking end answers EAGAIN: the writer must wait for room, not give up.
      if (nonBlocking) {
        ASSERT_EQ(::fcntl(ends.writeEnd.get(), F_SETFL, O_NONBLOCK), 0);
      }
      std::vector<iovec> spans;
      for (std::string& piece : pieces) spans.push_back({piece.data(), piece.size()});
      std::string received;
      const pid_t writer = ::gettid();
      std::thread reader([&] {
        waitUntilSleeping(writer);  // only once the destination is full
        received = harness::readUntilEnd(ends.readEnd.get());
      });
      EXPECT_TRUE(writeAll(ends.writeEnd.get(), spans, c.options));
      ends.writeEnd.reset();
      reader.join();
      EXPECT_EQ(received.size(), expected.size());
      EXPECT_TRUE(received == expected) << "the bytes arrived out of order";
    }
  }
}

TEST(WriteAllTest, PeerGoneIsAFailureAndWithoutSigpipeNeverTheSignal) {
  struct Case {
    const char* name;
    Kind kind;
    WriteOptions options;
    bool ignoreSigpipe;
    int signal;  // what ends the writer, or 0
    std::string message;
  };
  const Case cases[] = {
      {"pipe, SIGPIPE ignored", Kind::pipe, {}, true, 0, "write: broken pipe"},
      {"socket, SIGPIPE ignored", Kind::socketPair, {}, true, 0, "write: broken pipe"},
      // What the option is for: a plain write to a socket raises the signal.
      {"socket, SIGPIPE default", Kind::socketPair, {}, false, SIGPIPE, ""},
      {"socket without SIGPIPE",
       Kind::socketPair,
       {.socketWithoutSigpipe = true},
       false,
       0,
       "write: broken pipe"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Ends ends = makeEnds(c.kind);
    ends.readEnd.reset();
    const ChildEnd end = inChild(c.ignoreSigpipe, [&] {
      Result<> written = writeAll(ends.writeEnd.get(), "x", c.options);
      return written ? std::string("written") : written.error().message();
    });
    EXPECT_EQ(end.signal, c.signal);
    EXPECT_EQ(end.text, c.message);
  }
}

TEST(WriteAllTest, APipeIsNotWrittenAsASocket) {
  Ends ends = makeEnds(Kind::pipe);
  Result<> written = writeAll(ends.writeEnd.get(), "x", {.socketWithoutSigpipe = true});
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error().message(), "write: socket operation on non-socket");
  ends.writeEnd.reset();
  EXPECT_EQ(harness::readUntilEnd(ends.readEnd.get()), "");
}

TEST(WriteAllTest, BrokenStandardStreamEndsTheProcessAsSigpipe) {
  for (const Kind kind : {Kind::pipe, Kind::socketPair}) {
    SCOPED_TRACE(nameOf(kind));
    Ends ends = makeEnds(kind);
    ends.readEnd.reset();
    // Even when the program ignores SIGPIPE for its own pipes and blocks every signal.
    const ChildEnd end = inChild(true, [&] {
      sigset_t all;
      sigfillset(&all);
      pthread_sigmask(SIG_BLOCK, &all, nullptr);
      dup2(ends.writeEnd.get(), 1);
      (void)writeStandardStream(1, "lost");
      return std::string("survived");
    });
    EXPECT_EQ(end.signal, SIGPIPE);
    EXPECT_EQ(end.text, "");
  }
}

}  // namespace
}  // namespace support
