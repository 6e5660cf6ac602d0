#pragma once

#include <string>
#include <vector>

#include "tests/harness/process_harness.h"

namespace credential_tests {

/// A home of git's own for one test: a global configuration file that the test writes, no
/// system configuration, no prompts, no proxies, and the built helper on the search path as
/// git-credential-korvel.
class GitHome {
 public:
  GitHome();

  const std::string& path() const { return dir_.path(); }

  /// Sets up git's global configuration.
  void configure(const std::string& text) const { dir_.write("gitconfig", text); }

  /// Trusts the certificate authority at `caFile` for HTTPS.
  void trust(const std::string& caFile) { options_.env["GIT_SSL_CAINFO"] = caFile; }

  /// Runs git with `args` in this home.
  harness::Finished git(const std::vector<std::string>& args, const std::string& input = "") const;

 private:
  harness::TempDir dir_;
  harness::StartOptions options_;
};

}  // namespace credential_tests
