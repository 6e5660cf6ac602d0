#pragma once

#include <sys/types.h>

#include <string_view>

namespace bench {

/// A figure of a running process's memory in MiB from /proc/PID/status: "VmRSS:" for what it
/// holds now, "VmHWM:" for its peak since it started its program. 0 when it cannot be read.
double memoryMiB(pid_t pid, std::string_view field);

/// What a running process holds, in MiB, from /proc/PID/smaps_rollup: all it has resident
/// (RSS), what no other process shares (USS: its private clean and dirty pages) and its
/// proportional share (PSS: each shared page divided among the processes that map it).
struct MemoryShares {
  double rss = 0;
  double uss = 0;
  double pss = 0;
};

/// All 0 when the rollup cannot be read.
MemoryShares memoryShares(pid_t pid);

}  // namespace bench
