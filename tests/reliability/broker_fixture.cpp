#include "tests/reliability/broker_fixture.h"

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <thread>

namespace reliability {

using namespace std::chrono_literals;

BrokerFixture::BrokerFixture(const Options& options) : recordPath_(dir_.path() + "/requests") {
  const std::string readyPath = dir_.path() + "/ready";
  std::vector<std::string> argv;
  if (options.runAs) {
    // Another user must be able to write the ready and record files.
    ::chmod(dir_.path().c_str(), 0777);
    const std::string id = std::to_string(*options.runAs);
    argv = {"/usr/bin/setpriv", "--reuid=" + id, "--regid=" + id, "--clear-groups"};
  }
  // A version manager's interpreter may sit where another user cannot reach it.
  argv.push_back(options.runAs ? OTHER_USER_PYTHON_BIN : PYTHON_BIN);
  argv.push_back(options.script);
  argv.insert(argv.end(), options.arguments.begin(), options.arguments.end());
  if (options.records) {
    argv.push_back("--record");
    argv.push_back(recordPath_);
  }
  argv.push_back("--ready-file");
  argv.push_back(readyPath);
  testing_support::StartOptions start;
  start.pipeStdin = false;
  start.pipeStderr = false;
  process_ = std::make_unique<testing_support::Started>(argv, start);
  // A safety net only: the broker listens within a fraction of a second.
  const auto deadline = std::chrono::steady_clock::now() + 30s;
  while (::access(readyPath.c_str(), F_OK) != 0) {
    if (std::chrono::steady_clock::now() > deadline) return;
    std::this_thread::sleep_for(5ms);
  }
  listening_ = true;
}

BrokerFixture::~BrokerFixture() = default;

std::string BrokerFixture::requests() const {
  return testing_support::readFile(recordPath_);
}

bool BrokerFixture::waitForRequest() const {
  const auto deadline = std::chrono::steady_clock::now() + 30s;
  while (requests().find('\n') == std::string::npos) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(5ms);
  }
  return true;
}

BrokerFixture::Options scriptedBroker(const std::string& reply, std::vector<std::string> more) {
  BrokerFixture::Options options;
  options.script = TESTS_ROOT_DIR "/fixtures/test_broker.py";
  options.arguments = {"--reply", reply};
  options.arguments.insert(options.arguments.end(), more.begin(), more.end());
  return options;
}

}  // namespace reliability
