#include "git-credential-korvel/credential_exchange.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <string>

#include <gtest/gtest.h>

#include "support/unique_fd.h"
#include "support/write_all.h"

namespace git_credential_korvel {
namespace {

// A descriptor that reads `content` and then ends, like git's pipe once git has written.
support::UniqueFd inputHolding(const std::string& content) {
  support::UniqueFd fd(::memfd_create("kv-input", MFD_CLOEXEC));
  EXPECT_TRUE(fd.valid());
  EXPECT_TRUE(support::writeAll(fd.get(), content).has_value());
  EXPECT_EQ(::lseek(fd.get(), 0, SEEK_SET), 0);
  return fd;
}

// "key=" followed by filler, `length` bytes in all.
std::string lineOfLength(const std::string& key, std::size_t length) {
  return key + "=" + std::string(length - key.size() - 1, 'v');
}

TEST(ReadKVPairsTest, TakesGitsLines) {
  const std::string longest = lineOfLength("long", maxInputLine);
  const std::string longestWithCr = lineOfLength("long", maxInputLine - 1) + "\r";
  const std::string tooLong = lineOfLength("long", maxInputLine + 1);
  const std::string tooLongWithCr = lineOfLength("long", maxInputLine) + "\r";
  struct Case {
    const char* name;
    std::string input;
    KVPairs expected;
  };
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
       {{"long", longestWithCr.substr(5, maxInputLine - 6)}, {"host", "a"}}},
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
  const support::UniqueFd directory(::open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  ASSERT_TRUE(directory.valid());
  EXPECT_EQ(readKVPairs(directory.get()), KVPairs{});
}

}  // namespace
}  // namespace git_credential_korvel
