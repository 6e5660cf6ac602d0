#pragma once

#include <sys/types.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tests/harness/process_harness.h"

namespace harness {

/// A broker for the tests, listening on the broker's real abstract name: a Python fixture
/// script with its arguments, to which the broker adds "--ready-file FILE" and, for a script
/// that records, "--record FILE". The constructor returns once the broker listens, or once it
/// has failed the test for not listening; the destructor kills the broker if it is still there.
class TestBroker {
 public:
  /// Every member has an initializer, so that a caller names only those it sets.
  struct Options {
    std::vector<std::string> arguments{};  // the script's own options
    std::string script{};                  // empty: tests/fixtures/test_broker.py
    bool records = true;                   // the script takes --record
    std::optional<uid_t> runAs{};          // started through setpriv as this user and its group
  };

  /// The scriptable test broker (see the top of tests/fixtures/test_broker.py) with these
  /// options, as this process's user.
  explicit TestBroker(const std::vector<std::string>& arguments);
  explicit TestBroker(const Options& options);
  TestBroker(const TestBroker&) = delete;
  TestBroker& operator=(const TestBroker&) = delete;
  ~TestBroker();

  bool listening() const { return listening_; }
  /// The exact bytes of every request the broker has read so far, as they arrived.
  std::string requests() const;
  /// True once any client has sent a request.
  bool contacted() const;
  /// Waits until a whole request line has arrived; false when none came within the limit.
  bool waitForRequest() const;
  /// Waits for the broker to exit after its last connection.
  Ending wait();

 private:
  bool waitUntilListening();

  TempDir dir_;
  std::string recordPath_;
  std::string readyPath_;
  std::unique_ptr<Started> process_;
  bool listening_ = false;
};

/// Options for the scriptable test broker to answer `json` and a line feed, then `more`.
std::vector<std::string> replying(const std::string& json, std::vector<std::string> more = {});

/// The unprivileged user nobody, whose id is also its group's.
constexpr uid_t kNobody = 65534;

/// A copy of the file at `path` in `dir`, readable by every user (and runnable, where the file
/// is), with `dir` opened to every user: what a process run as another user needs from the
/// checkout, which may lie in a folder that only its owner can enter. Throws where the copy
/// cannot be made, which fails the test.
std::string copyForOtherUsers(const TempDir& dir, const std::string& path);

/// The command that runs a program as another user, with that user's id as its group and no
/// supplementary groups.
std::vector<std::string> asUser(uid_t user);

}  // namespace harness
