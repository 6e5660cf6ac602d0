#include "tests/reliability/process_probe.h"

#include <dirent.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <sstream>
#include <thread>

#include "tests/harness/process_harness.h"

namespace reliability {
namespace {

std::string procPath(pid_t pid, const char* entry) {
  return "/proc/" + std::to_string(pid) + "/" + entry;
}

/// The fields of /proc/PID/stat after the command name, which may itself hold spaces and
/// parentheses: field 0 is the state, field 1 the parent, fields 11 and 12 utime and stime.
std::vector<std::string> statFields(pid_t pid) {
  const std::string text = harness::readFile(procPath(pid, "stat"));
  const std::size_t close = text.rfind(')');
  std::vector<std::string> fields;
  if (close == std::string::npos) return fields;
  std::istringstream rest(text.substr(close + 1));
  std::string field;
  while (rest >> field) fields.push_back(field);
  return fields;
}

std::size_t statusKilobytes(pid_t pid, const std::string& key) {
  for (const std::string& line : harness::splitLines(harness::readFile(procPath(pid, "status"))))
    if (line.rfind(key + ":", 0) == 0)
      return std::strtoull(line.c_str() + key.size() + 1, nullptr, 10);
  return 0;
}

long cpuTicks(pid_t pid) {
  const std::vector<std::string> fields = statFields(pid);
  if (fields.size() < 13) return 0;
  return std::atol(fields[11].c_str()) + std::atol(fields[12].c_str());
}

std::vector<pid_t> allProcesses() {
  std::vector<pid_t> pids;
  DIR* dir = opendir("/proc");
  if (dir == nullptr) return pids;
  while (dirent* entry = readdir(dir)) {
    char* end = nullptr;
    const long pid = std::strtol(entry->d_name, &end, 10);
    if (end != entry->d_name && *end == '\0') pids.push_back(static_cast<pid_t>(pid));
  }
  closedir(dir);
  return pids;
}

}  // namespace

std::vector<OpenDescriptor> openDescriptors(pid_t pid) {
  std::vector<OpenDescriptor> open;
  const std::string dirPath = procPath(pid, "fd");
  DIR* dir = opendir(dirPath.c_str());
  if (dir == nullptr) return open;
  while (dirent* entry = readdir(dir)) {
    if (entry->d_name[0] == '.') continue;
    const std::string link = dirPath + "/" + entry->d_name;
    char target[512];
    const ssize_t length = ::readlink(link.c_str(), target, sizeof target);
    open.push_back({std::atoi(entry->d_name),
                    length > 0 ? std::string(target, static_cast<std::size_t>(length)) : ""});
  }
  closedir(dir);
  // Our own look at the directory shows up as a descriptor of ours, never of another process.
  if (pid == ::getpid()) {
    std::erase_if(open, [&](const OpenDescriptor& d) { return d.target == dirPath; });
  }
  std::sort(open.begin(), open.end(),
            [](const OpenDescriptor& a, const OpenDescriptor& b) { return a.fd < b.fd; });
  return open;
}

std::vector<pid_t> childrenOf(pid_t pid) {
  std::vector<pid_t> children;
  for (pid_t candidate : allProcesses()) {
    const std::vector<std::string> fields = statFields(candidate);
    if (fields.size() > 1 && std::atol(fields[1].c_str()) == pid) children.push_back(candidate);
  }
  return children;
}

char processState(pid_t pid) {
  const std::vector<std::string> fields = statFields(pid);
  return fields.empty() || fields[0].empty() ? '\0' : fields[0][0];
}

std::size_t residentBytes(pid_t pid) {
  return statusKilobytes(pid, "VmRSS") * 1024;
}

std::size_t peakResidentBytes(pid_t pid) {
  return statusKilobytes(pid, "VmHWM") * 1024;
}

double cpuShareOver(pid_t pid, std::chrono::milliseconds span) {
  const long before = cpuTicks(pid);
  std::this_thread::sleep_for(span);
  const long used = cpuTicks(pid) - before;
  const double ticksPerSecond = static_cast<double>(::sysconf(_SC_CLK_TCK));
  return static_cast<double>(used) / ticksPerSecond / std::chrono::duration<double>(span).count();
}

void becomeSubreaper() {
  ::prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0);
}

int reapChild(pid_t pid, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  int status = 0;
  for (;;) {
    const pid_t got = ::waitpid(pid, &status, WNOHANG);
    if (got == pid) return status;
    if (got < 0 && errno != EINTR) return -1;
    if (std::chrono::steady_clock::now() >= deadline) {
      ::kill(pid, SIGKILL);
      while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
      }
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

}  // namespace reliability
