// The interception step inside the relay: which lines trigger the init request, that it happens
// once and before the tool call reaches the child, and that its outcome changes nothing in
// what the child and the client see.

#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <string_view>

#include "tests/init_request/test_servers.h"

namespace init_request_tests {
namespace {

const std::string kIntercepted = "[toolprime] intercepted tools/call, triggering init";

/// A child that, for each line it reads, first makes a request naming the line's number to
/// `url`, then writes the line: the server's record shows when each line reached the child.
std::vector<std::string> reportingChild(const std::string& url) {
  return {"sh", "-c",
          "n=0; while IFS= read -r line; do n=$((n+1)); curl -s -o /dev/null \"$0?line=$n\"; "
          "printf '%s\\n' \"$line\"; done",
          url};
}

/// The request targets the server received, in order.
std::vector<std::string> targets(const RecordingServer& server) {
  std::vector<std::string> result;
  for (const RecordedRequest& request : server.requests()) {
    const std::string& line = request.requestLine;
    const std::size_t start = line.find(' ') + 1;
    result.push_back(line.substr(start, line.rfind(' ') - start));
  }
  return result;
}

std::size_t countOf(const std::vector<std::string>& messages, const std::string& message) {
  return static_cast<std::size_t>(std::ranges::count(messages, message));
}

TEST(Interception, OnlyTheFirstSingleToolCallTriggersTheInitRequestBeforeItReachesTheChild) {
  const RecordingServer server;
  const std::string input =
      R"([{"jsonrpc":"2.0","id":1,"method":"tools/call"}])"
      "\n"
      R"({"jsonrpc":"2.0","id":2,"method":"tools/list"})"
      "\n"
      R"({"jsonrpc":"2.0","id":3,"params":{"method":"tools/call"},"method":"ping"})"
      "\n"
      R"({"jsonrpc":"2.0","id":4,"METHOD":"tools/call"})"
      "\n" +
      toolCallLine(5) + toolCallLine(6);
  const harness::Finished done = runWrapper(initOptions("POST", server.url("/init")), input, {},
                                            reportingChild(server.url("/child")));
  EXPECT_EQ(done.out, input);
  EXPECT_EQ(done.ending.code, 0);
  const std::vector<std::string> seen = targets(server);
  ASSERT_EQ(seen.size(), 7u) << done.err;
  EXPECT_EQ(std::ranges::count(seen, "/init"), 1);
  // The child gets the METHOD line, the fourth, only after the init request has been made.
  const auto init = std::ranges::find(seen, "/init");
  const auto fourth = std::ranges::find(seen, "/child?line=4");
  EXPECT_LT(init, fourth);
  const std::vector<std::string> messages = logMessages(done.err);
  EXPECT_EQ(countOf(messages, kIntercepted), 1u) << done.err;
}

TEST(Interception, ToolCallAsTheFirstLineIsHeldUntilTheInitRequestIsDone) {
  const RecordingServer server;
  const harness::Finished done =
      runWrapper(initOptions("GET", server.url("/init")), toolCallLine(1) + "{}\n", {},
                 reportingChild(server.url("/child")));
  EXPECT_EQ(targets(server), (std::vector<std::string>{"/init", "/child?line=1", "/child?line=2"}));
  const std::vector<std::string> messages = logMessages(done.err);
  const auto at = std::ranges::find(messages, kIntercepted);
  ASSERT_NE(at, messages.end()) << done.err;
  ASSERT_NE(at + 1, messages.end());
  EXPECT_TRUE((at + 1)->starts_with("[toolprime] init GET " + server.url("/init") + " -> 200 ("));
}

TEST(Interception, NoToolCallNoInitRequest) {
  const RecordingServer server;
  const std::string input = R"({"jsonrpc":"2.0","id":1,"method":"initialize"})"
                            "\n"
                            R"({"method":"TOOLS/CALL"})"
                            "\n"
                            R"({"method":"tools/call "})"
                            "\n";
  const harness::Finished done = runWrapper(initOptions("POST", server.url("/init")), input);
  EXPECT_EQ(done.out, input);
  EXPECT_TRUE(server.requests().empty());
  EXPECT_EQ(countOf(logMessages(done.err), kIntercepted), 0u) << done.err;
}

/// Whether the process has libcurl mapped.
bool hasLibcurlMapped(pid_t pid) {
  const std::string maps = harness::readFile("/proc/" + std::to_string(pid) + "/maps");
  EXPECT_FALSE(maps.empty());
  return maps.find("/libcurl.so") != std::string::npos;
}

/// Waits until the process no longer has libcurl mapped; false after 60 s.
bool waitUntilLibcurlUnmapped(pid_t pid) {
  for (int tries = 0; tries < 60000; ++tries) {
    if (!hasLibcurlMapped(pid)) return true;
    ::usleep(1000);
  }
  return false;
}

// Until the first tool call the wrapper carries nothing of the HTTP library, not even mapped. The
// tool call goes on as soon as its init request has ended, and the library goes after it.
TEST(Interception, LibcurlIsLoadedOnlyForTheInitRequest) {
  const RecordingServer server;
  harness::Started wrapper(wrapperArgv(initOptions("GET", server.url("/init"))), wrapperStart());
  const std::string ping = "{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"ping\"}\n";
  wrapper.write(ping);
  ASSERT_EQ(wrapper.readStdoutLines(1), ping);
  EXPECT_FALSE(hasLibcurlMapped(wrapper.pid()));
  wrapper.write(toolCallLine(2));
  ASSERT_EQ(wrapper.readStdoutLines(2), ping + toolCallLine(2));
  wrapper.write(ping);
  ASSERT_EQ(wrapper.readStdoutLines(3), ping + toolCallLine(2) + ping);
  EXPECT_TRUE(waitUntilLibcurlUnmapped(wrapper.pid()));
  EXPECT_EQ(wrapper.finish().ending.code, 0);
  EXPECT_EQ(server.requests().size(), 1u);
}

TEST(Interception, AFailedInitRequestIsNotRepeatedAndChangesNothingForTheChild) {
  const RecordingServer server(R"({"/init":{"status":503,"body":"down"}})");
  const std::string input = toolCallLine(1) + "{\"method\":\"ping\"}\n" + toolCallLine(2);
  const harness::Finished done =
      runWrapper(initOptions("POST", server.url("/init")), input, {}, {"sh", "-c", "cat; exit 3"});
  EXPECT_EQ(done.out, input);
  EXPECT_TRUE(done.ending.exited);
  EXPECT_EQ(done.ending.code, 3);
  EXPECT_EQ(server.requests().size(), 1u);
  const std::vector<std::string> messages = logMessages(done.err);
  EXPECT_EQ(countOf(messages, kIntercepted), 1u);
  EXPECT_EQ(countOf(messages,
                    "[toolprime] init failed: init request returned 503: down "
                    "(forwarding tools/call anyway)"),
            1u)
      << done.err;
  EXPECT_EQ(countOf(messages, "[toolprime] subprocess exited with code 3"), 1u);
}

}  // namespace
}  // namespace init_request_tests
