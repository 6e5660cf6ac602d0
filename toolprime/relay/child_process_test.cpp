/*
 * Tests findProgram against real files in a temporary directory, with one table of lookups that
 * must succeed and one of lookups that must fail. The fixture lays out the files and moves into
 * that directory before each test, so that relative and empty entries have something to find.
 */
#include "toolprime/relay/child_process.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "tests/harness/process_harness.h"

namespace toolprime {
namespace {

struct PathLookupTest : testing::Test {
  // Declared first because `bin` and `other` are built from its path.
  harness::TempDir dir;
  std::string bin = dir.path() + "/bin";
  std::string other = dir.path() + "/other";

  // Each name in bin has an executable namesake in other, so a lookup that passes over the bin
  // entry has a later match to reach.
  void SetUp() override {
    dir.write("bin/tool", "#!/bin/sh\n", 0755);
    dir.write("bin/plain", "not executable", 0644);
    dir.write("other/tool", "#!/bin/sh\n", 0755);
    dir.write("other/plain", "#!/bin/sh\n", 0755);
    ::mkdir((dir.path() + "/bin/isdir").c_str(), 0755);
    dir.write("other/isdir", "#!/bin/sh\n", 0755);
    dir.write("rel/tool", "#!/bin/sh\n", 0755);
    dir.write("tool", "#!/bin/sh\n", 0755);  // in the current directory
    // The working directory belongs to the whole process, and this change outlasts the test.
    ASSERT_EQ(::chdir(dir.path().c_str()), 0);
  }
};

TEST_F(PathLookupTest, FindsTheFirstExecutableMatch) {
  struct Case {
    const char* name;
    std::string program;
    std::string path;
    std::string found;
  };
  // In the "bin::rel" case the empty entry would lead to ./tool and a refusal, but bin/tool ends
  // the search before it.
  const std::vector<Case> cases = {
      {"first directory wins", "tool", bin + ":" + other, bin + "/tool"},
      {"not executable is passed over", "plain", bin + ":" + other, other + "/plain"},
      {"directory is passed over", "isdir", bin + ":" + other, other + "/isdir"},
      {"name with slash is a path", "./rel/tool", "", "./rel/tool"},
      {"absolute path taken as is", "/no/such/file", bin, "/no/such/file"},
      {"relative entry after a match is never reached", "tool", bin + "::rel", bin + "/tool"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    support::Result<std::string> found = findProgram(c.program, c.path);
    // Stops the test here on failure, since the next line reads the value.
    ASSERT_TRUE(found) << found.error().message();
    EXPECT_EQ(*found, c.found);
  }
}

TEST_F(PathLookupTest, RefusesWhatMustNotRun) {
  struct Case {
    const char* name;
    std::string program;
    std::optional<std::string> path;
  };
  // The relative cases put a usable program within reach: "rel:" is followed by other, which holds
  // a good tool, yet the lookup must fail rather than go on to it.
  const std::vector<Case> cases = {
      {"empty name", "", bin},
      {"unset path", "tool", std::nullopt},
      {"empty path", "tool", ""},
      {"nowhere", "missing", bin + ":" + other},
      {"first match through a relative entry", "tool", "rel:" + other},
      {"first match through an empty entry", "tool", ":" + other},
      {"first match through a trailing empty entry", "tool", "/nonexistent:"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::optional<std::string_view> path;
    // Stays nullopt for the unset case, which keeps it apart from an empty PATH; the view refers
    // to the string in `cases`.
    if (c.path) path = *c.path;
    EXPECT_FALSE(findProgram(c.program, path));
  }
}

}  // namespace
}  // namespace toolprime
