#pragma once

#include <string>
#include <vector>

namespace toolprime_tests {

/// The wrapper's command line with the two required options, then "--" and the child command.
inline std::vector<std::string> wrap(std::vector<std::string> command) {
  std::vector<std::string> argv = {TOOLPRIME_BIN, "--init-method",           "POST",
                                   "--init-url",  "http://127.0.0.1:9/init", "--"};
  argv.insert(argv.end(), command.begin(), command.end());
  return argv;
}

/// The log lines of standard error with their date and time cut off.
inline std::vector<std::string> logMessages(const std::string& err) {
  std::vector<std::string> messages;
  std::size_t at = 0;
  while (at < err.size()) {
    std::size_t end = err.find('\n', at);
    if (end == std::string::npos) end = err.size();
    std::string line = err.substr(at, end - at);
    // "YYYY/MM/DD HH:MM:SS " is 20 characters.
    if (line.size() > 20 && line[4] == '/' && line[7] == '/' && line[13] == ':')
      line = line.substr(20);
    messages.push_back(line);
    at = end + 1;
  }
  return messages;
}

}  // namespace toolprime_tests
