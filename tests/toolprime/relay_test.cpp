#include <signal.h>

#include <algorithm>
#include <thread>

#include <gtest/gtest.h>

#include "tests/harness/process_harness.h"
#include "tests/toolprime/wrapper.h"

namespace {

using harness::Finished;
using harness::run;
using toolprime_tests::logMessages;
using toolprime_tests::wrap;

constexpr std::size_t kLongest = 10 * 1024 * 1024 - 1;

TEST(RelayTest, ClientLinesReachTheChildAsLines) {
  struct Case {
    const char* name;
    std::string input;
    std::string received;
  };
  const std::vector<Case> cases = {
      {"plain", "a\nb\n", "a\nb\n"},
      {"crlf becomes lf", "a\r\nb\r\n", "a\nb\n"},
      {"two crs keep one", "a\r\r\n", "a\r\n"},
      {"cr inside kept", "a\rb\n", "a\rb\n"},
      {"empty lines", "\n\r\n\n", "\n\n\n"},
      {"last line gets its lf", "a\nlast", "a\nlast\n"},
      {"last line cr dropped", "last\r", "last\n"},
      {"bytes are bytes", std::string("\0\xff\xfe{\"x\":1}\n", 11),
       std::string("\0\xff\xfe{\"x\":1}\n", 11)},
      {"empty input", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    harness::TempDir dir;
    const std::string file = dir.path() + "/received";
    Finished done = run(wrap({"/bin/sh", "-c", "cat > " + file}), c.input);
    EXPECT_EQ(done.ending.code, 0);
    EXPECT_EQ(harness::readFile(file), c.received);
  }
}

TEST(RelayTest, ChildLinesReachTheClientAsLines) {
  struct Case {
    const char* name;
    std::string printed;
    std::string out;
  };
  const std::vector<Case> cases = {
      {"crlf", "a\\r\\nb\\n", "a\nb\n"},
      {"two crs", "a\\r\\r\\n", "a\r\n"},
      {"empty line", "\\n", "\n"},
      {"no final lf", "x\\ny", "x\ny\n"},
      {"nul and invalid utf-8", "\\000\\377\\n", std::string("\0\xff\n", 3)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Finished done = run(wrap({"/bin/sh", "-c", "printf '" + c.printed + "'"}));
    EXPECT_EQ(done.out, c.out);
    EXPECT_EQ(done.ending.code, 0);
  }
}

TEST(RelayTest, LongestLinePassesBothWaysAndOneMoreByteEndsTheDirection) {
  const std::string longest(kLongest, 'x');
  // Through cat: both readers see the longest line.
  Finished echoed = run(wrap({"cat"}), longest + "\nafter\n");
  ASSERT_EQ(echoed.out.size(), kLongest + 1 + 6);
  EXPECT_EQ(echoed.out, longest + "\nafter\n");

  // Client to child: the over-long line and everything after it never reach the child.
  harness::TempDir dir;
  const std::string file = dir.path() + "/received";
  Finished cut = run(wrap({"/bin/sh", "-c", "cat > " + file}), "before\n" + longest + "y\nafter\n");
  EXPECT_EQ(cut.ending.code, 0);
  EXPECT_EQ(harness::readFile(file), "before\n");

  // The same for a last line without a line feed.
  Finished lastLine = run(wrap({"/bin/sh", "-c", "cat > " + file}), "before\n" + longest + "y");
  EXPECT_EQ(harness::readFile(file), "before\n");
  Finished lastFits = run(wrap({"cat"}), longest);
  EXPECT_EQ(lastFits.out.size(), kLongest + 1);
}

TEST(RelayTest, OverLongChildLineEndsThatDirectionButNotTheChild) {
  // The child prints a short line, an over-long one, then more output than a pipe holds, then
  // exits 4: the client sees only the first line, and the wrapper still ends with the child.
  Finished done =
      run(wrap({"/bin/sh", "-c",
                "echo first; head -c 10485760 /dev/zero | tr '\\0' z; echo; " CHILD_REPORT_BIN
                " lines 2000 1000; exit 4"}),
          "", {}, std::chrono::seconds(120));
  EXPECT_EQ(done.out, "first\n");
  EXPECT_TRUE(done.ending.exited);
  EXPECT_EQ(done.ending.code, 4);
}

TEST(RelayTest, ManyLinesKeepTheirOrderBothWays) {
  std::string input;
  for (int i = 0; i < 200000; ++i) input += "line " + std::to_string(i) + (i % 3 ? "\n" : "\r\n");
  std::string expected;
  for (int i = 0; i < 200000; ++i) expected += "line " + std::to_string(i) + "\n";
  harness::Started started(wrap({"cat"}));
  // Write from a thread of our own so that reading and writing overlap, as a real client does.
  std::thread writer([&] {
    started.write(input);
    started.closeStdin();
  });
  started.readStdoutLines(200000, std::chrono::seconds(120));
  writer.join();
  Finished done = started.finish();
  EXPECT_EQ(done.out.size(), expected.size());
  EXPECT_TRUE(done.out == expected);
}

/// Lines of the given sizes, line feed included, and how they end.
struct MixedLines {
  const char* name;
  std::vector<std::size_t> sizes;
  bool crlf = false;  // every other line ends in CR LF
  bool lastLineFeed = true;
};

/// The client's streams as pipes or, as some clients give them, socket pairs.
struct ClientStreams {
  const char* name;
  bool sockets;
};

/// Sends the lines through the wrapper around cat while reading its output, and checks that every
/// byte came back in order.
void expectRelayedWhole(const MixedLines& c, const ClientStreams& way) {
  std::string input;
  std::string expected;
  for (std::size_t i = 0; i < c.sizes.size(); ++i) {
    const bool crlf = c.crlf && i % 2 == 0 && c.sizes[i] > 1;
    const bool last = i + 1 == c.sizes.size();
    std::string text(c.sizes[i] - (crlf ? 2 : 1), static_cast<char>('a' + i % 26));
    if (!text.empty()) text[0] = static_cast<char>('A' + i % 26);  // a shifted line shows
    expected += text + "\n";
    input += text + (last && !c.lastLineFeed ? "" : crlf ? "\r\n" : "\n");
  }
  harness::StartOptions options;
  options.socketStreams = way.sockets;
  harness::Started started(wrap({"cat"}), options);
  std::thread writer([&] {
    started.write(input);
    started.closeStdin();
  });
  started.readStdoutLines(c.sizes.size(), std::chrono::seconds(120));
  writer.join();
  Finished done = started.finish();
  EXPECT_EQ(done.ending.code, 0) << done.err;
  ASSERT_EQ(done.out.size(), expected.size());
  EXPECT_TRUE(done.out == expected)
      << "bytes differ at "
      << std::mismatch(done.out.begin(), done.out.end(), expected.begin()).first - done.out.begin();
}

TEST(RelayTest, LongAndShortLinesMixedKeepTheirOrderAndBytesBothWays) {
  // Lines that fill the buffer exactly, that make it grow, carry what is pending to the front or
  // give the large buffer back, with short lines between them.
  constexpr std::size_t kMiB = 1 << 20;
  const std::vector<MixedLines> cases = {
      {"lines of exactly the first buffer", {kMiB, kMiB, kMiB, kMiB, 7}},
      {"just over half the buffer", {600000, 600000, 600000, 600000, 600000}},
      {"long and short in turn", {70000, 1, 2 * kMiB + 3, 5, 65536, 65537, 2, 300000, 9}},
      {"around the long-line sizes", {131071, 131072, 131073, 1, 262143, 262144, 262145, 4}},
      {"growing then shrinking", {100, 3 * kMiB, 5 * kMiB, 100, kMiB / 2, 200}},
      {"long crlf lines", {300000, 300000, 65540, 1048575, 3}, true},
      // An empty line's only span is the line feed added after it, not a byte in the buffer.
      {"empty crlf lines before long ones", {2, 700000, 2, kMiB, 2, 2, 700001}, true},
      {"long last line without a line feed", {500000, 1500000}, false, false},
  };
  const std::vector<ClientStreams> streams = {{"pipes", false}, {"sockets", true}};
  for (const ClientStreams& way : streams) {
    for (const MixedLines& c : cases) {
      SCOPED_TRACE(std::string(c.name) + ", " + way.name);
      expectRelayedWhole(c, way);
    }
  }
}

TEST(RelayTest, ExitStatusAndExitLog) {
  struct Case {
    const char* name;
    std::string script;
    int status;
    std::vector<std::string> log;
  };
  const std::vector<Case> cases = {
      {"success", "exit 0", 0, {}},
      {"status 3", "exit 3", 3, {"[toolprime] subprocess exited with code 3"}},
      {"status 255", "exit 255", 255, {"[toolprime] subprocess exited with code 255"}},
      {"killed", "kill -KILL $$", 255, {"[toolprime] subprocess exited with code -1"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Finished done = run(wrap({"/bin/sh", "-c", c.script}));
    EXPECT_EQ(done.ending.code, c.status);
    std::vector<std::string> log = logMessages(done.err);
    ASSERT_GE(log.size(), 1u);
    EXPECT_TRUE(
        log[0].starts_with("[toolprime] started subprocess: [/bin/sh -c " + c.script + "] (PID "))
        << log[0];
    EXPECT_EQ(std::vector<std::string>(log.begin() + 1, log.end()), c.log);
  }
}

TEST(RelayTest, EarlyChildExitIsNoticedOnlyWhenTheClientInputEnds) {
  harness::Started started(wrap({"/bin/sh", "-c", "exit 5"}));
  ASSERT_TRUE(started.waitForStderr("started subprocess"));
  // The child has gone; the client keeps writing, more than a pipe holds, and nothing ends.
  for (int i = 0; i < 2000; ++i) started.write(std::string(1000, 'q') + "\n");
  EXPECT_FALSE(started.waitForStderr("exited", std::chrono::milliseconds(300)));
  Finished done = started.finish();
  EXPECT_EQ(done.ending.code, 5);
  EXPECT_EQ(logMessages(done.err).back(), "[toolprime] subprocess exited with code 5");
}

TEST(RelayTest, ShutdownWaitsForAGrandchildHoldingTheOutput) {
  Finished done = run(wrap({CHILD_REPORT_BIN, "grandchild", "300", "from the grandchild"}));
  EXPECT_EQ(done.out, "from the grandchild\n");
  EXPECT_EQ(done.ending.code, 0);
}

TEST(RelayTest, ChildOutputFlowsWhileTheClientIsIdle) {
  harness::Started started(wrap({"cat"}));
  started.write("ping\n");
  EXPECT_EQ(started.readStdoutLines(1), "ping\n") << "each line is passed on at once";
  started.write("pong\r\n");
  EXPECT_EQ(started.readStdoutLines(2), "ping\npong\n");
  EXPECT_EQ(started.finish().ending.code, 0);
}

}  // namespace

namespace {

/// An init endpoint that accepts and never answers, so that an init request, once begun, stays
/// under way and holds back the line that began it.
struct HangingInitEndpoint {
  harness::TempDir records;
  harness::Started server{{"/usr/bin/env", "python3",
                           TESTS_ROOT_DIR "/fixtures/recording_http_server.py", "--record-dir",
                           records.path(), "--script", R"({"*": {"action": "hang"}})"}};

  /// The wrapper's command line with this endpoint and `child` (`cat` unless given); empty
  /// when the server never told its port.
  std::vector<std::string> wrapperArgv(const std::vector<std::string>& child = {"cat"}) {
    const std::string port = server.readStdoutLines(1);
    if (port.empty()) return {};
    std::vector<std::string> argv = {TOOLPRIME_BIN,
                                     "--init-method",
                                     "POST",
                                     "--init-url",
                                     "http://127.0.0.1:" + port.substr(0, port.size() - 1) + "/",
                                     "--"};
    argv.insert(argv.end(), child.begin(), child.end());
    return argv;
  }
};

TEST(RelayTest, LinesBeforeAToolCallGoAheadOfTheInitRequestAndTheRestWaits) {
  HangingInitEndpoint endpoint;
  const std::vector<std::string> argv = endpoint.wrapperArgv();
  ASSERT_FALSE(argv.empty());
  harness::Started wrapper(argv);
  // All three lines arrive in one read, so they sit in the buffer together.
  wrapper.write("before\n{\"method\":\"tools/call\"}\nafter\n");
  EXPECT_EQ(wrapper.readStdoutLines(1), "before\n");
  ASSERT_TRUE(wrapper.waitForStderr("intercepted tools/call"));
  EXPECT_EQ(wrapper.readStdoutLines(2, std::chrono::milliseconds(500)), "before\n")
      << "neither the tool call nor what follows it may pass before the init request ends";
  wrapper.kill(SIGTERM);
  EXPECT_EQ(wrapper.finish().ending.code, 0);
}

TEST(RelayTest, AToolCallAmongManyBufferedLinesIsFoundWhateverItsNeighbours) {
  // Lines that cannot be tool calls pass in runs; every line that might be one is decoded.
  std::string plain, jsonLike, lookAlikes;
  for (int i = 0; i < 1500; ++i) plain += "line " + std::to_string(i) + " of plain text\n";
  for (int i = 0; i < 400; ++i) {
    jsonLike += R"({"jsonrpc":"2.0","method":"notifications/progress","params":{"n":)" +
                std::to_string(i) + "}}" + (i % 7 == 0 ? "\r\n" : "\n");
  }
  lookAlikes = R"({"method":"x","params":{"method":"tools/call"}})"
               "\n"
               R"({"note":"a \"quoted\" word"})"
               "\n"
               R"(["tools/call"])"
               "\n"
               R"({"method":"tools/call"} trailing)"
               "\n";
  struct Case {
    const char* name;
    std::string before;
    std::string toolCall;
  };
  const std::vector<Case> cases = {
      {"after plain lines", plain,
       R"({"method":"tools/call"})"
       "\n"},
      {"after notifications, with a carriage return", jsonLike,
       R"({"id":7,"method":"tools/call"})"
       "\r\n"},
      {"after look-alikes, escaped", jsonLike + lookAlikes + plain,
       R"({"METHOD":"tools\/call"})"
       "\n"},
      {"after look-alikes, a unicode escape", lookAlikes,
       R"({"method":"tools\u002fcall"})"
       "\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HangingInitEndpoint endpoint;
    const std::vector<std::string> argv = endpoint.wrapperArgv();
    ASSERT_FALSE(argv.empty());
    harness::Started wrapper(argv);
    wrapper.write(c.before + c.toolCall + "after\n");
    std::string expected = c.before;
    for (std::size_t at; (at = expected.find("\r\n")) != std::string::npos;) expected.erase(at, 1);
    const std::size_t lines =
        static_cast<std::size_t>(std::count(expected.begin(), expected.end(), '\n'));
    EXPECT_EQ(wrapper.readStdoutLines(lines), expected);
    ASSERT_TRUE(wrapper.waitForStderr("intercepted tools/call"));
    EXPECT_EQ(wrapper.readStdoutLines(lines + 1, std::chrono::milliseconds(300)), expected)
        << "the tool call waits for the init request";
    wrapper.kill(SIGTERM);
    EXPECT_EQ(wrapper.finish().ending.code, 0);
  }
}

TEST(RelayTest, LongLinesBeforeAToolCallAreWithTheChildBeforeTheInitRequestStarts) {
  // Long runs go out while the reader reads on; the tool call waits until they are out.
  // The child stores what it reads; when the init request starts, no more than its input pipe
  // (at most 256 KiB) and its own buffer (128 KiB) can still lack.
  constexpr std::size_t kMayLack = 384 << 10;
  const std::vector<std::vector<std::size_t>> cases = {
      {2 << 20}, {700000, 1, 70000, 3 << 20}, {65537, 65537, 65537, 65537, 65537, 65537, 65537}};
  for (const std::vector<std::size_t>& sizes : cases) {
    SCOPED_TRACE("lines of " + std::to_string(sizes.front()) + ", ...");
    harness::TempDir dir;
    const std::string file = dir.path() + "/received";
    HangingInitEndpoint endpoint;
    const std::vector<std::string> argv = endpoint.wrapperArgv({"/bin/sh", "-c", "cat > " + file});
    ASSERT_FALSE(argv.empty());
    harness::Started wrapper(argv);
    std::string lines;
    for (const std::size_t size : sizes) lines += std::string(size - 1, 'x') + "\n";
    wrapper.write(lines + "{\"method\":\"tools/call\"}\nafter\n");
    ASSERT_TRUE(wrapper.waitForStderr("intercepted tools/call"));
    EXPECT_GE(harness::readFile(file).size() + kMayLack, lines.size());
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_TRUE(harness::readFile(file) == lines)
        << "the lines before the tool call arrive whole, and nothing after it";
    wrapper.kill(SIGTERM);
    EXPECT_EQ(wrapper.finish().ending.code, 0);
  }
}

TEST(RelayTest, LineEndingInsideASkippedStringIsNoToolCallAndScanningGoesOn) {
  HangingInitEndpoint endpoint;
  const std::vector<std::string> argv = endpoint.wrapperArgv();
  ASSERT_FALSE(argv.empty());
  harness::Started wrapper(argv);
  // Passed on at once: taken for a tool call, it would wait for the init request.
  wrapper.write("{\"id\":1,\"x\":\"abc\n");
  EXPECT_EQ(wrapper.readStdoutLines(1), "{\"id\":1,\"x\":\"abc\n");
  wrapper.write("{\"method\":\"tools/call\"}\n");
  EXPECT_TRUE(wrapper.waitForStderr("intercepted tools/call"));
  wrapper.kill(SIGTERM);
  EXPECT_EQ(wrapper.finish().ending.code, 0);
}

}  // namespace
