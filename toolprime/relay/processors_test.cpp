#include "toolprime/relay/processors.h"

#include <sched.h>

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace toolprime {
namespace {

/// The processors in `set`, the first three at most.
std::vector<int> firstThree(const cpu_set_t& set) {
  std::vector<int> found;
  for (int i = 0; i < CPU_SETSIZE && found.size() < 3; ++i)
    if (CPU_ISSET(i, &set)) found.push_back(i);
  return found;
}

TEST(ProcessorsTest, CountsTheProcessorsOfTheThreadsAffinity) {
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  ASSERT_EQ(sched_getaffinity(0, sizeof allowed, &allowed), 0);
  const std::vector<int> first = firstThree(allowed);
  // A thread of its own, so that narrowing its affinity leaves the test's own thread alone.
  std::thread([&first] {
    for (std::size_t count = 1; count <= first.size(); ++count) {
      SCOPED_TRACE(std::to_string(count) + " processors");
      cpu_set_t narrowed;
      CPU_ZERO(&narrowed);
      for (std::size_t i = 0; i < count; ++i) CPU_SET(first[i], &narrowed);
      ASSERT_EQ(sched_setaffinity(0, sizeof narrowed, &narrowed), 0);
      EXPECT_EQ(processorsToSpare(), count >= 3);
    }
  }).join();
  EXPECT_EQ(processorsToSpare(), first.size() >= 3) << "the test's thread kept its affinity";
}

}  // namespace
}  // namespace toolprime
