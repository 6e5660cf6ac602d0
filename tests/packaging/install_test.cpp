// `cmake --install` with a prefix and a staging directory, as a user or a packager runs it.

#include <gtest/gtest.h>

#include <string>

#include "tests/harness/process_harness.h"
#include "tests/packaging/installed_files.h"

namespace packaging_tests {
namespace {

using harness::run;
using harness::withEnvironment;

TEST(Install, PutsTheProgramsInBinAndThePagesInManSection1UnderThePrefix) {
  const harness::TempDir stage;
  const harness::Finished installed =
      run({CMAKE_BIN, "--install", PROJECT_BINARY_DIR, "--prefix", "/opt/toolprime"}, {},
          withEnvironment({{"DESTDIR", stage.path()}}));
  ASSERT_TRUE(installed.ending.exited && installed.ending.code == 0) << installed.err;

  EXPECT_EQ(filesBelow(stage.path()), programsAndPages("opt/toolprime"));
  for (const std::string& program : kProgramNames) {
    SCOPED_TRACE(program);
    EXPECT_TRUE(isExecutableByAll(stage.path() + "/opt/toolprime/bin/" + program));
  }
  const harness::Finished started = run({stage.path() + "/opt/toolprime/bin/toolprime"});
  EXPECT_TRUE(started.ending.exited && started.ending.code == 1);
  EXPECT_NE(started.err.find("\nUsage: toolprime "), std::string::npos) << started.err;
}

}  // namespace
}  // namespace packaging_tests
