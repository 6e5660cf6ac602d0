/*
 * Checks a LineReader against real pipes: which lines it cuts from a stream, which of them it
 * hands out together as runs, how its buffer grows and shrinks, and why it stops. readThroughPipe
 * writes the chunks from a second thread while the calling thread reads, and returns the lines
 * with the stop reason. Tests that look at views, runs or the capacity drive a reader of their
 * own. The stream ends only when the write end is closed, so each writer closes it after its last
 * byte.
 */
#include "support/line_reader.h"

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "support/pipe.h"
#include "support/write_all.h"

namespace support {
namespace {

// Holds copies of the lines, because a view lasts only until the reader reads again. `stop` has no
// value until the reader has delivered its last line.
struct Collected {
  std::vector<std::string> lines;
  ReaderStop stop;
};

// Feeds `chunks` through a real pipe, one write each, and collects what the reader delivers.
// With `nonBlocking` the read end is non-blocking and the writer pauses before each chunk, so
// that the reader meets an empty pipe (EAGAIN) between them. With `runs` the lines after the one
// each read completes are taken as runs and cut apart here.
Collected readThroughPipe(const std::vector<std::string>& chunks, std::size_t initial,
                          std::size_t max, bool nonBlocking = false, bool runs = false) {
  Pipe pipe = makePipe().value();
  if (nonBlocking) {
    EXPECT_EQ(::fcntl(pipe.readEnd.get(), F_SETFL, O_NONBLOCK), 0);
  }
  // A pipe holds a limited number of bytes, so a chunk of several MiB goes in only while this
  // thread reads; written from this thread it would block for good.
  std::thread writer([&] {
    for (const std::string& chunk : chunks) {
      if (nonBlocking) std::this_thread::sleep_for(std::chrono::milliseconds(2));
      (void)writeAll(pipe.writeEnd.get(), chunk);
    }
    pipe.writeEnd.reset();
  });
  LineReader reader(pipe.readEnd.get(), initial, max);
  Collected collected;
  while (std::optional<Line> line = reader.next()) {
    collected.lines.emplace_back(line->text);
    // Takes only what already lies whole in the buffer. A line with a carriage return yields no
    // run, so the loop ends there and the outer next() delivers that line.
    while (runs) {
      std::optional<Line> run = reader.nextBufferedRun();
      if (!run) break;
      std::string_view rest = run->text;
      for (std::size_t cut; (cut = rest.find('\n')) != std::string_view::npos;
           rest.remove_prefix(cut + 1))
        collected.lines.emplace_back(rest.substr(0, cut));
      // A run's text leaves out its final line feed, so what remains after the last cut is a line
      // too, even when empty: "b\nc\n" stands for "b", "c" and "".
      collected.lines.emplace_back(rest);
    }
  }
  collected.stop = reader.stopReason();
  // The reader may have stopped before the end of the stream, and nobody empties the pipe any
  // more. What the writer still has to send must therefore fit into the pipe, or this join never
  // returns.
  writer.join();
  return collected;
}

TEST(LineReaderTest, CutsStreamsIntoLines) {
  struct Case {
    const char* name;
    std::vector<std::string> chunks;
    std::vector<std::string> lines;
    ReaderStop stop;
  };
  const std::string eleven(11, 'x');
  const std::string twelve(12, 'y');
  // With the 12-byte limit, a last line of 12 bytes fills the buffer and leaves no room for the
  // read that would find the end, so it counts as too long. Eleven bytes and a carriage return
  // fill it as well, and the line feed has no place left, although the text delivered would be
  // only 11 bytes.
  const std::vector<Case> cases = {
      {"empty stream", {}, {}, ReaderStop::endOfStream},
      {"plain lines", {"a\nbb\n"}, {"a", "bb"}, ReaderStop::endOfStream},
      {"crlf drops one cr", {"a\r\nb\r\r\n"}, {"a", "b\r"}, ReaderStop::endOfStream},
      {"cr inside kept", {"a\rb\n"}, {"a\rb"}, ReaderStop::endOfStream},
      {"empty lines", {"\n\r\n\n"}, {"", "", ""}, ReaderStop::endOfStream},
      {"last line without lf", {"a\nb"}, {"a", "b"}, ReaderStop::endOfStream},
      {"last line cr dropped", {"a\r"}, {"a"}, ReaderStop::endOfStream},
      {"no line after final lf", {"a\n"}, {"a"}, ReaderStop::endOfStream},
      {"split across reads", {"ab", "c\nd", "e\n"}, {"abc", "de"}, ReaderStop::endOfStream},
      {"cr and lf in different reads", {"ab\r", "\n"}, {"ab"}, ReaderStop::endOfStream},
      {"nul and invalid utf-8",
       {std::string("a\0\xff\n", 4)},
       {std::string("a\0\xff", 3)},
       ReaderStop::endOfStream},
      // Capacity 4 growing to 12: the longest line is 11 bytes.
      {"longest line with lf", {eleven + "\n"}, {eleven}, ReaderStop::endOfStream},
      {"longest last line", {eleven}, {eleven}, ReaderStop::endOfStream},
      {"over-long line stops", {"ok\n" + twelve + "\nafter\n"}, {"ok"}, ReaderStop::lineTooLong},
      {"over-long last line", {"ok\n" + twelve}, {"ok"}, ReaderStop::lineTooLong},
      {"cr counts toward limit", {std::string(11, 'z') + "\r\n"}, {}, ReaderStop::lineTooLong},
  };
  for (const Case& c : cases) {
    // How the bytes arrive and whether lines are taken singly or in runs must not change the
    // result, so all four combinations share one expectation.
    for (const bool nonBlocking : {false, true}) {
      for (const bool runs : {false, true}) {
        SCOPED_TRACE(std::string(c.name) + (nonBlocking ? ", non-blocking" : "") +
                     (runs ? ", in runs" : ""));
        Collected got = readThroughPipe(c.chunks, 4, 12, nonBlocking, runs);
        EXPECT_EQ(got.lines, c.lines);
        EXPECT_EQ(got.stop, c.stop);
      }
    }
  }
}

std::size_t firstHash(std::string_view lines) {
  return lines.find('#');
}

TEST(LineReaderTest, RunsEndBeforeALineThatMustBeSeenAlone) {
  // As the relay takes them: a run while there is one, else the line that ends it, alone.
  struct Case {
    const char* name;
    LineReader::Mark mark;
    std::vector<std::string> pieces;  // "run:" or "alone:", then the delivered text
  };
  // The first run stops before "d\r", the first line with a carriage return. It covers "b", "c"
  // and the empty line, whose line feed is the one that follows the run, hence the text "b\nc\n".
  // Only firstHash makes "g#" come alone.
  const std::string input = "a\nb\nc\n\nd\r\ne\rf\ng#\nh\r\r\ni\nj\nrest";
  const std::vector<Case> cases = {
      {"carriage returns only",
       nullptr,
       {"run:b\nc\n", "alone:d", "alone:e\rf", "run:g#", "alone:h\r", "run:i\nj"}},
      {"and marked lines",
       firstHash,
       {"run:b\nc\n", "alone:d", "alone:e\rf", "alone:g#", "alone:h\r", "run:i\nj"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Pipe pipe = makePipe().value();
    LineReader reader(pipe.readEnd.get(), 1024, 4096);
    ASSERT_TRUE(writeAll(pipe.writeEnd.get(), input));
    // This call reads all 29 bytes into the 1024-byte buffer. The loop below depends on that,
    // since neither nextBufferedRun nor nextBuffered reads from the pipe.
    ASSERT_EQ(reader.next()->text, "a");
    std::vector<std::string> pieces;
    for (;;) {
      if (std::optional<Line> run = reader.nextBufferedRun(c.mark)) {
        EXPECT_TRUE(run->lineFeedFollows);
        pieces.push_back("run:" + std::string(run->text));
      } else if (std::optional<Line> alone = reader.nextBuffered()) {
        pieces.push_back("alone:" + std::string(alone->text));
      } else {
        break;
      }
    }
    EXPECT_EQ(pieces, c.pieces);
    pipe.writeEnd.reset();
    EXPECT_EQ(reader.next()->text, "rest") << "the partial line waited for the end";
  }
}

TEST(LineReaderTest, DeliversALineAsSoonAsItsLineFeedArrives) {
  Pipe pipe = makePipe().value();
  LineReader reader(pipe.readEnd.get(), 1024, 4096);
  ASSERT_TRUE(writeAll(pipe.writeEnd.get(), "first\nsecond\npart"));
  std::optional<Line> first = reader.next();  // would block forever if it waited for more
  ASSERT_TRUE(first);
  EXPECT_EQ(first->text, "first");
  EXPECT_TRUE(first->lineFeedFollows);
  std::optional<Line> second = reader.nextBuffered();
  ASSERT_TRUE(second);
  EXPECT_EQ(second->text, "second");
  EXPECT_FALSE(reader.nextBuffered()) << "a partial line is never delivered from the buffer";
  EXPECT_EQ(first->text, "first") << "buffered reads leave earlier views intact";
}

TEST(LineReaderTest, TenMebibyteLimitAndShrinkAfterALongLine) {
  constexpr std::size_t kMiB = 1024 * 1024;
  // Together with its line feed this line is exactly 10 MiB, the most the buffer can hold.
  const std::string longest(10 * kMiB - 1, 'L');
  Collected got =
      readThroughPipe({longest + "\n", std::string(10 * kMiB, 'M') + "\n"}, kMiB, 10 * kMiB);
  ASSERT_EQ(got.lines.size(), 1u);
  EXPECT_EQ(got.lines[0].size(), longest.size());
  EXPECT_EQ(got.stop, ReaderStop::lineTooLong);

  Pipe pipe = makePipe().value();
  std::thread writer([&] {
    (void)writeAll(pipe.writeEnd.get(), std::string(3 * kMiB, 'a') + "\nshort\n");
    pipe.writeEnd.reset();
  });
  LineReader reader(pipe.readEnd.get(), kMiB, 10 * kMiB);
  ASSERT_EQ(reader.next()->text.size(), 3 * kMiB);
  EXPECT_GT(reader.capacity(), kMiB);
  // Shrinking happens when room is made for a read, not when the long line is delivered. Reading
  // on to the end guarantees such a read, with at most "short\n" pending.
  while (reader.next()) {
  }
  writer.join();
  EXPECT_EQ(reader.capacity(), kMiB) << "the buffer goes back to its first size";
}

// Every pending byte goes with the buffer each time it grows, and again after it has gone back to
// its first size.
TEST(LineReaderTest, GrowingBuffersKeepEveryByteOfTheLine) {
  constexpr std::size_t kMiB = 1024 * 1024;
  // The letters of i * 7 repeat every 26 bytes; i / 4093 shifts them by one more letter every 4093
  // bytes, so that data misplaced by a multiple of 26 can show up too.
  const auto patterned = [](std::size_t size, char seed) {
    std::string line(size, ' ');
    for (std::size_t i = 0; i < size; ++i)
      line[i] = static_cast<char>('a' + (i * 7 + i / 4093 + static_cast<std::size_t>(seed)) % 26);
    return line;
  };
  // Doubling from 1 MiB, the long lines need buffers of 2, 4, 8 and 4 MiB.
  const std::vector<std::string> lines{patterned(kMiB + kMiB / 2, 1), patterned(3 * kMiB, 2),
                                       patterned(6 * kMiB + 5, 3), "short",
                                       patterned(2 * kMiB + 3, 4)};
  std::string stream;
  for (const std::string& line : lines) stream += line + "\n";
  // Odd-sized writes, so that reads end anywhere in a line.
  std::vector<std::string> chunks;
  for (std::size_t at = 0; at < stream.size(); at += 300001)
    chunks.push_back(stream.substr(at, 300001));
  const Collected got = readThroughPipe(chunks, kMiB, 10 * kMiB);
  EXPECT_EQ(got.stop, ReaderStop::endOfStream);
  ASSERT_EQ(got.lines.size(), lines.size());
  // Compared with EXPECT_TRUE, so that a failure does not print megabytes of text.
  for (std::size_t i = 0; i < lines.size(); ++i)
    EXPECT_TRUE(got.lines[i] == lines[i]) << "line " << i << " of " << lines[i].size() << " bytes";
}

TEST(LineReaderTest, ReadErrorStopsTheReader) {
  // Reading from descriptor -1 fails with EBADF, which is neither retried nor waited on.
  LineReader reader(-1, 16, 16);
  EXPECT_FALSE(reader.next());
  EXPECT_EQ(reader.stopReason(), ReaderStop::readError);
}

}  // namespace
}  // namespace support
