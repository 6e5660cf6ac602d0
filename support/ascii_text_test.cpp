/*
 * Checks the ASCII helpers, mostly through tables of named cases, with inputs chosen near the
 * edges of what counts as a letter or a blank.
 */
#include "support/ascii_text.h"

#include <gtest/gtest.h>

namespace support {
namespace {

TEST(AsciiText, ChangesOnlyAsciiLetters) {
  // The bytes next to each letter range, and those of "É" and "ß" in UTF-8 and of "Ä" in
  // Latin-1, which a locale-aware conversion could change.
  const std::string mixed = "@AZ[`az{ \xc3\x89\xc3\x9f\xc4 Content-TYPE";
  EXPECT_EQ(asciiLowerCase(mixed), "@az[`az{ \xc3\x89\xc3\x9f\xc4 content-type");
  // asciiUpper works on single characters, so the text is put together here.
  std::string upper;
  for (char c : mixed) upper.push_back(asciiUpper(c));
  EXPECT_EQ(upper, "@AZ[`AZ{ \xc3\x89\xc3\x9f\xc4 CONTENT-TYPE");
  EXPECT_EQ(asciiLowerCase(""), "");
}

TEST(AsciiText, ComparesIgnoringCase) {
  struct Case {
    const char* name;
    std::string_view text, other;
    bool equal, startsWith;
  };
  // '@' and '[' lie 0x20 below '`' and '{', the same distance as between capital and small
  // letters, so folding by that bit alone would wrongly match them. The NUL case needs explicit
  // lengths to reach past the zero byte.
  const Case cases[] = {
      {"same but for case", "HTTPS", "https", true, true},
      {"both empty", "", "", true, true},
      {"empty prefix", "gzip", "", false, true},
      {"longer text", "x-gzip, br", "X-GZIP", false, true},
      {"shorter text", "gzi", "gzip", false, false},
      {"differs after the prefix", "gzap", "gz", false, true},
      {"differs at the start", "location:", "content", false, false},
      {"neighbours of the letters", "@[", "`{", false, false},
      {"utf-8 letters keep their case", "\xc3\x89", "\xc3\xa9", false, false},
      {"nul bytes count", std::string_view("a\0b", 3), std::string_view("A\0B", 3), true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(equalIgnoringCase(c.text, c.other), c.equal);
    // Equality must hold in both directions, while the prefix test has a direction: "gzip" starts
    // with "", but not the reverse.
    EXPECT_EQ(equalIgnoringCase(c.other, c.text), c.equal);
    EXPECT_EQ(startsWithIgnoringCase(c.text, c.other), c.startsWith);
  }
}

TEST(AsciiText, TrimsBlanksAtBothEnds) {
  struct Case {
    const char* name;
    std::string_view text, trimmed;
  };
  // The last case keeps \v and \f, which isspace would count as blanks.
  const Case cases[] = {
      {"nothing to trim", "gzip", "gzip"},
      {"each blank at each end", " \t\r\nx-gzip\n\r\t ", "x-gzip"},
      {"inner blanks stay", "  a \t b  ", "a \t b"},
      {"only blanks", " \t\r\n", ""},
      {"empty", "", ""},
      {"vertical tab, form feed and nul are no blanks", std::string_view("\v\fa\0", 4),
       std::string_view("\v\fa\0", 4)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(trimmed(c.text), c.trimmed);
  }
}

}  // namespace
}  // namespace support
