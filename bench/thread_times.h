#pragma once

#include <sys/types.h>

#include <cstdint>
#include <map>

namespace bench {

/// Processor time so far of each thread of a process, in nanoseconds, by thread id.
using ThreadTimes = std::map<pid_t, std::uint64_t>;

/// Every thread of `pid` from /proc/PID/task/*/schedstat, which counts to the nanosecond
/// (rusage and /proc/PID/stat count in scheduler ticks). Empty when the process is gone.
ThreadTimes threadTimes(pid_t pid);

/// What the threads of `after` spent since `before`: a thread that has ended in between is
/// missing from `after` and counts nothing, one that has started counts whole.
std::uint64_t nanosecondsSince(const ThreadTimes& before, const ThreadTimes& after);

}  // namespace bench
