/*
 * Scans a process's status text for the line that begins with the given field and converts its
 * figure to MiB.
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
    // "VmRSS:  2048 kB" gives 2048, as strtod skips blanks and stops at the unit.
    if (std::string_view(line).starts_with(field)) kib = std::strtod(line + field.size(), nullptr);
  }
  std::fclose(status);
  return kib / 1024;
}

}  // namespace bench
