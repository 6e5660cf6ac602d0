#include "json/json_bytes.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace json::detail {
namespace {

// For each set of feature bits, a run one byte short of a block and a run of a whole block: only
// where every bit is there is the whole block scanned 32 bytes at a time.
TEST(JsonBytesTest, TheWideScanNeedsEveryFeatureBitAndAWholeBlock) {
  struct Case {
    const char* name;
    VectorFeatures features;
    bool wide;
  };
  const std::vector<Case> cases = {
      {"everything", {kOsSaves | kAvx, kVectorState, kAvx2}, true},
      {"everything and more", {~0u, ~0u, ~0u}, true},
      {"nothing", {0, 0, 0}, false},
      {"no AVX2", {kOsSaves | kAvx, kVectorState, ~kAvx2}, false},
      {"no AVX", {~kAvx, kVectorState, kAvx2}, false},
      {"system saves no vector state", {~kOsSaves, kVectorState, kAvx2}, false},
      {"16-byte halves not saved", {kOsSaves | kAvx, 0x4, kAvx2}, false},
      {"32-byte halves not saved", {kOsSaves | kAvx, 0x2, kAvx2}, false},
      {"AVX2 alone", {0, 0, kAvx2}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(runsWideVectors(c.features), c.wide);
    EXPECT_FALSE(scansWide(31, c.features));
    EXPECT_EQ(scansWide(32, c.features), c.wide);
    EXPECT_EQ(scansWide(1000, c.features), c.wide);
  }
}

/// Where a string's plain run in `text` ends, found as the parser finds it: the blocks skipped
/// with `features`, then the last bytes one by one.
std::size_t runEnd(const std::string& text, const VectorFeatures& features) {
  const char* end = text.data() + text.size();
  const char* p = skipPlainBlocks(text.data(), end, features);
  while (p < end && !(classOf(*p) & endsSkippedRun)) ++p;
  return static_cast<std::size_t>(p - text.data());
}

// The scan without the wide instructions, proven on a processor that may have them: for runs
// around the block sizes and every stop byte at every place, it finds what the scan with this
// processor's own instructions finds.
TEST(JsonBytesTest, TheScanWithoutWideVectorsFindsEveryStop) {
  const VectorFeatures without;
  for (std::size_t length : {31u, 32u, 33u, 63u, 64u, 65u, 100u}) {
    const std::string plain(length, 'a');
    EXPECT_EQ(runEnd(plain, without), length);
    EXPECT_EQ(runEnd(plain, processorFeatures()), length);
    for (std::size_t at = 0; at < length; ++at) {
      for (const char stop : {'"', '\\', '\n', '\x1f'}) {
        SCOPED_TRACE(testing::Message() << "length " << length << ", stop at " << at);
        std::string text = plain;
        text[at] = stop;
        EXPECT_EQ(runEnd(text, without), at);
        EXPECT_EQ(runEnd(text, processorFeatures()), at);
      }
    }
  }
}

}  // namespace
}  // namespace json::detail
