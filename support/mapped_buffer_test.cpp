/*
 * Checks that a MappedBuffer keeps its bytes through growing and shrinking, and that repeated
 * resizing leaves no mappings behind, measured by the process's address space.
 */
#include "support/mapped_buffer.h"

#include <cstring>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

namespace support {
namespace {

constexpr std::size_t kMiB = std::size_t{1} << 20;

/// The process's address space in KiB, from the kernel's status file.
long addressSpaceKiB() {
  std::ifstream status("/proc/self/status");
  std::string label;
  while (status >> label) {
    if (label == "VmSize:") {
      long kib = 0;
      status >> kib;
      return kib;
    }
  }
  return -1;
}

TEST(MappedBufferTest, ResizingKeepsTheBytesThatFit) {
  MappedBuffer buffer(kMiB);
  ASSERT_NE(buffer.data(), nullptr);
  for (std::size_t i = 0; i < kMiB; ++i) buffer.data()[i] = static_cast<char>('a' + i % 26);
  ASSERT_TRUE(buffer.resize(8 * kMiB));
  EXPECT_EQ(buffer.size(), 8 * kMiB);
  for (std::size_t i = 0; i < kMiB; i += 4093)
    ASSERT_EQ(buffer.data()[i], static_cast<char>('a' + i % 26)) << "byte " << i;
  ASSERT_TRUE(buffer.resize(kMiB / 2));
  EXPECT_EQ(buffer.size(), kMiB / 2);
  // The last byte that still fits after shrinking.
  EXPECT_EQ(buffer.data()[kMiB / 2 - 1], static_cast<char>('a' + (kMiB / 2 - 1) % 26));
}

TEST(MappedBufferTest, GrowingAndShrinkingOverAndOverKeepsTheAddressSpace) {
  // An old mapping left behind at each growth would add the large size every cycle.
  MappedBuffer buffer(kMiB);
  ASSERT_NE(buffer.data(), nullptr);
  const long before = addressSpaceKiB();
  ASSERT_GT(before, 0);
  for (int cycle = 0; cycle < 20; ++cycle) {
    for (std::size_t size = 2 * kMiB; size <= 16 * kMiB; size *= 2) {
      ASSERT_TRUE(buffer.resize(size));
      // Touches the last page of the new size, which faults if the mapping is shorter than size()
      // says.
      std::memset(buffer.data() + size - 4096, 'x', 4096);
    }
    ASSERT_TRUE(buffer.resize(kMiB));
  }
  // Leaving even one 16 MiB mapping behind per cycle would add 320 MiB over the 20 cycles.
  EXPECT_LT(addressSpaceKiB() - before, 16 * 1024) << "KiB of address space gained";
}

}  // namespace
}  // namespace support
