// brokerclient against the test broker on the real abstract socket name.

#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "brokerclient/broker_connection.h"
#include "brokerclient/messages.h"
#include "brokerclient/reply_reader.h"
#include "json/json_writer.h"
#include "tests/harness/test_broker.h"

namespace broker_tests {
namespace {

using namespace std::chrono_literals;
using brokerclient::BrokerConnection;
using brokerclient::dialBroker;
using brokerclient::getRequest;
using brokerclient::readReply;
using brokerclient::sendRequest;
using harness::kNobody;
using harness::TestBroker;

/// How many descriptors this process has open.
int openDescriptorCount() {
  // The iterator's own descriptor for the directory is counted as well. It is there in each count
  // alike, so comparing two counts still shows exactly what was opened or closed between them.
  int count = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    ++count;
  }
  return count;
}

// Gives a text in either case, so that a dial which succeeds against expectation shows up as
// "connected" in the comparison. The connection is local and does not outlive the call.
std::string dialFailure() {
  support::Result<BrokerConnection> connection = dialBroker();
  return connection ? "connected" : connection.error().message();
}

// Each failure must leave the descriptor count as it was: a socket made for the attempt and not
// closed would raise it by one.
TEST(DialBrokerTest, FailsAtOnceAndLeavesNothingOpen) {
  struct Case {
    const char* name;
    std::vector<std::string> brokerOptions;  // empty: no broker at all
    std::string failure;
  };
  // An abstract socket name is compared over its full length, zero bytes included. A broker bound
  // to the name plus one zero byte therefore has a different name, and the dial is refused just as
  // if nobody listened.
  const std::vector<Case> cases = {
      {"nobody listens", {}, "dial unix @korvel-broker: connect: connection refused"},
      {"name bound with a trailing zero byte",
       {"--trailing-zero", "--no-accept"},
       "dial unix @korvel-broker: connect: connection refused"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<TestBroker> broker;
    // Empty options leave the pointer null, so that no broker runs in that case; otherwise the
    // broker lives until the end of the round.
    if (!c.brokerOptions.empty()) broker = std::make_unique<TestBroker>(c.brokerOptions);
    // Counted once the broker has started, so that whatever the harness holds open for it is in
    // both counts.
    const int before = openDescriptorCount();
    EXPECT_EQ(dialFailure(), c.failure);
    EXPECT_EQ(openDescriptorCount(), before);
  }
}

TEST(DialBrokerTest, FullQueueFailsWithoutWaiting) {
  // With a queue of 0 the first pending connection fills it.
  TestBroker broker({"--no-accept", "--backlog", "0"});
  // Kept in scope to the end of the test: it is this connection, never accepted, that occupies the
  // queue while the second dial is tried.
  support::Result<BrokerConnection> first = dialBroker();
  ASSERT_TRUE(first) << first.error().message();
  const int before = openDescriptorCount();
  // This is the wording of EAGAIN, which connect gives on a full queue only to a non-blocking
  // socket. A blocking one would wait for room, and the test would hang here.
  EXPECT_EQ(dialFailure(), "dial unix @korvel-broker: connect: resource temporarily unavailable");
  EXPECT_EQ(openDescriptorCount(), before);
}

// Follows one descriptor through a move: open after the dial, closed through the new owner, and
// not counted again once both objects are gone.
TEST(DialBrokerTest, GivesACloseOnExecSocketThatClosesOnce) {
  TestBroker broker({"--hold"});
  const int before = openDescriptorCount();
  {
    support::Result<BrokerConnection> connection = dialBroker();
    ASSERT_TRUE(connection) << connection.error().message();
    // Exactly one more: the dial may not leave a helper descriptor behind beside the socket.
    EXPECT_EQ(openDescriptorCount(), before + 1);
    EXPECT_TRUE(::fcntl(connection->fd(), F_GETFD) & FD_CLOEXEC);
    BrokerConnection moved = std::move(*connection);
    moved.close();
    // The count is back while both objects still exist, so it was close that released the
    // descriptor and not a destructor.
    EXPECT_EQ(openDescriptorCount(), before);
  }
  // Both the closed object and the one moved from have been destroyed by now, which must change
  // nothing.
  EXPECT_EQ(openDescriptorCount(), before);
}

TEST(DialBrokerTest, RefusesABrokerRunAsAnotherUser) {
  if (::geteuid() != 0) GTEST_SKIP() << "starting a broker as another user needs root";
  TestBroker broker({.arguments = {"--hold"}, .runAs = kNobody});
  // The broker is running already, so a refused dial has to come back to this count: the socket it
  // used for finding out the broker's user must be closed too.
  const int before = openDescriptorCount();
  EXPECT_EQ(dialFailure(),
            "dial unix @korvel-broker: refusing broker running as uid 65534 (expected uid 0 or "
            "root)");
  EXPECT_EQ(openDescriptorCount(), before);
}

// Compares the bytes the broker received with the whole request, so that a missing line feed, a
// blank between members or another order of keys fails.
TEST(SendRequestTest, WritesOneLineOfCompactSortedJson) {
  struct Case {
    const char* name;
    json::JsonValue request;
    std::string bytes;
  };
  const std::vector<Case> cases = {
      {"get", getRequest("example.com", "https"),
       "{\"host\":\"example.com\",\"op\":\"get\",\"protocol\":\"https\"}\n"},
      {"get without protocol", getRequest("h", ""),
       "{\"host\":\"h\",\"op\":\"get\",\"protocol\":\"\"}\n"},
      {"escaped so that it stays one line", getRequest("a<b&c>\r\n\x01", "x\"\\"),
       "{\"host\":\"a\\u003cb\\u0026c\\u003e\\r\\n\\u0001\",\"op\":\"get\",\"protocol\":"
       "\"x\\\"\\\\\"}\n"},
      {"ping", brokerclient::pingRequest("2026-12-15T21:04:05Z", 4242),
       "{\"now\":\"2026-12-15T21:04:05Z\",\"op\":\"ping\",\"pid\":4242}\n"},
      {"negative pid", brokerclient::pingRequest("t", -7),
       "{\"now\":\"t\",\"op\":\"ping\",\"pid\":-7}\n"},
      {"larger than the socket buffer", getRequest(std::string(1 << 20, 'h'), "p"),
       "{\"host\":\"" + std::string(1 << 20, 'h') + "\",\"op\":\"get\",\"protocol\":\"p\"}\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A broker of its own for each case keeps the requests apart. It is declared before the
    // connection, so the connection is destroyed first.
    TestBroker broker({"--reply", "null\n"});
    support::Result<BrokerConnection> connection = dialBroker();
    ASSERT_TRUE(connection) << connection.error().message();
    support::Result<> sent = sendRequest(*connection, c.request);
    ASSERT_TRUE(sent) << sent.error().message();
    // null is a valid reply in the getReply shape, so this one reader serves the ping cases as
    // well.
    ASSERT_TRUE(readReply(*connection, brokerclient::getReply));
    EXPECT_EQ(broker.requests(), c.bytes);
  }
}

TEST(SendRequestTest, GoneBrokerIsAFailureNotASignal) {
  // The default action of SIGPIPE would end this test if the write raised it.
  const auto previous = ::signal(SIGPIPE, SIG_DFL);
  TestBroker broker({"--close-at-once"});
  support::Result<BrokerConnection> connection = dialBroker();
  ASSERT_TRUE(connection) << connection.error().message();
  // Without this wait the request could be written before the close, and the send would succeed.
  broker.wait();  // the broker has accepted and closed the connection
  support::Result<> sent = sendRequest(*connection, getRequest("h", "p"));
  ::signal(SIGPIPE, previous);
  // Checked only after the disposition is restored, because a failing ASSERT leaves the test at
  // once.
  ASSERT_FALSE(sent);
  EXPECT_EQ(sent.error().message(), "write unix @->@korvel-broker: write: broken pipe");
}

// Flattens a reply to one comparable text, in the mapping's own order:
// {"username":"u","password":"p"} becomes "password=p;username=u;". An empty mapping gives the
// empty text, and a failure begins with "error: ".
std::string getReplyText(const support::Result<brokerclient::GetReply>& reply) {
  if (!reply) return "error: " + reply.error().message();
  std::string text;
  for (const auto& [key, value] : *reply) text += key + "=" + value + ";";
  return text;
}

// A reply from a broker that runs as each case scripts it, read in the getReply shape.
std::string exchange(const std::vector<std::string>& brokerOptions,
                     brokerclient::ReplyTimeLimit limit = std::nullopt) {
  // Failures to dial or send come back as texts of their own, since ASSERT cannot be used in a
  // function that returns a value. The prefixes tell which step failed when a case does not match.
  TestBroker broker(brokerOptions);
  support::Result<BrokerConnection> connection = dialBroker();
  if (!connection) return "dial failed: " + connection.error().message();
  if (support::Result<> sent = sendRequest(*connection, getRequest("h", "https")); !sent) {
    return "send failed: " + sent.error().message();
  }
  return getReplyText(readReply(*connection, brokerclient::getReply, limit));
}

// Also fixes which failure wins when a reply has several. A wrong type does not end the reading:
// in {"a":1,"b":x} the number is noted first, but the x that breaks the syntax is what gets
// reported. Among wrong types the first in the text counts, not the first by key, and a later
// duplicate of the right type does not make up for it.
TEST(ReadReplyTest, ReadsGetReplies) {
  struct Case {
    const char* name;
    std::string reply;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"texts", R"({"username":"u","password":"p"})", "password=p;username=u;"},
      {"null member is the empty text", R"({"error":null,"username":"u"})", "error=;username=u;"},
      {"other text members kept", R"({"x":"1"})", "x=1;"},
      {"null reply is an empty mapping", "null\n", ""},
      {"empty object", "{}", ""},
      {"later duplicate wins", R"({"u":"a","u":"b"})", "u=b;"},
      {"unescaped texts", R"({"u":"\u00e9\n\ud83d\ude00"})", "u=\xc3\xa9\n\xf0\x9f\x98\x80;"},
      {"number member", R"({"username":"u","expires":3600})",
       "error: type mismatch: member \"expires\" is a number, expected a string or null"},
      {"number member even when overwritten", R"({"a":1,"a":"x"})",
       "error: type mismatch: member \"a\" is a number, expected a string or null"},
      {"boolean member", R"({"ok":true})",
       "error: type mismatch: member \"ok\" is a boolean, expected a string or null"},
      {"object member", R"({"o":{"a":"b"}})",
       "error: type mismatch: member \"o\" is an object, expected a string or null"},
      {"array member", R"({"l":[]})",
       "error: type mismatch: member \"l\" is an array, expected a string or null"},
      {"first mismatch in the text is named", R"({"b":[],"a":1})",
       "error: type mismatch: member \"b\" is an array, expected a string or null"},
      {"text reply", "\"x\"\n",
       "error: type mismatch: reply is a string, expected an object or null"},
      {"number reply", "1\n",
       "error: type mismatch: reply is a number, expected an object or null"},
      {"true reply", "true\n",
       "error: type mismatch: reply is a boolean, expected an object or null"},
      {"array reply", R"([{"username":"u"}])",
       "error: type mismatch: reply is an array, expected an object or null"},
      {"syntax failure after a mismatch wins", R"({"a":1,"b":x})",
       "error: invalid character 'x' looking for beginning of value"},
      {"byte order mark", "\xef\xbb\xbf{}",
       "error: invalid character '\xc3\xaf' looking for beginning of value"},
      {"trailing comma", R"({"a":"b",})",
       "error: invalid character '}' looking for beginning of object key string"},
      {"control character in a text", "{\"a\":\"\x01\"}",
       "error: invalid character '\\x01' in string literal"},
      {"no reply at all", "", "error: EOF"},
      {"only whitespace", " \n", "error: EOF"},
      {"closed mid-object", R"({"username":"u",)", "error: unexpected EOF"},
      {"second value never read", R"({"a":"1"}{"b":)", "a=1;"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(exchange({"--reply", c.reply}), c.expected);
  }
}

// Where the broker holds the connection open, a reader that waited for the end of the stream would
// never return, as no time limit is passed here.
TEST(ReadReplyTest, ReadsAsBytesArriveAndStopsAtTheValue) {
  struct Case {
    const char* name;
    std::vector<std::string> broker;
    std::string expected;
  };
  // The splits fall inside characters. Six bytes, {"u":", come first, so the two-byte character
  // takes bytes 6 and 7, the three-byte one 8 to 10 and the four-byte one 11 to 14; cuts at 7, 10
  // and 13 part each of them. A cut after 9 bytes leaves {"usernam, in the middle of a key.
  const std::vector<Case> cases = {
      {"object complete at its brace while the broker holds on",
       {"--reply", R"({"username":"u"})", "--hold"},
       "username=u;"},
      {"null complete with its line feed while the broker holds on",
       {"--reply", "null\n", "--hold"},
       ""},
      {"dripped a byte at a time",
       {"--reply", R"( {"username":"u\u00e9","password":"p"} )", "--drip", "0.002"},
       "password=p;username=u\xc3\xa9;"},
      {"characters split between reads",
       {"--reply", "{\"u\":\"\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80\"}", "--split-at", "7,10,13"},
       "u=\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80;"},
      {"closed in the middle of the reply",
       {"--reply", R"({"username":"u"})", "--cut-after", "9"},
       "error: unexpected EOF"},
      {"reset before the reply",
       {"--reset"},
       "error: read unix @->@korvel-broker: read: connection reset by peer"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(exchange(c.broker), c.expected);
  }
}

// An object ends at its own brace, but a bare null could still go on as some longer, invalid word,
// and only the next byte or the end of the stream settles it. Hence the same held connection gives
// a timeout for the one and a value for the other.
TEST(ReadReplyTest, TimeLimitEndsTheWait) {
  // A null without a byte after it is not complete yet, so the reader must wait and time out.
  EXPECT_EQ(exchange({"--reply", "null", "--hold"}, 300ms),
            "error: read unix @->@korvel-broker: i/o timeout");
  // The limit must hold as well when not a single byte of a reply arrives.
  EXPECT_EQ(exchange({"--hold"}, 300ms), "error: read unix @->@korvel-broker: i/o timeout");
  // A complete object comes back well within a generous limit.
  EXPECT_EQ(exchange({"--reply", R"({"a":"b"})", "--hold"}, 30s), "a=b;");
}

// The pingReply shape differs from getReply in taking members of any kind, nested ones too; at the
// top it still accepts only an object or null.
TEST(ReadReplyTest, ReadsPingRepliesAsAnyObjectOrNull) {
  struct Case {
    const char* name;
    std::string reply;
    std::string expected;
  };
  // 1e400 is beyond the largest double, about 1.8e308, and is refused even deep inside an array
  // rather than turned into infinity. In the last case 0xF0 opens a character of four bytes that
  // 0x01 cannot continue; the control byte is what the error names, not the broken character and
  // not the missing end of the text.
  const std::vector<Case> cases = {
      {"object of every kind", R"({"s":"x","n":-1.5,"b":false,"z":null,"a":[1,{"k":[]}]})",
       R"({"a":[1,{"k":[]}],"b":false,"n":-1.5,"s":"x","z":null})"},
      {"null", "null\n", "null"},
      {"array", "[]", "error: type mismatch: reply is an array, expected an object or null"},
      {"huge number anywhere", R"({"a":[1e400]})",
       "error: type mismatch: number 1e400 does not fit in a double"},
      {"character cut by the end before a control byte", "\"\xf0\x01x",
       "error: invalid character '\\x01' in string literal"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestBroker broker({"--reply", c.reply});
    support::Result<BrokerConnection> connection = dialBroker();
    ASSERT_TRUE(connection) << connection.error().message();
    ASSERT_TRUE(sendRequest(*connection, brokerclient::pingRequest("t", 1)));
    support::Result<json::JsonValue> reply = readReply(*connection, brokerclient::pingReply);
    // A reply that was read is written out as JSON again, so that values of any kind can be
    // compared as text; the keys come out sorted, whatever their order in the reply.
    EXPECT_EQ(reply ? json::writeJson(*reply).value() : "error: " + reply.error().message(),
              c.expected);
  }
}

}  // namespace
}  // namespace broker_tests
