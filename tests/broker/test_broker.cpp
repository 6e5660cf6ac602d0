#include "tests/broker/test_broker.h"

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <stdexcept>
#include <thread>

namespace broker_tests {

using namespace std::chrono_literals;

TestBroker::TestBroker(const std::vector<std::string>& options,
                       const std::vector<std::string>& launcher) {
  // Open to all, so that a broker started as another user can leave its files here.
  ::chmod(dir_.path().c_str(), 0777);
  const std::string ready = dir_.path() + "/ready";
  std::vector<std::string> argv = launcher;
  // The system's interpreter when there is one: wrappers found earlier in PATH can take seconds
  // to start it.
  if (std::filesystem::exists("/usr/bin/python3")) {
    argv.push_back("/usr/bin/python3");
  } else {
    argv.insert(argv.end(), {"/usr/bin/env", "python3"});
  }
  argv.push_back(TESTS_ROOT_DIR "/fixtures/test_broker.py");
  for (const std::string& option :
       {std::string("--ready-file"), ready, std::string("--record"), dir_.path() + "/record"}) {
    argv.push_back(option);
  }
  argv.insert(argv.end(), options.begin(), options.end());
  testing_support::StartOptions start;
  start.pipeStdin = false;
  process_ = std::make_unique<testing_support::Started>(argv, start);
  // A safety net only: the broker is normally listening within a fraction of a second.
  const auto giveUp = std::chrono::steady_clock::now() + 30s;
  while (!std::filesystem::exists(ready)) {
    if (std::chrono::steady_clock::now() > giveUp) {
      throw std::runtime_error("test broker did not start: " + process_->err());
    }
    std::this_thread::sleep_for(5ms);
  }
}

std::string TestBroker::recorded() const {
  return testing_support::readFile(dir_.path() + "/record");
}

testing_support::Ending TestBroker::wait() {
  return process_->finish().ending;
}

std::vector<std::string> asNobody() {
  return {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
}

int openDescriptorCount() {
  int count = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    ++count;
  }
  return count;
}

}  // namespace broker_tests
