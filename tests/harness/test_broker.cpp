#include "tests/harness/test_broker.h"

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <stdexcept>
#include <thread>

#include <gtest/gtest.h>

namespace harness {
namespace {

// A safety net only: the broker listens within a fraction of a second.
constexpr auto kStartLimit = 30s;
constexpr auto kRequestLimit = 30s;

// The broker's command line. A broker run as another user reads its script from a copy in the
// broker's own folder, since the checkout may lie where only its owner can look.
std::vector<std::string> brokerCommand(const TestBroker::Options& options, const TempDir& dir) {
  std::vector<std::string> argv;
  if (options.runAs) argv = asUser(*options.runAs);
  // A version manager's interpreter may sit where another user cannot reach it.
  argv.push_back(options.runAs ? OTHER_USER_PYTHON_BIN : PYTHON_BIN);
  const std::string script =
      options.script.empty() ? TESTS_ROOT_DIR "/fixtures/test_broker.py" : options.script;
  argv.push_back(options.runAs ? copyForOtherUsers(dir, script) : script);
  argv.insert(argv.end(), options.arguments.begin(), options.arguments.end());
  return argv;
}

std::string describe(const Ending& ending) {
  return ending.exited ? "exit code " + std::to_string(ending.code)
                       : "signal " + std::to_string(ending.signal);
}

}  // namespace

TestBroker::TestBroker(const std::vector<std::string>& arguments)
    : TestBroker(Options{.arguments = arguments}) {}

TestBroker::TestBroker(const Options& options)
    : recordPath_(dir_.path() + "/requests"), readyPath_(dir_.path() + "/ready") {
  // Another user must be able to write the ready and record files.
  if (options.runAs) ::chmod(dir_.path().c_str(), 0777);
  std::vector<std::string> argv = brokerCommand(options, dir_);
  if (options.records) argv.insert(argv.end(), {"--record", recordPath_});
  argv.insert(argv.end(), {"--ready-file", readyPath_});
  StartOptions start;
  start.pipeStdin = false;
  start.pipeStderr = false;
  process_ = std::make_unique<Started>(argv, start);
  listening_ = waitUntilListening();
}

TestBroker::~TestBroker() = default;

// Fails the test when the broker ends or the time runs out before its ready file appears; what
// the broker wrote on its standard error is then in the test's own.
bool TestBroker::waitUntilListening() {
  const auto deadline = std::chrono::steady_clock::now() + kStartLimit;
  while (::access(readyPath_.c_str(), F_OK) != 0) {
    if (!process_->running()) {
      ADD_FAILURE() << "the test broker ended before it listened, with "
                    << describe(process_->wait());
      return false;
    }
    if (std::chrono::steady_clock::now() > deadline) {
      ADD_FAILURE() << "the test broker did not start listening within " << kStartLimit.count()
                    << " s";
      return false;
    }
    std::this_thread::sleep_for(5ms);
  }
  return true;
}

std::string TestBroker::requests() const {
  return readFile(recordPath_);
}

bool TestBroker::contacted() const {
  return ::access(recordPath_.c_str(), F_OK) == 0;
}

bool TestBroker::waitForRequest() const {
  const auto deadline = std::chrono::steady_clock::now() + kRequestLimit;
  while (requests().find('\n') == std::string::npos) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(5ms);
  }
  return true;
}

Ending TestBroker::wait() {
  return process_->finish().ending;
}

std::vector<std::string> replying(const std::string& json, std::vector<std::string> more) {
  std::vector<std::string> arguments = {"--reply", json + "\n"};
  arguments.insert(arguments.end(), more.begin(), more.end());
  return arguments;
}

std::string copyForOtherUsers(const TempDir& dir, const std::string& path) {
  namespace fs = std::filesystem;
  const fs::path copy = fs::path(dir.path()) / fs::path(path).filename();
  std::error_code error;
  fs::copy_file(path, copy, fs::copy_options::overwrite_existing, error);
  if (error) throw std::runtime_error("copying " + path + ": " + error.message());
  // Read for everyone; run for everyone where the original runs.
  const bool runs = ::access(path.c_str(), X_OK) == 0;
  ::chmod(copy.c_str(), runs ? 0755 : 0644);
  struct stat folder {};
  if (::stat(dir.path().c_str(), &folder) == 0)
    ::chmod(dir.path().c_str(), (folder.st_mode & 07777) | 0755);
  return copy.string();
}

std::vector<std::string> asUser(uid_t user) {
  const std::string id = std::to_string(user);
  return {"/usr/bin/setpriv", "--reuid=" + id, "--regid=" + id, "--clear-groups"};
}

}  // namespace harness
