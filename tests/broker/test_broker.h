#pragma once

#include <memory>
#include <string>
#include <vector>

#include "tests/support/process_harness.h"

namespace broker_tests {

/// tests/fixtures/test_broker.py, listening on the broker's abstract name once the constructor
/// has returned. `options` script what it does (see the top of that file); `launcher` is put in
/// front of it, as in {"/usr/bin/setpriv", "--reuid=65534", ...}. Killed when it goes.
class TestBroker {
 public:
  explicit TestBroker(const std::vector<std::string>& options,
                      const std::vector<std::string>& launcher = {});

  /// The exact bytes of the requests the broker has read so far.
  std::string recorded() const;
  /// Waits for the broker to exit after its last connection.
  testing_support::Ending wait();

 private:
  testing_support::TempDir dir_;
  std::unique_ptr<testing_support::Started> process_;
};

/// The command that runs a program as the unprivileged user nobody (uid and gid 65534).
std::vector<std::string> asNobody();

/// How many descriptors this process has open.
int openDescriptorCount();

}  // namespace broker_tests
