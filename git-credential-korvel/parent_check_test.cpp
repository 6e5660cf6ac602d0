/*
 * Checks the parent test by giving this process a chosen command name and asking a forked child
 * what it sees, and checks the white-space trimming directly on text.
 */
#include "git-credential-korvel/parent_check.h"

#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace git_credential_korvel {
namespace {

// Takes on `name` as this process's command name, forks, and answers what parentIsGit says in
// the child, whose parent is then this process. The old name comes back once the child is done.
bool childSeesGitParent(const std::string& name) {
  // The kernel keeps at most 15 bytes of name and a NUL, hence 16 here. Longer names are cut
  // silently; "git-remote-http" just fits with 15.
  char oldName[16] = {};
  ::prctl(PR_GET_NAME, oldName);
  ::prctl(PR_SET_NAME, name.c_str());
  const pid_t child = ::fork();
  // _exit ends the child without running the test program's exit handlers or flushing output
  // buffers copied from the parent.
  if (child == 0) ::_exit(parentIsGit() ? 0 : 1);
  int status = 0;
  // The wait must come before the name is restored, or the child might read the old name.
  EXPECT_EQ(::waitpid(child, &status, 0), child);
  ::prctl(PR_SET_NAME, oldName);
  EXPECT_TRUE(WIFEXITED(status));
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

TEST(ParentIsGitTest, JudgesTheParentsCommandName) {
  struct Case {
    const char* name;
    std::string comm;
    bool isGit;
  };
  const Case cases[] = {
      {"git", "git", true},
      {"ascii space around", " git\t", true},
      {"unicode space around", "\xC2\xA0git\xE3\x80\x80", true},
      {"longer name", "gitk", false},
      {"dashed git program", "git-remote-http", false},
      {"capital letter", "Git", false},
      {"space inside", "g it", false},
      {"shell", "sh", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(childSeesGitParent(c.comm), c.isGit);
  }
}

// UTF-8 of one code point below U+10000, written out here rather than taken from the code
// under test.
std::string utf8(char32_t point) {
  std::string bytes;
  if (point < 0x80) {
    bytes += static_cast<char>(point);
  } else if (point < 0x800) {
    // U+00A0 gives 0xC0 | 2 and 0x80 | 0x20, the bytes C2 A0.
    bytes += static_cast<char>(0xC0 | (point >> 6));
    bytes += static_cast<char>(0x80 | (point & 0x3F));
  } else {
    // U+3000 gives 0xE0 | 3 and two empty continuation bytes: E3 80 80.
    bytes += static_cast<char>(0xE0 | (point >> 12));
    bytes += static_cast<char>(0x80 | ((point >> 6) & 0x3F));
    bytes += static_cast<char>(0x80 | (point & 0x3F));
  }
  return bytes;
}

TEST(TrimUnicodeSpaceTest, RemovesEveryWhiteSpaceCharacterAtBothEnds) {
  std::vector<char32_t> spaces = {0x09, 0x0A,   0x0B,   0x0C,   0x0D,   0x20,   0x85,
                                  0xA0, 0x1680, 0x2028, 0x2029, 0x202F, 0x205F, 0x3000};
  // These 11 join the 14 above, matching the 25 forms in the code under test.
  for (char32_t point = 0x2000; point <= 0x200A; ++point) spaces.push_back(point);
  for (char32_t point : spaces) {
    SCOPED_TRACE(static_cast<unsigned>(point));
    const std::string space = utf8(point);
    // Two spaces at the end show that trimming repeats until none is left.
    EXPECT_EQ(trimUnicodeSpace(space + "git" + space + space), "git");
    EXPECT_EQ(trimUnicodeSpace(space + "g" + space + "t" + space), "g" + space + "t");
  }
}

TEST(TrimUnicodeSpaceTest, KeepsEverythingElse) {
  struct Case {
    const char* name;
    std::string text;
    std::string expected;
  };
  // Trimming matches whole sequences only, so E2 80 without a third byte, or 85 without its
  // leading C2, stays. The NUL row gives its length, 4, to keep the NUL.
  const Case cases[] = {
      {"empty", "", ""},
      {"only white space", " \t\n" + utf8(0x3000), ""},
      {"nothing to trim", "git", "git"},
      {"zero width space is no white space", utf8(0x200B) + "git", utf8(0x200B) + "git"},
      {"mongolian vowel separator is no white space", "git" + utf8(0x180E), "git" + utf8(0x180E)},
      {"ascii separators are no white space", "\x1Cgit\x1F", "\x1Cgit\x1F"},
      {"nul is no white space", std::string("git\0", 4), std::string("git\0", 4)},
      {"cut-off sequence stays", "git\xE2\x80", "git\xE2\x80"},
      {"continuation byte alone stays", "\x85git\xA0", "\x85git\xA0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(trimUnicodeSpace(c.text), c.expected);
  }
}

}  // namespace
}  // namespace git_credential_korvel
