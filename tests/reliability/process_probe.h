#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <string>
#include <vector>

namespace reliability {

/// One open descriptor of a process: its number and what /proc/PID/fd names as its target
/// ("pipe:[1234]", "/dev/null", "socket:[99]").
struct OpenDescriptor {
  int fd;
  std::string target;
};

/// The descriptors that a process holds open, in ascending order; empty once it has gone.
std::vector<OpenDescriptor> openDescriptors(pid_t pid);

/// The processes whose parent is `pid`, zombies included.
std::vector<pid_t> childrenOf(pid_t pid);

/// The one-letter state of a process ('R', 'S', 'Z', ...), or 0 once it has gone.
char processState(pid_t pid);

/// Resident memory (VmRSS) and its peak (VmHWM) in bytes; 0 once the process has gone.
std::size_t residentBytes(pid_t pid);
std::size_t peakResidentBytes(pid_t pid);

/// The share of one processor that a process used while the caller slept for `span`: near 0
/// for a process blocked in a system call, near 1 for one that spins.
double cpuShareOver(pid_t pid, std::chrono::milliseconds span);

/// Makes this process the reaper of every orphan below it, so that a child left behind by a
/// program under test becomes this test's child and can be waited for and checked.
void becomeSubreaper();

/// Waits for a child of this process (one that it adopted included) to end; returns its wait
/// status, or -1 when it did not end within the limit (it is then killed and reaped).
int reapChild(pid_t pid, std::chrono::milliseconds limit);

}  // namespace reliability
