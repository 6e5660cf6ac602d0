#pragma once

#include <memory>
#include <string>
#include <vector>

#include "tests/support/process_harness.h"

namespace credential_tests {

/// The scriptable test broker (tests/fixtures/test_broker.py) listening on the broker's real
/// abstract name, started with the given options plus a record file and a ready file. The
/// constructor returns once it listens; the destructor kills it if it is still there.
class TestBroker {
 public:
  explicit TestBroker(const std::vector<std::string>& options);
  TestBroker(const TestBroker&) = delete;
  TestBroker& operator=(const TestBroker&) = delete;
  ~TestBroker();

  /// The bytes of every request the broker has read so far, as they arrived.
  std::string requests() const;
  /// True once any client has sent a request.
  bool contacted() const;

 private:
  testing_support::TempDir dir_;
  std::string recordPath_;
  std::unique_ptr<testing_support::Started> process_;
};

/// Options for a broker that answers `json` followed by a line feed, then `more`.
std::vector<std::string> replying(const std::string& json,
                                  const std::vector<std::string>& more = {});

}  // namespace credential_tests
