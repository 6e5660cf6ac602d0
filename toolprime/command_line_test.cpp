#include "toolprime/command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace toolprime {
namespace {

using Words = std::vector<std::string_view>;

TEST(ParseArgsTest, RejectsMalformedCommandLines) {
  struct Case {
    const char* name;
    Words words;
    std::string message;
    bool usageFollows = true;
  };
  const std::string required = "--init-method and --init-url are required";
  const std::vector<Case> cases = {
      {"no words", {}, "no command specified (missing -- separator)"},
      {"no separator",
       {"--init-method", "GET", "--init-url", "u"},
       "no command specified (missing -- separator)"},
      {"separator last", {"--init-method", "GET", "--"}, "no command specified after --"},
      {"url without value", {"--init-url"}, "--init-url requires a value"},
      {"method without value",
       {"--init-url", "u", "--init-method"},
       "--init-method requires a value"},
      {"header without value", {"--init-header"}, "--init-header requires a value"},
      {"body without value", {"--init-request-body"}, "--init-request-body requires a value"},
      {"help", {"--help", "--", "x"}, "unknown flag: --help"},
      {"short help", {"-h"}, "unknown flag: -h"},
      {"equals form", {"--init-url=http://x", "--", "x"}, "unknown flag: --init-url=http://x"},
      {"equals form, its password hidden",
       {"--init-url=http://u:S3CRET@h/", "--", "x"},
       "unknown flag: --init-url=http://u:***@h/"},
      {"empty word", {"", "--", "x"}, "unknown flag: "},
      {"command before separator", {"server", "--", "x"}, "unknown flag: server"},
      {"case matters", {"--Init-Url", "u", "--", "x"}, "unknown flag: --Init-Url"},
      {"separator taken as a value", {"--init-url", "--", "server"}, "unknown flag: server"},
      // Well-formed, but without a method or a URL: no usage line.
      {"no method", {"--init-url", "u", "--", "x"}, required, false},
      {"no url", {"--init-method", "GET", "--", "x"}, required, false},
      {"neither", {"--", "x"}, required, false},
      {"empty method", {"--init-method", "", "--init-url", "u", "--", "x"}, required, false},
      {"empty url", {"--init-method", "GET", "--init-url", "", "--", "x"}, required, false},
      {"emptied by a later occurrence",
       {"--init-method", "GET", "--init-url", "u", "--init-method", "", "--", "x"},
       required,
       false},
      // The grammar is checked first: a broken command line gets its own message.
      {"no method and no separator",
       {"--init-url", "u"},
       "no command specified (missing -- separator)"},
      {"no method and separator last", {"--init-url", "u", "--"}, "no command specified after --"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::expected<config, CommandLineError> parsed = parseArgs(c.words);
    ASSERT_FALSE(parsed);
    EXPECT_EQ(parsed.error().error.message(), c.message);
    EXPECT_EQ(parsed.error().usageFollows, c.usageFollows);
  }
}

TEST(ParseArgsTest, ComplaintIsTheMessageAndTheUsageLineWhereItFollows) {
  const std::string usage =
      "Usage: toolprime --init-method METHOD --init-url URL [--init-header 'Key: Value'] "
      "[--init-request-body BODY] -- COMMAND [ARGS...]";
  EXPECT_EQ(complaintText(parseArgs(Words{"--help"}).error()), "unknown flag: --help\n" + usage);
  EXPECT_EQ(complaintText(parseArgs(Words{"--", "x"}).error()),
            "--init-method and --init-url are required");
}

TEST(ParseArgsTest, FillsTheConfig) {
  const Words words = {"--init-method",
                       "GET",
                       "--init-header",
                       "A: 1",
                       "--init-url",
                       "u1",
                       "--init-method",
                       "POST",
                       "--init-header",
                       "B: 2",
                       "--init-header",
                       "--",
                       "--init-url",
                       "u2",
                       "--init-request-body",
                       "",
                       "--",
                       "server",
                       "--init-url",
                       "X"};
  const std::expected<config, CommandLineError> parsed = parseArgs(words);
  ASSERT_TRUE(parsed) << complaintText(parsed.error());
  EXPECT_EQ(parsed->initMethod, "POST") << "the last occurrence wins";
  EXPECT_EQ(parsed->initURL, "u2");
  EXPECT_EQ(parsed->initHeaders, (std::vector<std::string>{"A: 1", "B: 2", "--"}));
  EXPECT_EQ(parsed->initRequestBody, "");
  EXPECT_EQ(parsed->command, (std::vector<std::string>{"server", "--init-url", "X"}))
      << "words after the separator belong to the child";
}

}  // namespace
}  // namespace toolprime
