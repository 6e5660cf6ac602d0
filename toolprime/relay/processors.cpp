#include "toolprime/relay/processors.h"

#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>

namespace toolprime {

// Asked of the kernel directly: the C library's wrapper would be one more function for the
// dynamic loader to bind at every start.
bool processorsToSpare() {
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  if (::syscall(SYS_sched_getaffinity, 0, sizeof allowed, &allowed) < 0) return false;
  // Counted a word at a time: the C library's CPU_COUNT is a function to import, and a bit at
  // a time would walk all 1,024 bits at every start on a small machine.
  std::array<std::uint64_t, sizeof allowed / sizeof(std::uint64_t)> words{};
  std::memcpy(words.data(), &allowed, sizeof words);
  int count = 0;
  for (const std::uint64_t word : words) count += std::popcount(word);
  return count >= 3;
}

}  // namespace toolprime
