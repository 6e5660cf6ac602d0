#include "toolprime/relay/line_sender.h"

#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "support/pipe.h"
#include "support/unique_fd.h"
#include "support/write_all.h"
#include "tests/harness/process_harness.h"

namespace toolprime {
namespace {

/// A destination of one of the kinds a sender writes to: its write end and the end to read.
struct Destination {
  support::UniqueFd writeEnd;
  support::UniqueFd readEnd;
};

Destination pipeDestination() {
  support::Pipe pipe = support::makePipe().value();
  return {std::move(pipe.writeEnd), std::move(pipe.readEnd)};
}

Destination socketDestination() {
  int ends[2];
  EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends), 0);
  return {support::UniqueFd(ends[0]), support::UniqueFd(ends[1])};
}

struct Relayed {
  std::string output;
  std::vector<std::string> seen;
};

/// Relays `input` from a pipe through a reader and a sender into `destination`, every line seen
/// (or only until the first line that starts with "stop": the rest goes in runs, and the lines
/// still handed over alone, those with a carriage return and the last, are not counted as seen),
/// and returns what arrived and the lines that were seen.
Relayed relayThrough(Destination destination, const std::string& input, bool stopSeeing) {
  support::Pipe source = support::makePipe().value();
  std::thread writer([&] {
    (void)support::writeAll(source.writeEnd.get(), input);
    source.writeEnd.reset();
  });
  std::string output;
  std::thread reader([&] { output = harness::readUntilEnd(destination.readEnd.get()); });
  Relayed relayed;
  bool seeing = true;
  {
    support::LineReader lines(source.readEnd.get(), 64, 1 << 20);
    LineSender sender(lines, destination.writeEnd.get(), false);
    sender.relay(
        [&](const support::Line& line) {
          if (seeing) relayed.seen.emplace_back(line.text);
          sender.add(line);
          if (stopSeeing && line.text.starts_with("stop")) seeing = false;
          return seeing;
        },
        nullptr);
  }
  destination.writeEnd.reset();
  writer.join();
  reader.join();
  relayed.output = std::move(output);
  return relayed;
}

TEST(LineSenderTest, EveryLineArrivesInOrderWithOneLineFeedOverPipesAndSockets) {
  // More than either destination holds at once, with lines the buffer must grow for, carriage
  // returns to drop and empty lines.
  std::string input;
  std::string expected;
  std::vector<std::string> lines;
  for (int i = 0; i < 3000; ++i) {
    std::string line(static_cast<std::size_t>(i % 7 == 0 ? 700 + i : i % 50), char('a' + i % 26));
    lines.push_back(line);
    input += line + (i % 3 == 0 ? "\r\n" : "\n");
    expected += line + "\n";
  }
  input += "last\r";
  expected += "last\n";
  lines.emplace_back("last");
  for (const bool socket : {false, true}) {
    SCOPED_TRACE(socket ? "socket pair" : "pipe");
    const Relayed relayed =
        relayThrough(socket ? socketDestination() : pipeDestination(), input, false);
    EXPECT_TRUE(relayed.output == expected) << relayed.output.size() << " bytes arrived";
    EXPECT_EQ(relayed.seen, lines);
  }
}

TEST(LineSenderTest, LinesAfterTheLastSeenOneGoInRunsUnchanged) {
  const std::string input = "one\nstop here\nthree\r\nfour\n\nfive";
  const Relayed relayed = relayThrough(pipeDestination(), input, true);
  EXPECT_EQ(relayed.output, "one\nstop here\nthree\nfour\n\nfive\n");
  EXPECT_EQ(relayed.seen, (std::vector<std::string>{"one", "stop here"}));
}

}  // namespace
}  // namespace toolprime
