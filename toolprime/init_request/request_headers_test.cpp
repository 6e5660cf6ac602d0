#include "toolprime/init_request/request_headers.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace toolprime {
namespace {

TEST(IsToken, AcceptsExactlyTheTokenCharacters) {
  struct Case {
    const char* name;
    // A std::string rather than a pointer, because the nul case needs a length of 2; a C string
    // would stop at the nul and read as the valid token a.
    std::string text;
    bool token;
  };
  const Case cases[] = {
      {"method", "POST", true},
      {"lower case", "post", true},
      {"every punctuation allowed", "!#$%&'*+-.^_`|~09azAZ", true},
      {"empty", "", false},
      {"space", "GE T", false},
      {"colon", "a:b", false},
      {"slash", "a/b", false},
      {"separators", "a(b)", false},
      {"quote", "a\"b", false},
      {"control byte", "a\x01", false},
      {"nul", std::string("a\0", 2), false},
      {"non-ascii", "caf\xc3\xa9", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(isToken(c.text), c.token);
  }
}

// Digits and other punctuation do not start a word: in x-1st_try.v2 only the hyphen does, and the
// character after it is the digit 1, so just the leading x changes.
TEST(CanonicalHeaderName, CapitalisesEachWordOfATokenOnly) {
  struct Case {
    const char* name;
    const char* given;
    const char* canonical;
  };
  const Case cases[] = {
      {"lower case", "content-type", "Content-Type"},
      {"upper case", "X-API-KEY", "X-Api-Key"},
      {"already canonical", "User-Agent", "User-Agent"},
      {"digits and punctuation", "x-1st_try.v2", "X-1st_try.v2"},
      {"hyphens in a row", "a--b", "A--B"},
      {"leading hyphen", "-x", "-X"},
      {"not a token: kept as given", "bad name", "bad name"},
      {"empty", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(canonicalHeaderName(c.given), c.canonical);
  }
}

// Parsing takes the first colon and space only, so K: a: b keeps a: b as its value, and two spaces
// after the colon leave one in the value. A repeated name changes the value but not the place: A,
// B, a gives A with 3, then B.
TEST(HeaderSet, ReadsEntriesSplitAtColonSpaceLastOneWinning) {
  struct Case {
    const char* name;
    std::vector<std::string> entries;
    std::vector<HeaderField> fields;
  };
  const Case cases[] = {
      {"same name in two cases", {"X-Token: a", "x-token: b"}, {{"X-Token", "b"}}},
      {"colon without space skipped", {"NoSpace:1", "A: 1"}, {{"A", "1"}}},
      {"value holding colon space", {"K: a: b"}, {{"K", "a: b"}}},
      {"empty value kept", {"User-Agent: "}, {{"User-Agent", ""}}},
      {"nothing trimmed", {"K:  a ", " L: b"}, {{"K", " a "}, {" L", "b"}}},
      {"first appearance keeps its place", {"A: 1", "B: 2", "a: 3"}, {{"A", "3"}, {"B", "2"}}},
      {"empty name", {": v"}, {{"", "v"}}},
      {"no entries", {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(HeaderSet::fromEntries(c.entries).fields(), c.fields);
  }
}

TEST(HeaderSet, FindsSetsAndErasesByCanonicalName) {
  HeaderSet headers = HeaderSet::fromEntries(std::vector<std::string>{"accept-encoding: "});
  ASSERT_NE(headers.find("Accept-Encoding"), nullptr);
  // The header is present but empty, which is why find succeeds just above while hasNonEmpty does
  // not. Different spellings are used on purpose, to show that every lookup goes by the canonical
  // name.
  EXPECT_FALSE(headers.hasNonEmpty("ACCEPT-ENCODING"));
  headers.set("ACCEPT-encoding", "br");
  EXPECT_TRUE(headers.hasNonEmpty("accept-encoding"));
  headers.erase("accept-ENCODING");
  EXPECT_EQ(headers.find("Accept-Encoding"), nullptr);
  EXPECT_TRUE(headers.fields().empty());
}

// Names and values are checked by different rules: a space is wrong in a name but fine in a value,
// and bytes above 0x7f may stand in a value. The exact messages are compared, so a value slipping
// into one would fail the test.
TEST(HeaderSet, ValidationRejectsBadNamesAndControlBytesWithoutShowingValues) {
  struct Case {
    const char* name;
    std::string entry;
    const char* failure;  // nullptr: valid
  };
  // The nul row gives the length 14, since the literal would otherwise end at the nul. The delete
  // row splits its literal because c is a hexadecimal digit and would be read as part of the
  // escape.
  const Case cases[] = {
      {"plain", "X-Key: value", nullptr},
      {"tab and non-ascii in value", "X-Key: a\tb \xc3\xa9", nullptr},
      {"empty value", "X-Key: ", nullptr},
      {"space in name", "Bad Name: v", "invalid header field name \"Bad Name\""},
      {"empty name", ": v", "invalid header field name \"\""},
      {"separator in name", "a(b): v", "invalid header field name \"a(b)\""},
      {"carriage return in value", "X-Key: se\rcret", "invalid header field value for \"X-Key\""},
      {"line feed in value", "X-Key: se\ncret", "invalid header field value for \"X-Key\""},
      {"nul in value", std::string("X-Key: se\0cret", 14),
       "invalid header field value for \"X-Key\""},
      {"delete in value",
       "X-Key: se\x7f"
       "cret",
       "invalid header field value for \"X-Key\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const support::Result<> valid = HeaderSet::fromEntries(std::vector{c.entry}).validate();
    if (c.failure == nullptr) {
      EXPECT_TRUE(valid.has_value());
    } else {
      ASSERT_FALSE(valid.has_value());
      EXPECT_EQ(valid.error().message(), c.failure);
    }
  }
}

const std::vector<std::string> kSuppressions = {
    "Accept:", "Expect:", "Content-Type:", "Proxy-Connection:"};

std::vector<std::string> withSuppressions(std::vector<std::string> lines) {
  lines.insert(lines.end(), kSuppressions.begin(), kSuppressions.end());
  return lines;
}

TEST(CurlHeaders, HandsOverTheUserHeadersAndKeepsLibcurlsOwnOut) {
  struct Case {
    const char* name;
    std::vector<std::string> entries;
    const char* method;
    std::vector<std::string> lines;
    bool askGzip;
    bool defaultUserAgent;
  };
  const Case cases[] = {
      {"no entries", {}, "GET", kSuppressions, true, true},
      {"plain entry", {"X-Key: v"}, "GET", withSuppressions({"X-Key: v"}), true, true},
      {"empty value sent empty", {"X-Empty: "}, "GET", withSuppressions({"X-Empty;"}), true, true},
      {"host, length, transfer-encoding, trailer never handed over",
       {"Host: h.test", "Content-Length: 9", "Transfer-Encoding: chunked", "Trailer: X"},
       "POST",
       kSuppressions,
       true,
       true},
      {"own user agent replaces the default",
       {"User-Agent: mine/1"},
       "GET",
       withSuppressions({"User-Agent: mine/1"}),
       true,
       false},
      {"empty user agent removes it",
       {"User-Agent: "},
       "GET",
       withSuppressions({"User-Agent:"}),
       true,
       false},
      {"own accept encoding: no gzip",
       {"Accept-Encoding: br"},
       "GET",
       withSuppressions({"Accept-Encoding: br"}),
       false,
       true},
      {"empty accept encoding: gzip instead",
       {"Accept-Encoding: "},
       "GET",
       kSuppressions,
       true,
       true},
      {"range: no gzip",
       {"Range: bytes=0-1"},
       "GET",
       withSuppressions({"Range: bytes=0-1"}),
       false,
       true},
      {"empty range: gzip", {"Range: "}, "GET", withSuppressions({"Range;"}), true, true},
      {"HEAD: no gzip", {}, "HEAD", kSuppressions, false, true},
      {"lower-case head is another method", {}, "head", kSuppressions, true, true},
      {"own accept and content type replace the removals",
       {"Accept: text/plain", "Content-Type: application/json"},
       "POST",
       {"Accept: text/plain", "Content-Type: application/json", "Expect:", "Proxy-Connection:"},
       true,
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const CurlHeaders result = curlHeaders(HeaderSet::fromEntries(c.entries), c.method);
    EXPECT_EQ(result.lines, c.lines);
    EXPECT_EQ(result.askGzip, c.askGzip);
    EXPECT_EQ(result.defaultUserAgent, c.defaultUserAgent);
  }
}

}  // namespace
}  // namespace toolprime
