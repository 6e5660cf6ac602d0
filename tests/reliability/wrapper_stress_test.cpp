// The wrapper under load, through the built binary: 100,000 random lines of random sizes up to
// 1 MiB go through it both ways at once (client -> wrapper -> cat -> wrapper -> client), each
// checked byte for byte and checksummed end to end.
#include <gtest/gtest.h>

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "tests/harness/process_harness.h"
#include "tests/reliability/process_probe.h"
#include "tests/reliability/random_lines.h"
#include "tests/toolprime/wrapper.h"

namespace {

constexpr int kLines = 100000;
constexpr std::size_t kLongest = 1 << 20;
constexpr std::uint64_t kSeed = 20261215;

/// What the reading side saw.
struct Received {
  int lines = 0;
  int firstWrong = -1;
  std::uint64_t sum = 0;
  std::size_t bytes = 0;
};

/// Reads lines from `wrapper` until `count` have arrived or the output ends, checking each
/// against the same random stream that the writer sends.
Received receiveLines(harness::Started& wrapper, int count) {
  reliability::RandomLines expected(kSeed, kLongest);
  Received got;
  std::string pending;
  wrapper.streamStdout([&](std::string_view piece) {
    pending.append(piece);
    std::size_t start = 0;
    for (std::size_t lf; got.lines < count && (lf = pending.find('\n', start)) != std::string::npos;
         start = lf + 1) {
      const std::string_view line = std::string_view(pending).substr(start, lf - start);
      if (line != expected.next() && got.firstWrong < 0) got.firstWrong = got.lines;
      got.sum = reliability::checksum(got.sum, line);
      got.bytes += line.size() + 1;
      ++got.lines;
    }
    pending.erase(0, start);
    return got.lines < count;
  });
  return got;
}

/// The wrapper's resident size once it is at most `limit`, or after 60 s: each direction gives its
/// large buffer back as it goes to read again, which may come a moment after its last line is out.
std::size_t residentBytesOnceAtMost(pid_t pid, std::size_t limit) {
  std::size_t resident = reliability::residentBytes(pid);
  for (int i = 0; i < 3000 && resident > limit; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    resident = reliability::residentBytes(pid);
  }
  return resident;
}

TEST(WrapperStressTest, HundredThousandRandomLinesBothWaysArriveIntactAndMemoryGoesBack) {
  harness::Started wrapper(toolprime_tests::wrap({"cat"}));

  // A first line shows the wrapper's memory with both buffers in use at their first size.
  ASSERT_TRUE(wrapper.write("warm-up\n"));
  ASSERT_EQ(wrapper.readStdoutLines(1), "warm-up\n");
  const std::size_t settled = reliability::residentBytes(wrapper.pid());

  std::uint64_t sentSum = 0;
  std::size_t sentBytes = 0;
  std::thread writer([&] {
    reliability::RandomLines lines(kSeed, kLongest);
    std::string out;
    for (int i = 0; i < kLines; ++i) {
      const std::string_view line = lines.next();
      sentSum = reliability::checksum(sentSum, line);
      sentBytes += line.size() + 1;
      out.append(line);
      out.push_back('\n');
      if (out.size() >= (1 << 20) || i + 1 == kLines) {
        if (!wrapper.write(out)) break;
        out.clear();
      }
    }
  });
  const Received got = receiveLines(wrapper, kLines);
  writer.join();

  EXPECT_EQ(got.lines, kLines);
  EXPECT_EQ(got.firstWrong, -1) << "first line changed, lost or out of order";
  EXPECT_EQ(got.sum, sentSum);
  EXPECT_EQ(got.bytes, sentBytes);

  // Long lines grew the buffers to 2 MiB; once short lines follow they shrink back, leaving
  // the two first-size buffers, now touched all through (2 MiB), and slack for page noise.
  ASSERT_TRUE(wrapper.write("short\n"));
  ASSERT_EQ(wrapper.readStdoutLines(2), "warm-up\nshort\n");
  const std::size_t after = residentBytesOnceAtMost(wrapper.pid(), settled + (4u << 20));
  const std::size_t peak = reliability::peakResidentBytes(wrapper.pid());
  std::printf(
      "stress: %d lines, %zu bytes each way, checksum %016llx; wrapper resident %zu KiB "
      "settled, %zu KiB peak, %zu KiB after\n",
      got.lines, got.bytes, static_cast<unsigned long long>(got.sum), settled >> 10, peak >> 10,
      after >> 10);
  EXPECT_LE(after, settled + (4u << 20)) << "the wrapper kept memory after the long lines";

  const harness::Ending ending = wrapper.finish().ending;
  EXPECT_TRUE(ending.exited);
  EXPECT_EQ(ending.code, 0);
}

TEST(WrapperStressTest, BuffersGoBackAfterALongLineWhenShortLinesFollowOrTheStreamPauses) {
  // The long line's large buffer must go back, whether short lines follow (in runs long enough
  // to fill a pipe) or nothing does.
  struct Case {
    const char* name;
    std::size_t shortLines;
  };
  const std::vector<Case> cases = {{"the stream pauses", 0}, {"4 MiB of short lines", 4096}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    harness::Started wrapper(toolprime_tests::wrap({"cat"}));
    ASSERT_TRUE(wrapper.write("warm-up\n"));
    ASSERT_EQ(wrapper.readStdoutLines(1), "warm-up\n");
    const std::size_t settled = reliability::residentBytes(wrapper.pid());
    std::string input = std::string(3u << 20, 'L') + "\n";
    for (std::size_t i = 0; i < c.shortLines; ++i) input += std::string(1023, 's') + "\n";
    std::thread writer([&] { wrapper.write(input); });
    wrapper.readStdoutLines(2 + c.shortLines, std::chrono::seconds(60));
    writer.join();
    // Both directions' buffers grew to 4 MiB; what may stay is the two first-size buffers,
    // touched all through (2 MiB), and slack for page noise.
    const std::size_t after = residentBytesOnceAtMost(wrapper.pid(), settled + (3u << 20));
    EXPECT_LE(after, settled + (3u << 20)) << "the wrapper kept the long line's memory";
    const harness::Ending ending = wrapper.finish().ending;
    EXPECT_EQ(ending.code, 0);
  }
}

}  // namespace
