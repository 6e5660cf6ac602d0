/*
 * Reads a process's memory figures from text files under /proc, line by line, and turns the
 * kernel's kB values into MiB.
 */
#include "bench/process_memory.h"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace bench {

double memoryMiB(pid_t pid, std::string_view field) {
  const std::string path = "/proc/" + std::to_string(pid) + "/status";
  std::FILE* status = std::fopen(path.c_str(), "r");
  if (status == nullptr) return 0;
  char line[256];
  double kib = 0;
  while (std::fgets(line, sizeof line, status) != nullptr) {
    // The field carries its colon, so the number starts right behind it; strtod skips the padding
    // and stops at the unit. "VmRSS:  2048 kB" gives 2048, returned as 2 MiB.
    if (std::string_view(line).starts_with(field)) kib = std::strtod(line + field.size(), nullptr);
  }
  std::fclose(status);
  return kib / 1024;
}

MemoryShares memoryShares(pid_t pid) {
  const std::string path = "/proc/" + std::to_string(pid) + "/smaps_rollup";
  std::FILE* rollup = std::fopen(path.c_str(), "r");
  MemoryShares shares;
  if (rollup == nullptr) return shares;
  char line[256];
  const auto value = [&line](std::string_view field) {
    return std::strtod(line + field.size(), nullptr) / 1024;
  };
  while (std::fgets(line, sizeof line, rollup) != nullptr) {
    const std::string_view text(line);
    if (text.starts_with("Rss:")) shares.rss = value("Rss:");
    if (text.starts_with("Pss:")) shares.pss = value("Pss:");
    // USS is the sum of two lines of the rollup, hence the addition where RSS and PSS are plainly
    // assigned.
    if (text.starts_with("Private_Clean:")) shares.uss += value("Private_Clean:");
    if (text.starts_with("Private_Dirty:")) shares.uss += value("Private_Dirty:");
  }
  std::fclose(rollup);
  return shares;
}

}  // namespace bench
