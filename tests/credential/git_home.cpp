#include "tests/credential/git_home.h"

#include <unistd.h>

#include <cstdlib>

#include <gtest/gtest.h>

namespace credential_tests {

GitHome::GitHome() {
  const std::string bin = dir_.path() + "/bin";
  dir_.write("bin/.keep", "");
  EXPECT_EQ(::symlink(CREDENTIAL_HELPER_BIN, (bin + "/git-credential-korvel").c_str()), 0);
  options_.workingDirectory = dir_.path();
  options_.env = {
      {"HOME", dir_.path()},
      {"XDG_CONFIG_HOME", dir_.path() + "/.config"},
      {"GIT_CONFIG_GLOBAL", dir_.path() + "/gitconfig"},
      {"GIT_CONFIG_NOSYSTEM", "1"},
      {"GIT_CONFIG_PARAMETERS", std::nullopt},
      {"GIT_CONFIG_COUNT", std::nullopt},
      {"GIT_TERMINAL_PROMPT", "0"},
      // git's messages, which the tests read, in English whatever the machine's language.
      {"LC_ALL", "C"},
      {"GIT_ASKPASS", std::nullopt},
      {"SSH_ASKPASS", std::nullopt},
      {"PATH",
       bin + ":" + std::string(std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin")},
  };
  for (const char* proxy : {"http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY", "all_proxy",
                            "ALL_PROXY", "no_proxy", "NO_PROXY"})
    options_.env[proxy] = std::nullopt;
}

harness::Finished GitHome::git(const std::vector<std::string>& args,
                               const std::string& input) const {
  std::vector<std::string> argv = {"/usr/bin/git"};
  argv.insert(argv.end(), args.begin(), args.end());
  return harness::run(argv, input, options_);
}

}  // namespace credential_tests
