#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <string>
#include <vector>

#include "tests/harness/process_harness.h"
#include "tests/toolprime/wrapper.h"

namespace {

using namespace std::chrono_literals;
using harness::Finished;

const std::string kServerEntry =
    std::string(TESTS_SOURCE_DIR) +
    "/node_modules/@modelcontextprotocol/server-everything/dist/index.js";

/// The wrapper's own log messages, without date and time and without the child's lines.
std::vector<std::string> wrapperMessages(const std::string& err) {
  std::vector<std::string> messages;
  for (const std::string& message : toolprime_tests::logMessages(err))
    if (message.starts_with("[toolprime] ")) messages.push_back(message);
  return messages;
}

TEST(RealClientTest, SdkClientAndEverythingServerTalkThroughTheWrapper) {
  const std::string node = NODE_BIN;
  if (node.empty() || node.ends_with("NOTFOUND")) GTEST_SKIP() << "node is not installed";
  if (access(kServerEntry.c_str(), R_OK) != 0)
    GTEST_SKIP() << "npm packages missing: scripts/setup.sh runs npm ci in tests/mcp_client";

  harness::TempDir dir;
  const std::string wrapperLog = dir.path() + "/wrapper.log";
  // The driver serves the init request itself and holds its answer back for a moment: a tool
  // answer that arrived meanwhile would show that the tool call passed the wrapper early.
  const Finished done = harness::run({node, std::string(TESTS_SOURCE_DIR) + "/drive_wrapper.mjs",
                                      TOOLPRIME_BIN, kServerEntry, wrapperLog},
                                     {}, {}, 120s);
  const std::string err = harness::readFile(wrapperLog);
  SCOPED_TRACE("driver's stderr:\n" + done.err + "\nwrapper's stderr:\n" + err);

  EXPECT_EQ(done.ending.code, 0);
  const std::vector<std::string> expectedEvents = {
      "initialize: server mcp-servers/everything, tools capability true",
      "tools/list: echo true, get-sum true",
      R"(init request: POST /init x-init-token=t1 body={"session":"mcp"})",
      "init answer released after 0 tool answers",
      "tools/call echo: Echo: first call isError=false",
      "tools/call get-sum: The sum of 2 and 40 is 42. isError=false",
  };
  EXPECT_EQ(harness::splitLines(done.out), expectedEvents);

  // One interception and one init line, in that order, and nothing failed.
  const std::vector<std::string> messages = wrapperMessages(err);
  const std::regex initLine(
      R"(\[toolprime\] init POST http://127\.0\.0\.1:[0-9]+/init -> 200 \([0-9.]+(ns|µs|ms|s)\): init ok)");
  const auto intercepted = std::find(messages.begin(), messages.end(),
                                     "[toolprime] intercepted tools/call, triggering init");
  const auto init = std::find_if(messages.begin(), messages.end(), [&](const std::string& m) {
    return std::regex_match(m, initLine);
  });
  ASSERT_NE(intercepted, messages.end());
  ASSERT_NE(init, messages.end());
  EXPECT_LT(intercepted, init);
  EXPECT_EQ(std::count(messages.begin(), messages.end(), *intercepted), 1);
  EXPECT_EQ(std::count_if(messages.begin(), messages.end(),
                          [](const std::string& m) { return m.starts_with("[toolprime] init "); }),
            1);
}

}  // namespace
