// Edge coverage for code that g++ instruments with -fsanitize-coverage=trace-pc.
//
// g++ calls __sanitizer_cov_trace_pc() at the start of every basic block. The fuzzing engine
// has no use for that call itself, but it reads any counters placed in the section
// __libfuzzer_extra_counters as coverage. Each call therefore hashes the block's address with
// the previous block's, as an edge, into one byte of such a table. This file itself must not
// be instrumented, or each call would call itself.
#include <cstddef>
#include <cstdint>

namespace {

constexpr std::size_t kCounters = 1 << 16;

}  // namespace

extern "C" {

__attribute__((section("__libfuzzer_extra_counters"), used))
std::uint8_t fuzzEdgeCounters[kCounters];

namespace {
thread_local std::uintptr_t previousBlock;
}  // namespace

__attribute__((no_sanitize("address", "undefined"))) void __sanitizer_cov_trace_pc() {
  const auto pc = reinterpret_cast<std::uintptr_t>(__builtin_return_address(0));
  const std::uintptr_t block = ((pc ^ (pc >> 17)) * 0x9E3779B97F4A7C15ULL) >> 48;
  fuzzEdgeCounters[(block ^ previousBlock) & (kCounters - 1)]++;
  // Shifted so that the edges a->b and b->a, and a block's loop onto itself, stay apart.
  previousBlock = block >> 1;
}

// g++ also reports floating-point comparisons under trace-cmp; the engine offers no handler
// for those, and integer and text comparisons are what guide it here.
void __sanitizer_cov_trace_cmpf(float, float) {}
void __sanitizer_cov_trace_cmpd(double, double) {}

}  // extern "C"
