/*
 * Polls /proc in two phases under one shared 10 s deadline: first until libcurl has left the
 * process's mappings, then until its resident size has settled.
 */
#include "bench/release_end.h"

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <string_view>

#include "bench/process_memory.h"

namespace bench {

bool releaseEnded(pid_t pid) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  const auto curlMapped = [pid] {
    const std::string path = "/proc/" + std::to_string(pid) + "/maps";
    std::FILE* maps = std::fopen(path.c_str(), "r");
    // Maps that cannot be opened count as libcurl not being mapped, which ends the first phase.
    if (maps == nullptr) return false;
    char line[4096];
    bool found = false;
    while (!found && std::fgets(line, sizeof line, maps) != nullptr)
      found = std::string_view(line).find("/libcurl.so") != std::string_view::npos;
    std::fclose(maps);
    return found;
  };
  while (curlMapped()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    ::usleep(200);
  }
  double last = memoryMiB(pid, "VmRSS:");
  for (int steady = 0; steady < 20;) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    ::usleep(1000);
    const double now = memoryMiB(pid, "VmRSS:");
    // Twenty equal readings in a row are needed, about 1 ms apart; one that differs, even after
    // nineteen, starts the count again.
    steady = now == last ? steady + 1 : 0;
    last = now;
  }
  return true;
}

}  // namespace bench
