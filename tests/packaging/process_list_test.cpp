// What other local users see of a running wrapper in the process list: the init request's
// header values and URL password are blanked, the child's command line is not, and the init
// request still carries the real values; a refused command line has its URL passwords blanked
// while its complaint is being written.

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "tests/harness/process_harness.h"

extern char** environ;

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

/// A pipe whose buffer is already full, so that a program writing to it waits there until the
/// test reads.
struct FullPipe {
  int read = -1;
  int write = -1;

  FullPipe() {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) return;
    read = ends[0];
    write = ends[1];
    ::fcntl(write, F_SETPIPE_SZ, 4096);
    const int flags = ::fcntl(write, F_GETFL);
    ::fcntl(write, F_SETFL, flags | O_NONBLOCK);
    const std::string filler(4096, 'x');
    while (::write(write, filler.data(), filler.size()) > 0) {
    }
    ::fcntl(write, F_SETFL, flags);
  }
  ~FullPipe() {
    if (read >= 0) ::close(read);
    closeWriteEnd();
  }
  void closeWriteEnd() {
    if (write >= 0) ::close(write);
    write = -1;
  }
  FullPipe(const FullPipe&) = delete;
  FullPipe& operator=(const FullPipe&) = delete;
};

TEST(ProcessList, ARefusedCommandLineShowsNoURLPasswordWhileItsComplaintWaits) {
  const std::string usage =
      "Usage: toolprime --init-method METHOD --init-url URL [--init-header 'Key: Value'] "
      "[--init-request-body BODY] -- COMMAND [ARGS...]\n";
  struct Case {
    const char* name;
    std::vector<std::string> words;  // after the program's name
    std::vector<std::string> shown;  // what the process list shows of them
    std::string complaint;
  };
  const Case cases[] = {
      {"an option with its URL joined to it",
       {"--init-url=http://u:S3CRET@h/", "--", "srv"},
       {"--init-url=http://u:******@h/", "--", "srv"},
       "toolprime: unknown flag: --init-url=http://u:***@h/\n"},
      {"a URL after a refused word",
       {"--init-method", "GET", "--init-urll", "http://u:S3CRET@h/", "--", "srv"},
       {"--init-method", "GET", "--init-urll", "http://u:******@h/", "--", "srv"},
       "toolprime: unknown flag: --init-urll\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Standard error is full: the wrapper stays in its write of the complaint.
    FullPipe stderrPipe;
    ASSERT_GE(stderrPipe.write, 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, stderrPipe.write, 2);
    std::vector<std::string> argv = {TOOLPRIME_BIN};
    argv.insert(argv.end(), c.words.begin(), c.words.end());
    std::vector<char*> pointers;
    for (std::string& word : argv) pointers.push_back(word.data());
    pointers.push_back(nullptr);
    pid_t pid = -1;
    const int spawned =
        posix_spawn(&pid, TOOLPRIME_BIN, &actions, nullptr, pointers.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ASSERT_EQ(spawned, 0);

    std::vector<std::string> shown = {TOOLPRIME_BIN};
    shown.insert(shown.end(), c.shown.begin(), c.shown.end());
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    std::vector<std::string> seen = commandLineOf(std::to_string(pid));
    while (seen != shown && std::chrono::steady_clock::now() < limit) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      seen = commandLineOf(std::to_string(pid));
    }
    EXPECT_EQ(seen, shown);

    stderrPipe.closeWriteEnd();  // the test's copy; the wrapper's goes when it ends
    const std::string err = harness::readUntilEnd(stderrPipe.read);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
    EXPECT_EQ(err.substr(err.find_first_not_of('x')), c.complaint + usage);
  }
}

}  // namespace
