/*
 * Runs a Python broker script as a child process for one test and learns about it through two
 * files in a temporary directory. The constructor polls for the ready file, while the query
 * methods look only at the record file.
 */
#include "tests/credential/test_broker.h"

#include <unistd.h>

#include <chrono>
#include <thread>

#include <gtest/gtest.h>

namespace credential_tests {

using namespace std::chrono_literals;

TestBroker::TestBroker(const std::vector<std::string>& options)
    : recordPath_(dir_.path() + "/requests") {
  const std::string readyPath = dir_.path() + "/ready";
  std::vector<std::string> argv = {PYTHON_BIN,     TESTS_ROOT_DIR "/fixtures/test_broker.py",
                                   "--record",     recordPath_,
                                   "--ready-file", readyPath};
  argv.insert(argv.end(), options.begin(), options.end());
  testing_support::StartOptions start;
  start.pipeStdin = false;
  start.pipeStderr = false;
  process_ = std::make_unique<testing_support::Started>(argv, start);
  // A safety net only: the broker is listening within a fraction of a second.
  const auto deadline = std::chrono::steady_clock::now() + 30s;
  while (::access(readyPath.c_str(), F_OK) != 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      ADD_FAILURE() << "the test broker did not start listening";
      // The failure is recorded without throwing, so the object still gets built and the test body
      // goes on.
      return;
    }
    std::this_thread::sleep_for(5ms);
  }
}

// Members are destroyed in reverse order, so process_ goes before the directory that holds its
// files.
TestBroker::~TestBroker() = default;

std::string TestBroker::requests() const {
  return testing_support::readFile(recordPath_);
}

bool TestBroker::contacted() const {
  return ::access(recordPath_.c_str(), F_OK) == 0;
}

// For example, replying("{}", {"--x"}) gives "--reply", "{}\n", "--x".
std::vector<std::string> replying(const std::string& json, const std::vector<std::string>& more) {
  std::vector<std::string> options = {"--reply", json + "\n"};
  options.insert(options.end(), more.begin(), more.end());
  return options;
}

}  // namespace credential_tests
