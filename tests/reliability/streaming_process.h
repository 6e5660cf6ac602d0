#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/process_harness.h"

namespace reliability {

/// A program started with bare pipes on its standard input and output and its standard error
/// going to a file, for tests that stream more data than they should keep in memory and that
/// write and read at the same time from different threads.
class StreamingProcess {
 public:
  StreamingProcess(const std::vector<std::string>& argv, const std::string& errorFile);
  StreamingProcess(const StreamingProcess&) = delete;
  StreamingProcess& operator=(const StreamingProcess&) = delete;
  /// Kills and reaps the program if the test has not waited for it.
  ~StreamingProcess();

  pid_t pid() const { return pid_; }
  int input() const { return input_; }
  int output() const { return output_; }

  /// Writes all of `data` to the program's input; false when the program stopped taking it.
  bool write(std::string_view data);
  void closeInput();
  void closeOutput();
  /// Reads up to `size` bytes of output; 0 at its end.
  std::size_t read(char* into, std::size_t size);
  /// Reads the rest of the output (to its end) and waits for the program.
  testing_support::Ending finish(std::chrono::milliseconds limit = std::chrono::seconds(120));

 private:
  pid_t pid_ = -1;
  int input_ = -1;
  int output_ = -1;
  bool reaped_ = false;
};

}  // namespace reliability
