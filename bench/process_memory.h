#pragma once

#include <sys/types.h>

#include <string_view>

namespace bench {

/// A figure of a running process's memory in MiB from /proc/PID/status: "VmRSS:" for what it
/// holds now, "VmHWM:" for its peak since it started its program. 0 when it cannot be read.
double memoryMiB(pid_t pid, std::string_view field);

}  // namespace bench
