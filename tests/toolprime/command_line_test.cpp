#include <gtest/gtest.h>

#include <regex>

#include "tests/harness/process_harness.h"
#include "tests/toolprime/wrapper.h"

namespace {

using harness::run;

const std::string kUsage =
    "Usage: toolprime --init-method METHOD --init-url URL [--init-header 'Key: Value'] "
    "[--init-request-body BODY] -- COMMAND [ARGS...]\n";

// One row for each form a refusal takes; the parser's own tests hold every rule of the grammar.
TEST(CommandLineTest, RejectedCommandLinesPrintTheirMessageAndStatusOne) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::string err;
  };
  const std::vector<Case> cases = {
      // There is no help output: a word the grammar refuses, then the usage line.
      {"help", {"--help"}, "toolprime: unknown flag: --help\n" + kUsage},
      // A well-formed command line that lacks a value: the complaint alone.
      {"empty method",
       {"--init-method", "", "--init-url", "u", "--", "true"},
       "toolprime: --init-method and --init-url are required\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> argv = {TOOLPRIME_BIN};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    harness::Finished done = run(argv);
    EXPECT_EQ(done.err, c.err);
    EXPECT_EQ(done.out, "");
    EXPECT_TRUE(done.ending.exited);
    EXPECT_EQ(done.ending.code, 1);
  }
}

TEST(CommandLineTest, OptionsAfterTheSeparatorBelongToTheChild) {
  harness::Finished done =
      run({TOOLPRIME_BIN, "--init-method", "POST", "--init-url", "U", "--init-method", "GET", "--",
           CHILD_REPORT_BIN, "report", "--init-url", "X"});
  EXPECT_EQ(done.ending.code, 0);
  // Searched for, not compared whole, since the child's report holds other fields too.
  EXPECT_NE(done.out.find("arg=report\narg=--init-url\narg=X\n"), std::string::npos) << done.out;
}

TEST(CommandLineTest, StartFailuresAreFatalLines) {
  struct Case {
    const char* name;
    std::vector<std::string> command;
    harness::EnvChanges env;
  };
  harness::TempDir dir;
  const std::string notExecutable = dir.write("data", "x", 0644);
  // In "relative path entry" the search meets sh through "." first, and that must fail even though
  // /bin, later in PATH, has it too.
  const std::vector<Case> cases = {
      {"not in path", {"no-such-program-here"}, {}},
      {"path unset", {"sh", "-c", "true"}, {{"PATH", std::nullopt}}},
      {"relative path entry", {"sh"}, {{"PATH", ".:/bin:/usr/bin"}}},
      {"not executable", {notExecutable}, {}},
      {"missing file", {dir.path() + "/missing"}, {}},
      // A name is shown escaped, so that it can never split the log line.
      {"line feed in a name", {"no\nsuch"}, {}},
      {"line feed in a path", {dir.path() + "/no\nsuch"}, {}},
  };
  // The dot does not match a line feed and the whole of stderr must match, so a second line or an
  // unescaped line feed in a name fails the case.
  const std::regex fatal(
      R"(^\d{4}/\d\d/\d\d \d\d:\d\d:\d\d \[toolprime\] starting subprocess: .+\n$)");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    harness::StartOptions options;
    options.env = c.env;
    options.workingDirectory = "/bin";  // so that "." holds sh
    harness::Finished done = run(toolprime_tests::wrap(c.command), "", options);
    EXPECT_TRUE(std::regex_match(done.err, fatal)) << done.err;
    EXPECT_EQ(done.ending.code, 1);
  }
}

}  // namespace
