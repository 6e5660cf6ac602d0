/*
 * Takes snapshots of per-thread processor time from /proc and subtracts one from another, so a
 * caller needs one before the work and one after it.
 */
#include "bench/thread_times.h"

#include <dirent.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace bench {

ThreadTimes threadTimes(pid_t pid) {
  ThreadTimes times;
  const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
  DIR* dir = ::opendir(tasks.c_str());
  if (dir == nullptr) return times;
  while (const dirent* entry = ::readdir(dir)) {
    // Skips "." and "..", since thread directories are named by number.
    if (entry->d_name[0] < '0' || entry->d_name[0] > '9') continue;
    const std::string path = tasks + "/" + entry->d_name + "/schedstat";
    std::FILE* file = std::fopen(path.c_str(), "r");
    if (file == nullptr) continue;  // the thread has just ended
    unsigned long long onCpu = 0;
    if (std::fscanf(file, "%llu", &onCpu) == 1)
      times[static_cast<pid_t>(std::atoi(entry->d_name))] = onCpu;
    std::fclose(file);
  }
  ::closedir(dir);
  return times;
}

std::uint64_t nanosecondsSince(const ThreadTimes& before, const ThreadTimes& after) {
  std::uint64_t total = 0;
  for (const auto& [tid, time] : after) {
    const auto earlier = before.find(tid);
    // A thread absent from `before` has nothing to subtract: 500 ns now counts as 500.
    total += time - (earlier == before.end() ? 0 : earlier->second);
  }
  return total;
}

}  // namespace bench
