#pragma once

#include <sys/types.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/process_harness.h"

namespace reliability {

/// A broker for the tests on the broker's real abstract name: a Python fixture script with its
/// options, to which the fixture adds "--record FILE" (for the scriptable test broker) and
/// "--ready-file FILE". Started, when asked, as another user. The constructor returns once the
/// broker listens; the destructor kills it if it is still there.
class BrokerFixture {
 public:
  struct Options {
    std::string script;  // tests/fixtures/test_broker.py or tests/reliability/bulk_broker.py
    std::vector<std::string> arguments;
    bool records = true;         // the script takes --record
    std::optional<uid_t> runAs;  // started through setpriv as this user and its group
  };

  explicit BrokerFixture(const Options& options);
  BrokerFixture(const BrokerFixture&) = delete;
  BrokerFixture& operator=(const BrokerFixture&) = delete;
  ~BrokerFixture();

  bool listening() const { return listening_; }
  /// The bytes of every request that the broker has read so far.
  std::string requests() const;
  /// Waits until a request has arrived; false when none came within the limit.
  bool waitForRequest() const;

 private:
  testing_support::TempDir dir_;
  std::string recordPath_;
  std::unique_ptr<testing_support::Started> process_;
  bool listening_ = false;
};

/// The scriptable test broker answering `reply` (sent exactly as given) with further options.
BrokerFixture::Options scriptedBroker(const std::string& reply, std::vector<std::string> more = {});

}  // namespace reliability
