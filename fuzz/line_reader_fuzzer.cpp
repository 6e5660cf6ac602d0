// The line reader over a real pipe, with the stream cut into reads where the input says. For
// every stream, buffer sizes and cut:
// - the lines delivered, and why the reader stopped, are those that the stream itself decides,
//   whatever the cut: lines up to each line feed with one carriage return before it dropped, a
//   last line without a line feed delivered at the end, and the first line of capacity bytes
//   or more (counted before its line feed) stopping the reader for good;
// - the buffer never grows beyond its limit;
// - lines taken from the buffer without a read stay intact until the next read;
// - runs cut apart at their line feeds give the same lines, and hold no carriage return and no
//   marked byte.
//
// Input: the first byte picks the starting buffer size (1 to 32), the second the limit (1 to
// 128; a limit below the start means the start), the third and fourth seed the cut and the
// choice between next(), nextBuffered() and runs (nextBufferedRun, without a mark or with one
// that finds '#'); the rest is the stream.
#include <sys/ioctl.h>
#include <unistd.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "fuzz/fuzz_check.h"
#include "support/line_reader.h"
#include "support/pipe.h"

namespace {

/// A small generator for the cut and the call plan, seeded from the input.
class Plan {
 public:
  explicit Plan(std::uint32_t seed) : state_(seed * 2654435761u + 1) {}
  std::uint32_t next() {
    state_ ^= state_ << 13;
    state_ ^= state_ >> 17;
    state_ ^= state_ << 5;
    return state_;
  }

 private:
  std::uint32_t state_;
};

struct Expected {
  std::vector<std::string> lines;
  support::ReaderStop stop = support::ReaderStop::endOfStream;
};

/// What the stream decides, read in one piece.
Expected linesOf(std::string_view stream, std::size_t limit) {
  Expected expected;
  while (!stream.empty()) {
    const std::size_t lf = stream.find('\n');
    std::string_view line = stream.substr(0, lf);
    if (line.size() >= limit) {
      expected.stop = support::ReaderStop::lineTooLong;
      return expected;
    }
    stream.remove_prefix(lf == std::string_view::npos ? stream.size() : lf + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    expected.lines.emplace_back(line);
  }
  return expected;
}

/// Writes the stream in pieces of the planned sizes, each only once the pipe is empty, so that
/// no read can take bytes of two pieces.
void writeInPieces(int fd, std::string_view stream, Plan plan, const std::atomic<bool>& stop) {
  while (!stream.empty() && !stop) {
    const std::uint32_t pick = plan.next();
    const std::size_t piece =
        std::min<std::size_t>(stream.size(), pick % 8 == 0 ? stream.size() : 1 + (pick >> 8) % 16);
    if (::write(fd, stream.data(), piece) != static_cast<ssize_t>(piece)) return;
    stream.remove_prefix(piece);
    for (int waiting = 1; waiting > 0 && !stop;) {
      if (::ioctl(fd, FIONREAD, &waiting) != 0) return;
      if (waiting > 0) std::this_thread::yield();
    }
  }
}

/// The mark of the runs that must stop before a line: its first '#'.
std::size_t firstHash(std::string_view lines) {
  return lines.find('#');
}

/// A line taken without a read, and a copy of what it held.
struct Taken {
  std::string_view view;
  std::string copy;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 4) return 0;
  const std::size_t start = 1 + data[0] % 32;
  const std::size_t limit = std::max<std::size_t>(start, 1 + data[1] % 128);
  const std::uint32_t seed = static_cast<std::uint32_t>(data[2] << 8 | data[3]);
  const std::string_view stream(reinterpret_cast<const char*>(data + 4), size - 4);

  support::Result<support::Pipe> pipe = support::makePipe();
  FUZZ_CHECK(pipe.has_value(), "pipe");
  std::atomic<bool> stop = false;
  std::thread writer([&] {
    writeInPieces(pipe->writeEnd.get(), stream, Plan(seed), stop);
    pipe->writeEnd.reset();
  });

  support::LineReader reader(pipe->readEnd.get(), start, limit);
  Plan calls(seed ^ 0x5bd1u);
  std::vector<std::string> got;
  std::vector<Taken> sinceRead;
  for (;;) {
    // next(), nextBuffered(), or a run without or with a mark.
    const std::uint32_t call = calls.next() % 6;
    const bool buffered = call < 3;
    if (!buffered) {
      for (const Taken& taken : sinceRead)
        FUZZ_CHECK(taken.view == taken.copy, "a line stays intact until the next read");
      sinceRead.clear();
    }
    std::optional<support::Line> line;
    if (call == 0)
      line = reader.nextBuffered();
    else if (call == 1)
      line = reader.nextBufferedRun();
    else if (call == 2)
      line = reader.nextBufferedRun(firstHash);
    else
      line = reader.next();
    FUZZ_CHECK(reader.capacity() <= limit, "the buffer stays within its limit");
    if (!line) {
      if (!buffered || reader.stopReason() != support::ReaderStop::none) break;
      continue;
    }
    if (line->lineFeedFollows)
      FUZZ_CHECK(line->text.data()[line->text.size()] == '\n', "the line feed follows the line");
    if (call == 1 || call == 2) {
      FUZZ_CHECK(line->lineFeedFollows, "a run goes out with its line feed");
      FUZZ_CHECK(line->text.find('\r') == std::string_view::npos,
                 "a carriage return never passes in a run");
      if (call == 2)
        FUZZ_CHECK(line->text.find('#') == std::string_view::npos, "a marked line comes alone");
      std::string_view rest = line->text;
      for (std::size_t cut; (cut = rest.find('\n')) != std::string_view::npos;
           rest.remove_prefix(cut + 1))
        got.emplace_back(rest.substr(0, cut));
      got.emplace_back(rest);
    } else {
      got.emplace_back(line->text);
    }
    if (buffered) sinceRead.push_back({line->text, std::string(line->text)});
  }
  stop = true;
  writer.join();

  const Expected expected = linesOf(stream, limit);
  FUZZ_CHECK(got == expected.lines, "every cut gives the stream's own lines");
  FUZZ_CHECK(reader.stopReason() == expected.stop, "the reader stops for the stream's reason");
  FUZZ_CHECK(!reader.next().has_value(), "a stopped reader stays stopped");
  return 0;
}
