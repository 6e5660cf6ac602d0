/*
 * Checks lookups against a written file with known lines, and reading against the kernel's own
 * files. The written file holds near misses next to good lines, so that a lookup that is too
 * lenient finds a wrong number. The live files are compared with facts the test can get another
 * way: the number of its threads, and the count of its own reads.
 */
#include "support/proc_fields.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <iterator>
#include <optional>
#include <string>

#include "support/unique_fd.h"
#include "tests/harness/process_harness.h"

namespace support {
namespace {

// "Threads:" must give 3 and not the 9 that stands in the middle of the "note:" line. "note:"
// itself gives nothing, as the first character after its blank is a T. 18446744073709551615 is
// 2^64 - 1, the largest value that fits.
TEST(ProcFieldsTest, FindsANumberOnlyAfterItsLabelAtTheStartOfALine) {
  const harness::TempDir dir;
  const std::string path = dir.write("fields",
                                     "Name:\tcat\n"
                                     "Threads:\t3\n"
                                     "note: Threads: 9\n"
                                     "rchar: 18446744073709551615\n"
                                     "Empty:\t\n"
                                     "Word:\tnone\n"
                                     "Last:  42");
  const std::optional<ProcFields> fields = ProcFields::read(path.c_str());
  ASSERT_TRUE(fields);
  const struct {
    const char* label;
    std::optional<std::uint64_t> expected;
  } cases[] = {
      {"Threads:", 3},
      {"rchar:", 18446744073709551615ULL},  // the kernel's counters are 64 bits wide
      {"Last:", 42},                        // no line feed after the last line
      {"Name:", std::nullopt},              // not a number
      {"Empty:", std::nullopt},             // nothing after the blanks
      {"Word:", std::nullopt},
      {"note:", std::nullopt},
      {"Thread:", std::nullopt},  // a label is whole, colon and all
      {"Missing:", std::nullopt},
  };
  // Comparing optionals covers both kinds of case: an expected nullopt matches only a lookup that
  // found nothing.
  for (const auto& c : cases) EXPECT_EQ(fields->number(c.label), c.expected) << c.label;
}

TEST(ProcFieldsTest, ReadsTheKernelsFilesAndRefusesWhatItCannotHoldWhole) {
  const std::optional<ProcFields> status = ProcFields::read("/proc/self/status");
  ASSERT_TRUE(status);
  // /proc/self/task has one entry for each thread of this process, so its length must match the
  // kernel's count.
  const auto threads = std::distance(std::filesystem::directory_iterator("/proc/self/task"),
                                     std::filesystem::directory_iterator());
  EXPECT_EQ(status->number("Threads:"), static_cast<std::uint64_t>(threads));

  const harness::TempDir dir;
  // 4096 bytes fill the buffer exactly, which cannot be told from a longer file, so they are
  // refused; 4095 leave one byte free and prove that the end was reached.
  EXPECT_FALSE(ProcFields::read(dir.write("large", std::string(4096, 'x')).c_str()));
  EXPECT_TRUE(ProcFields::read(dir.write("fits", std::string(4095, 'x')).c_str()));
  EXPECT_FALSE(ProcFields::read((dir.path() + "/absent").c_str()));

  // A file kept open is read afresh from its start each time.
  const support::UniqueFd io(::open("/proc/self/io", O_RDONLY | O_CLOEXEC));
  ASSERT_TRUE(io);
  const std::optional<ProcFields> first = ProcFields::readAgain(io.get());
  // Must follow the first read directly: any other read by this process in between would raise the
  // counter too.
  const std::optional<ProcFields> second = ProcFields::readAgain(io.get());
  ASSERT_TRUE(first && second);
  ASSERT_TRUE(first->number("syscr:"));
  // The kernel makes the text before it counts the read that fetches it, so the first read shows
  // up only in the second text.
  EXPECT_EQ(second->number("syscr:"), *first->number("syscr:") + 1) << "the first read itself";
}

}  // namespace
}  // namespace support
