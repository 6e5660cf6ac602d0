// korvel-broker-probe, the built program, against the test broker.

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "tests/harness/process_harness.h"
#include "tests/harness/test_broker.h"

namespace broker_tests {
namespace {

using namespace std::chrono_literals;
using harness::Finished;
using harness::kNobody;
using harness::StartOptions;
using harness::TestBroker;

// "YYYY-MM-DDThh:mm:ss" and an optional fraction of one to nine digits, the last not a zero.
bool looksLikeUtcTime(std::string_view text) {
  const std::string_view shape = "dddd-dd-ddTdd:dd:dd";
  // Checked first so that text[i] in the loop and the substr() after it stay within the text.
  if (text.size() < shape.size()) return false;
  for (std::size_t i = 0; i < shape.size(); ++i) {
    const bool digit = text[i] >= '0' && text[i] <= '9';
    if (shape[i] == 'd' ? !digit : text[i] != shape[i]) return false;
  }
  const std::string_view fraction = text.substr(shape.size());
  if (fraction.empty()) return true;
  // The size counts the dot, so 2 to 10 means one to nine digits: ".5" goes on to the digit check,
  // a lone "." does not.
  if (fraction.size() < 2 || fraction.size() > 10 || fraction[0] != '.') return false;
  if (fraction.substr(1).find_first_not_of("0123456789") != std::string_view::npos) return false;
  // ".5" passes and ".50" fails; back() has a character to look at because the size is at least 2
  // here.
  return fraction.back() != '0';
}

StartOptions inTimeZone(const std::string& tz) {
  StartOptions options;
  options.env["TZ"] = tz;
  return options;
}

Finished runProbe(const std::vector<std::string>& arguments = {},
                  const StartOptions& options = {}) {
  std::vector<std::string> argv = {BROKER_PROBE_BIN};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  return harness::run(argv, {}, options);
}

// One line on standard output, nothing on standard error, status 0: on every path.
void expectOneLine(const Finished& probe, const std::string& line) {
  EXPECT_EQ(probe.out, line + "\n");
  EXPECT_EQ(probe.err, "");
  EXPECT_TRUE(probe.ending.exited);
  EXPECT_EQ(probe.ending.code, 0);
}

// A reply that can't be used still has to end in one line and status 0, so good and bad replies
// share one table and one check.
TEST(ProbeTest, PrintsTheReplyOrWhatWentWrong) {
  struct Case {
    const char* name;
    // Options that script the broker. `--cut-after 7` on {"a":"bcd"} lets {"a":"b through, so the
    // probe meets the end inside a text and reports an unexpected EOF.
    std::vector<std::string> broker;
    std::string line;
  };
  const std::vector<Case> cases = {
      {"members sorted at every level",
       {"--reply", R"({"b":1,"a":{"d":[{"z":1,"y":2}],"c":2}})"},
       R"({"a":{"c":2,"d":[{"y":2,"z":1}]},"b":1})"},
      {"null", {"--reply", "null\n"}, "null"},
      {"empty object", {"--reply", "{}"}, "{}"},
      {"whitespace dropped",
       {"--reply", " {\n \"a\" : [ 1 , true , null ] }\n"},
       R"({"a":[1,true,null]})"},
      {"numbers by the number rules",
       {"--reply", R"({"a":1.0,"b":2.50,"c":1E2,"d":0.000001,"e":0.0000001,"f":1.5e-7,)"
                   R"("g":100000000000000000000,"h":1e21,"i":-0,"j":12345678901234567890})"},
       R"({"a":1,"b":2.5,"c":100,"d":0.000001,"e":1e-7,"f":1.5e-7,"g":100000000000000000000,)"
       R"("h":1e+21,"i":-0,"j":12345678901234567000})"},
      {"tiny number prints as 0", {"--reply", R"({"n":1e-400})"}, R"({"n":0})"},
      {"texts from their decoded characters",
       {"--reply", R"({"t":"\u00e9\/<&>\u003c\u2028\u2029\n"})"},
       "{\"t\":\"\xc3\xa9/\\u003c\\u0026\\u003e\\u003c\\u2028\\u2029\\n\"}"},
      {"invalid utf-8 prints as the replacement character",
       {"--reply-hex", "7b2274223a22ff227d"},
       "{\"t\":\"\xef\xbf\xbd\"}"},
      {"later duplicate wins",
       {"--reply", R"({"k":1,"o":{"x":1,"x":2},"k":3})"},
       R"({"k":3,"o":{"x":2}})"},
      {"second value ignored", {"--reply", R"({"a":1}{"b":2})"}, R"({"a":1})"},
      {"dripped slowly", {"--reply", R"({"a":[1,2,3]})", "--drip", "0.01"}, R"({"a":[1,2,3]})"},
      {"number, literal and escape split between reads",
       {"--reply", R"({"n":12345,"t":true,"u":"\u00e9"})", "--split-at", "7,16,29"},
       "{\"n\":12345,\"t\":true,\"u\":\"\xc3\xa9\"}"},
      {"object while the broker holds on", {"--reply", R"({"a":1})", "--hold"}, R"({"a":1})"},
      {"closed without answering", {}, "read from broker failed: EOF"},
      {"closed in the middle of the object",
       {"--reply", R"({"a":)"},
       "read from broker failed: unexpected EOF"},
      {"cut short",
       {"--reply", R"({"a":"bcd"})", "--cut-after", "7"},
       "read from broker failed: unexpected EOF"},
      {"reset",
       {"--reset"},
       "read from broker failed: read unix @->@korvel-broker: read: connection reset by peer"},
      {"array",
       {"--reply", "[1]"},
       "read from broker failed: type mismatch: reply is an array, expected an object or null"},
      {"text",
       {"--reply", "\"x\"\n"},
       "read from broker failed: type mismatch: reply is a string, expected an object or null"},
      {"number",
       {"--reply", "7\n"},
       "read from broker failed: type mismatch: reply is a number, expected an object or null"},
      {"true",
       {"--reply", "true\n"},
       "read from broker failed: type mismatch: reply is a boolean, expected an object or null"},
      {"false",
       {"--reply", "false"},
       "read from broker failed: type mismatch: reply is a boolean, expected an object or null"},
      {"huge number",
       {"--reply", R"({"n":[1e400]})"},
       "read from broker failed: type mismatch: number 1e400 does not fit in a double"},
      {"not json",
       {"--reply", "hello\n"},
       "read from broker failed: invalid character 'h' looking for beginning of value"},
      {"nested too deep",
       {"--reply", std::string(10001, '[') + std::string(10001, ']')},
       "read from broker failed: invalid character '[' exceeded max depth"},
      {"nested as deep as allowed",
       {"--reply", "{\"a\":" + std::string(9999, '[') + std::string(9999, ']') + "}"},
       "{\"a\":" + std::string(9999, '[') + std::string(9999, ']') + "}"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Lives for one pass of the loop, so the next case can start a broker with its own script on
    // the same name.
    TestBroker broker(c.broker);
    expectOneLine(runProbe(), c.line);
  }
}

TEST(ProbeTest, NoBrokerListening) {
  expectOneLine(
      runProbe(),
      "dial @korvel-broker failed: dial unix @korvel-broker: connect: connection refused");
  // Linux compares abstract socket names over their full length, so a name with a zero byte at its
  // end is another address. The probe has to dial the bare name and is refused although this
  // broker exists.
  TestBroker trailingZero({"--trailing-zero", "--no-accept"});
  expectOneLine(
      runProbe(),
      "dial @korvel-broker failed: dial unix @korvel-broker: connect: connection refused");
}

TEST(ProbeTest, SendsOnePingLine) {
  TestBroker broker({"--reply", "{}"});
  harness::Started probe({BROKER_PROBE_BIN}, inTimeZone("UTC"));
  const pid_t pid = probe.pid();
  expectOneLine(probe.finish(), "{}");
  const std::string request = broker.requests();
  const std::string head = "{\"now\":\"";
  // The members come in sorted order with `now` first, so what varies besides the pid lies between
  // head and tail. The Z belongs to the tail because the probe runs in UTC.
  const std::string tail = "Z\",\"op\":\"ping\",\"pid\":" + std::to_string(pid) + "}\n";
  // An ASSERT, since the length computed next would wrap around for a request shorter than head
  // and tail together.
  ASSERT_TRUE(request.starts_with(head) && request.ends_with(tail)) << request;
  // What is left has no Z: "...T10:20:30.5Z" gives "...T10:20:30.5". An extra request line would
  // end up in here and fail the time check.
  const std::string now = request.substr(head.size(), request.size() - head.size() - tail.size());
  EXPECT_TRUE(looksLikeUtcTime(now)) << now;
}

TEST(ProbeTest, TimeCarriesTheLocalOffset) {
  struct Case {
    const char* tz;
    const char* ending;
  };
  // POSIX zone rules, which need no zone files: the offset is the negated value.
  for (const Case& c : {Case{"UTC0", "Z"}, Case{"IST-5:30", "+05:30"}, Case{"XYZ3", "-03:00"}}) {
    SCOPED_TRACE(c.tz);
    TestBroker broker({"--reply", "{}"});
    expectOneLine(runProbe({}, inTimeZone(c.tz)), "{}");
    const std::string request = broker.requests();
    // The text that closes `now` and opens the next member ties the offset to the end of the time:
    // for IST-5:30 it is +05:30","op".
    const std::string ending = std::string(c.ending) + "\",\"op\"";
    EXPECT_NE(request.find(ending), std::string::npos) << request;
  }
}

TEST(ProbeTest, IgnoresArguments) {
  TestBroker broker({"--reply", R"({"ok":true})"});
  expectOneLine(runProbe({"--help", "get", "-x"}), R"({"ok":true})");
}

TEST(ProbeTest, BrokenStandardOutputEndsItAsBySigpipe) {
  // The broker answers only once the probe's standard output has been closed.
  harness::TempDir dir;
  // Does not exist yet; writing it is the signal that lets the broker answer.
  const std::string go = dir.path() + "/go";
  TestBroker broker({"--reply", "{}", "--wait-file", go});
  harness::Started probe({BROKER_PROBE_BIN});
  // Has to come before the file is written. The other way round, the probe could print its line
  // into an open pipe and exit with status 0.
  probe.closeStdout();
  dir.write("go", "");
  const harness::Ending ending = probe.wait();
  EXPECT_FALSE(ending.exited);
  EXPECT_EQ(ending.signal, SIGPIPE);
}

TEST(ProbeTest, BrokerGoneBeforeTheWriteIsReported) {
  // The broker closes at once; the probe's write then fails or its read finds the reset. Either
  // way it prints one line and is not killed by SIGPIPE.
  TestBroker broker({"--close-at-once"});
  const Finished probe = runProbe();
  // The failed write has one exact text; for the read just the prefix is fixed, as its reason
  // depends on when the close is noticed.
  EXPECT_TRUE(probe.out ==
                  "write to broker failed: write unix @->@korvel-broker: write: broken pipe\n" ||
              probe.out.starts_with("read from broker failed: "))
      << probe.out;
  EXPECT_TRUE(probe.ending.exited);
  EXPECT_EQ(probe.ending.code, 0);
}

TEST(ProbeTest, TrustsOnlyItsOwnUserOrRoot) {
  if (::geteuid() != 0) GTEST_SKIP() << "starting processes as another user needs root";
  {
    TestBroker broker({.arguments = {"--reply", "{}"}, .runAs = kNobody});
    expectOneLine(runProbe(),
                  "dial @korvel-broker failed: dial unix @korvel-broker: refusing "
                  "broker running as uid 65534 (expected uid 0 or root)");
  }
  {
    // A root broker serves a probe run by nobody, from a copy nobody can reach.
    TestBroker broker({"--reply", R"({"who":"root"})"});
    const harness::TempDir dir;
    // asUser() gives the start of a command line and the probe's path follows it, so runProbe(),
    // which puts the probe first, does not fit here.
    std::vector<std::string> argv = harness::asUser(kNobody);
    argv.push_back(harness::copyForOtherUsers(dir, BROKER_PROBE_BIN));
    expectOneLine(harness::run(argv), R"({"who":"root"})");
  }
}

TEST(ProbeTest, BrokerThatNeverAnswersTimesOut) {
#ifdef SANITIZED_BUILD
  GTEST_SKIP() << "a real time limit: checked in the build without sanitizers";
#endif
  // Keeps the connection open without a reply, so the read gets neither data nor an end and it
  // takes the probe's own time limit to finish it.
  TestBroker broker({"--hold"});
  // Taken before the probe starts, so the measured time includes the start and is longer than the
  // wait itself. That is why the check below is a lower bound.
  const auto started = std::chrono::steady_clock::now();
  expectOneLine(runProbe(), "read from broker failed: read unix @->@korvel-broker: i/o timeout");
  EXPECT_GE(std::chrono::steady_clock::now() - started, 10s);
}

}  // namespace
}  // namespace broker_tests
