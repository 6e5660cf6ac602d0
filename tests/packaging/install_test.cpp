// `cmake --install` with a prefix and a staging directory, as a user or a packager runs it.

#include <gtest/gtest.h>

#include <string>

#include "tests/packaging/installed_files.h"
#include "tests/support/process_harness.h"

namespace packaging_tests {
namespace {

using testing_support::run;
using testing_support::withEnvironment;

TEST(Install, PutsTheProgramsInBinAndThePagesInManSection1UnderThePrefix) {
  const testing_support::TempDir stage;
  const testing_support::Finished installed =
      run({CMAKE_BIN, "--install", PROJECT_BINARY_DIR, "--prefix", "/opt/toolprime"}, {},
          withEnvironment({{"DESTDIR", stage.path()}}));
  ASSERT_TRUE(installed.ending.exited && installed.ending.code == 0) << installed.err;

  EXPECT_EQ(filesBelow(stage.path()), programsAndPages("opt/toolprime"));
  for (const std::string& program : programNames) {
    SCOPED_TRACE(program);
    EXPECT_TRUE(isExecutableByAll(stage.path() + "/opt/toolprime/bin/" + program));
  }
  const testing_support::Finished started = run({stage.path() + "/opt/toolprime/bin/toolprime"});
  EXPECT_TRUE(started.ending.exited && started.ending.code == 1);
  EXPECT_NE(started.err.find("\nUsage: toolprime "), std::string::npos) << started.err;
}

}  // namespace
}  // namespace packaging_tests
