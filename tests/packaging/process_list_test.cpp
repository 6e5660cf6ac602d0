// What other local users see of a running wrapper in the process list: the init request's
// header values and URL password are blanked, the child's command line is not, and the init
// request still carries the real values.

#include <gtest/gtest.h>

#include <chrono>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "tests/harness/process_harness.h"

namespace {

using harness::readFile;
using harness::Started;

/// The words of /proc/PID/cmdline.
std::vector<std::string> commandLineOf(const std::string& pid) {
  const std::string area = readFile("/proc/" + pid + "/cmdline");
  std::vector<std::string> words;
  for (std::size_t at = 0; at < area.size();) {
    const std::size_t end = area.find('\0', at);
    words.push_back(area.substr(at, end - at));
    at = end == std::string::npos ? area.size() : end + 1;
  }
  return words;
}

/// The words of a freshly started process: the kernel fills its argument area in just after
/// the starter has been let go, so an empty reading is read again, within a safety limit.
std::vector<std::string> settledCommandLineOf(const std::string& pid) {
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  std::vector<std::string> words = commandLineOf(pid);
  while (words.empty() && std::chrono::steady_clock::now() < limit) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    words = commandLineOf(pid);
  }
  return words;
}

TEST(ProcessList, ShowsNeitherHeaderValuesNorTheUrlPasswordButTheChildsWordsUnchanged) {
  const harness::TempDir records;
  Started server({"/usr/bin/python3",
                  std::string(TESTS_ROOT_DIR) + "/fixtures/recording_http_server.py",
                  "--record-dir", records.path()});
  const std::string port = server.readStdoutLines(1);
  ASSERT_FALSE(port.empty());
  const std::string address = "127.0.0.1:" + port.substr(0, port.size() - 1);
  const std::string password = "hunter2-secret", key = "key-abc123", cookie = "session=s3cr3t";
  const auto blanked = [](const std::string& secret) { return std::string(secret.size(), '*'); };

  // The child is a shell that keeps its own words in view while cat relays.
  const std::vector<std::string> child = {"/bin/sh",       "-c",
                                          "cat; exit 0",   "child",
                                          "--init-header", "X-Api-Key: child-visible",
                                          "--init-url",    "http://cu:child-pw@127.0.0.1/"};
  // The wrapper's own words, as given and as the process list is to show them.
  const auto wrapperWords = [&](const std::string& pass, const std::string& apiKey,
                                const std::string& session) {
    std::vector<std::string> words = {TOOLPRIME_BIN,
                                      "--init-method",
                                      "POST",
                                      "--init-url",
                                      "http://tpuser:" + pass + "@" + address + "/init",
                                      "--init-header",
                                      "X-Api-Key: " + apiKey,
                                      "--init-header",
                                      "Cookie: " + session,
                                      "--init-request-body",
                                      "{}",
                                      "--"};
    words.insert(words.end(), child.begin(), child.end());
    return words;
  };
  const std::vector<std::string> argv = wrapperWords(password, key, cookie);
  const std::vector<std::string> shown =
      wrapperWords(blanked(password), blanked(key), blanked(cookie));

  Started wrapper(argv);
  ASSERT_TRUE(wrapper.waitForStderr("started subprocess: ")) << wrapper.err();
  std::smatch childPid;
  ASSERT_TRUE(std::regex_search(wrapper.err(), childPid, std::regex("\\(PID ([0-9]+)\\)\n")))
      << wrapper.err();

  EXPECT_EQ(commandLineOf(std::to_string(wrapper.pid())), shown);
  EXPECT_EQ(settledCommandLineOf(childPid[1].str()), child);

  // The first tool call makes the init request with the values as given.
  const std::string toolCall = "{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"tools/call\"}\n";
  wrapper.write(toolCall);
  EXPECT_EQ(wrapper.readStdoutLines(1), toolCall);
  const harness::Finished finished = wrapper.finish();
  EXPECT_TRUE(finished.ending.exited && finished.ending.code == 0) << finished.err;
  const std::string request = readFile(records.path() + "/0001.http");
  EXPECT_NE(request.find("\r\nX-Api-Key: " + key + "\r\n"), std::string::npos) << request;
  EXPECT_NE(request.find("\r\nCookie: " + cookie + "\r\n"), std::string::npos) << request;
  // Basic credentials of tpuser:hunter2-secret.
  EXPECT_NE(request.find("\r\nAuthorization: Basic dHB1c2VyOmh1bnRlcjItc2VjcmV0\r\n"),
            std::string::npos)
      << request;
}

}  // namespace
