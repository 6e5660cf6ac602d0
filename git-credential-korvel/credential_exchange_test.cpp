/*
 * Checks how git's attribute lines are read, how a broker reply is vetted, and which lines answer
 * git. The reading tests put bytes into an in-memory file and compare the map that comes back,
 * including around the line length limit, where input ends without any error. The reply and answer
 * tests need no descriptor: they build maps by hand and compare failure messages or finished
 * lines. Most tests walk a table of named cases, and the name is put in the trace so that a
 * failure tells which row broke.
 */
#include "git-credential-korvel/credential_exchange.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/unique_fd.h"
#include "support/write_all.h"

namespace git_credential_korvel {
namespace {

// A descriptor that reads `content` and then ends, like git's pipe once git has written.
support::UniqueFd inputHolding(const std::string& content) {
  // A memory file takes the whole content before anything reads it. A pipe could block here, since
  // the longest cases exceed 65536 bytes and nobody is reading yet.
  support::UniqueFd fd(::memfd_create("kv-input", MFD_CLOEXEC));
  // EXPECT and not ASSERT: gtest's ASSERT macros return without a value, which a function
  // returning a descriptor cannot do.
  EXPECT_TRUE(fd.valid());
  EXPECT_TRUE(support::writeAll(fd.get(), content).has_value());
  // Writing left the file offset at the end, and reads share that offset, so without the rewind
  // every case would look like empty input.
  EXPECT_EQ(::lseek(fd.get(), 0, SEEK_SET), 0);
  return fd;
}

// "key=" followed by filler, `length` bytes in all.
std::string lineOfLength(const std::string& key, std::size_t length) {
  // `length` must be at least key.size() + 1, or the unsigned subtraction wraps. For "long" and
  // 65535 the filler is 65530 bytes: 4 + 1 + 65530.
  return key + "=" + std::string(length - key.size() - 1, 'v');
}

TEST(ReadKVPairsTest, TakesGitsLines) {
  const std::string longest = lineOfLength("long", kMaxInputLine);
  // The carriage return is part of the count: 65534 + 1 is 65535 bytes, just within the limit.
  const std::string longestWithCr = lineOfLength("long", kMaxInputLine - 1) + "\r";
  const std::string tooLong = lineOfLength("long", kMaxInputLine + 1);
  // Without its carriage return this line would fit; with it the line has 65536 bytes and ends the
  // input.
  const std::string tooLongWithCr = lineOfLength("long", kMaxInputLine) + "\r";
  struct Case {
    const char* name;
    std::string input;
    KVPairs expected;
  };
  // In the expected values, substr(5) drops "long=". The row with a carriage return keeps
  // kMaxInputLine - 6 bytes, leaving out those five and the final "\r". Text with a NUL byte is
  // built with an explicit length, because a plain literal would stop at the NUL.
  const Case cases[] = {
      {"line feeds",
       "protocol=https\nhost=a.test\n\n",
       {{"protocol", "https"}, {"host", "a.test"}}},
      {"crlf",
       "protocol=https\r\nhost=a.test\r\n\r\n",
       {{"protocol", "https"}, {"host", "a.test"}}},
      {"empty input", "", {}},
      {"blank line first", "\nhost=a.test\n", {}},
      {"lines after the blank line", "host=a.test\n\nhost=b.test\nuser=x\n", {{"host", "a.test"}}},
      {"only-cr line ends the input", "host=a.test\n\r\nhost=b.test\n", {{"host", "a.test"}}},
      {"last line without line feed",
       "protocol=https\nhost=a.test",
       {{"protocol", "https"}, {"host", "a.test"}}},
      {"last line ends in cr", "host=a.test\r", {{"host", "a.test"}}},
      {"only one cr dropped", "host=a\r\r\n", {{"host", "a\r"}}},
      {"cr inside a value", "host=a\rb\n", {{"host", "a\rb"}}},
      {"later host wins", "host=a.test\nhost=b.test\n", {{"host", "b.test"}}},
      {"later empty host wins", "host=a.test\nhost=\n", {{"host", ""}}},
      {"equals first is skipped", "=a.test\nhost=b.test\n", {{"host", "b.test"}}},
      {"no equals is skipped", "host\nhosta.test\nhost=b.test\n", {{"host", "b.test"}}},
      {"equals inside the value", "host=a=b==\n", {{"host", "a=b=="}}},
      {"bytes kept unchanged", " Host = A\tb \n", {{" Host ", " A\tb "}}},
      {"nul byte kept", std::string("host=a\0b\n", 9), {{"host", std::string("a\0b", 3)}}},
      {"line of 65535 bytes",
       "host=a\n" + longest + "\nprotocol=https\n",
       {{"host", "a"}, {"long", longest.substr(5)}, {"protocol", "https"}}},
      {"line of 65535 bytes with its cr",
       longestWithCr + "\nhost=a\n",
       {{"long", longestWithCr.substr(5, kMaxInputLine - 6)}, {"host", "a"}}},
      {"last line of 65535 bytes",
       "host=a\n" + longest,
       {{"host", "a"}, {"long", longest.substr(5)}}},
      {"line of 65536 bytes ends the input",
       "host=a\n" + tooLong + "\nprotocol=https\n",
       {{"host", "a"}}},
      {"host after an over-long line", tooLong + "\nhost=a\n", {}},
      {"cr counts toward the limit",
       "host=a\n" + tooLongWithCr + "\nprotocol=https\n",
       {{"host", "a"}}},
      {"last line of 65536 bytes", "host=a\n" + tooLong, {{"host", "a"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const support::UniqueFd input = inputHolding(c.input);
    EXPECT_EQ(readKVPairs(input.get()), c.expected);
  }
}

TEST(ReadKVPairsTest, FailedReadEndsTheInput) {
  // A directory opens for reading, but read() on it fails, which gives a real read error without
  // any mock.
  const support::UniqueFd directory(::open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  ASSERT_TRUE(directory.valid());
  EXPECT_EQ(readKVPairs(directory.get()), KVPairs{});
}

TEST(CheckCredentialValuesTest, RefusesValuesThatWouldBreakGitsLines) {
  using namespace std::string_literals;
  struct Case {
    const char* name;
    brokerclient::GetReply reply;
    std::string failure;  // empty: the reply is usable
  };
  // The s suffix keeps the bytes from the NUL on; as plain literals, "u\0x" would shrink to "u"
  // and "\0" to nothing, and both rows would pass the check.
  const Case cases[] = {
      {"plain values", {{"username", "u"}, {"password", "p"}}, ""},
      {"no members", {}, ""},
      {"carriage return and other controls", {{"username", "u\r\t\x1b"}, {"password", "p\r"}}, ""},
      {"line feed in another member", {{"error", ""}, {"note", "a\nb"}}, ""},
      {"line feed in username",
       {{"username", "u\npassword=x"}, {"password", "p"}},
       "reply \"username\" holds a line feed"},
      {"line feed in password",
       {{"username", "u"}, {"password", "p\nhost=evil.test"}},
       "reply \"password\" holds a line feed"},
      {"line feed alone", {{"password", "\n"}}, "reply \"password\" holds a line feed"},
      {"nul in username", {{"username", "u\0x"s}}, "reply \"username\" holds a NUL byte"},
      {"nul in password", {{"password", "\0"s}}, "reply \"password\" holds a NUL byte"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const support::Result<> checked = checkCredentialValues(c.reply);
    if (c.failure.empty()) {
      EXPECT_TRUE(checked.has_value()) << checked.error().message();
    } else {
      // error() is meaningful only on a failed result, so the test stops here if the check passed.
      ASSERT_FALSE(checked.has_value());
      EXPECT_EQ(checked.error().message(), c.failure);
    }
  }
}

TEST(ReplyReportsErrorTest, OnlyANonEmptyErrorCounts) {
  EXPECT_TRUE(replyReportsError({{"error", "no credentials"}, {"username", "u"}}));
  EXPECT_FALSE(replyReportsError({{"error", ""}, {"username", "u"}}));
  EXPECT_FALSE(replyReportsError({{"username", "u"}}));
}

/// The answer as the text of its lines.
std::vector<std::string> textOf(const AnswerLines& answer) {
  // Copies each view into a string of its own, so the result outlives the answer it came from.
  std::vector<std::string> lines;
  for (const AnswerLine& line : answer.lines()) {
    lines.push_back(std::string(line.key) + "=" + std::string(line.value) + "\n");
  }
  return lines;
}

TEST(AnswerLinesTest, WritesGitsAttributesInOrder) {
  struct Case {
    const char* name;
    KVPairs input;
    brokerclient::GetReply reply;
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      {"all four",
       {{"protocol", "https"}, {"host", "a.test"}, {"path", "x"}},
       {{"username", "u"}, {"password", "p"}},
       {"protocol=https\n", "host=a.test\n", "username=u\n", "password=p\n"}},
      {"no protocol from git",
       {{"host", "a.test"}},
       {{"username", "u"}, {"password", "p"}},
       {"host=a.test\n", "username=u\n", "password=p\n"}},
      {"empty protocol from git",
       {{"protocol", ""}, {"host", "a.test"}},
       {{"password", "p"}},
       {"host=a.test\n", "password=p\n"}},
      {"empty password",
       {{"protocol", "https"}, {"host", "a.test"}},
       {{"username", "u"}, {"password", ""}},
       {"protocol=https\n", "host=a.test\n", "username=u\n"}},
      {"nothing in the reply", {{"host", "a.test"}}, {}, {"host=a.test\n"}},
      {"reply's own protocol and host ignored",
       {{"protocol", "https"}, {"host", "a.test"}},
       {{"protocol", "http"}, {"host", "b.test"}, {"username", "u"}},
       {"protocol=https\n", "host=a.test\n", "username=u\n"}},
      {"bytes unchanged",
       {{"host", "a.test:8443"}},
       {{"username", "=u= "}, {"password", "\xC3\xA9\r"}},
       {"host=a.test:8443\n", "username==u= \n", "password=\xC3\xA9\r\n"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The temporary answer only views the strings of `c`, which live in the table for the whole
    // loop.
    EXPECT_EQ(textOf(AnswerLines(c.input, c.reply)), c.expected);
  }
}

}  // namespace
}  // namespace git_credential_korvel
