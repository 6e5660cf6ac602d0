// The Debian package that CPack builds: its control fields, its contents, and the programs
// unpacked from it into a scratch root. The package is built once for all of these tests.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "tests/harness/process_harness.h"
#include "tests/packaging/installed_files.h"

namespace packaging_tests {
namespace {

using namespace std::chrono_literals;
using harness::run;

class DebianPackage : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    scratch_ = std::make_unique<harness::TempDir>();
    problem_ = buildAndUnpack();
  }
  static void TearDownTestSuite() { scratch_.reset(); }

  void SetUp() override { ASSERT_EQ(problem_, "") << problem_; }

  static std::string root() { return scratch_->path() + "/root"; }

  static inline std::unique_ptr<harness::TempDir> scratch_;
  static inline std::string package_;
  static inline std::string problem_;

 private:
  /// Runs cpack into the scratch directory and unpacks the package into root(); the text of
  /// what went wrong, or empty.
  static std::string buildAndUnpack() {
    const std::string out = scratch_->path() + "/out";
    const harness::Finished packed =
        run({CPACK_BIN, "--config", std::string(PROJECT_BINARY_DIR) + "/CPackConfig.cmake", "-G",
             "DEB", "-B", out},
            {}, {}, 300s);
    if (!packed.ending.exited || packed.ending.code != 0)
      return "cpack: " + packed.out + packed.err;
    for (const auto& entry : std::filesystem::directory_iterator(out))
      if (entry.path().extension() == ".deb") package_ = entry.path().string();
    if (package_.empty()) return "cpack made no .deb in " + out;
    const harness::Finished unpacked = run({findTool("dpkg"), "-x", package_, root()});
    if (!unpacked.ending.exited || unpacked.ending.code != 0) return "dpkg -x: " + unpacked.err;
    return {};
  }
};

TEST_F(DebianPackage, ControlFieldsNameThePackageAndItsRuntimeDependencies) {
  const harness::Finished info = run({findTool("dpkg-deb"), "--info", package_});
  ASSERT_TRUE(info.ending.exited && info.ending.code == 0) << info.err;
  EXPECT_NE(info.out.find("\n Package: toolprime\n"), std::string::npos) << info.out;
  EXPECT_NE(info.out.find("\n Section: utils\n"), std::string::npos) << info.out;
  // Each field as dpkg reads it, Multi-Arch too, which shares the maintainer's variable.
  for (const char* field : {"Maintainer: The toolprime team <toolprime@example.invalid>",
                            "Multi-Arch: foreign", "Recommends: git"}) {
    EXPECT_NE(info.out.find(std::string("\n ") + field + "\n"), std::string::npos)
        << field << " missing from " << info.out;
  }
  const harness::Finished maintainer =
      run({findTool("dpkg-deb"), "--field", package_, "Maintainer"});
  EXPECT_EQ(maintainer.out, "The toolprime team <toolprime@example.invalid>\n");
  std::smatch depends;
  ASSERT_TRUE(std::regex_search(info.out, depends, std::regex("\n Depends: ([^\n]*)\n")))
      << info.out;
  // toolprime loads libcurl at run time, so the package names it with the oldest release it
  // accepts; the rest comes from what the programs link.
  for (const char* library : {"libcurl4 \\(>= 7\\.85\\.0\\)", "libc6"}) {
    SCOPED_TRACE(library);
    EXPECT_TRUE(std::regex_search(depends[1].str(),
                                  std::regex(std::string("(^|, )") + library + "( |,|$)")))
        << depends[1];
  }
}

// The programs, their pages compressed as Debian's policy asks, and the package's changelog and
// copyright file.
TEST_F(DebianPackage, HoldsTheProgramsAndTheirPagesUnderUsr) {
  std::vector<std::string> expected = {"usr/share/doc/toolprime/changelog.gz",
                                       "usr/share/doc/toolprime/copyright"};
  for (const std::string& program : kProgramNames) {
    expected.push_back("usr/bin/" + program);
    expected.push_back("usr/share/man/man1/" + program + ".1.gz");
  }
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(filesBelow(root()), expected);
  for (const std::string& program : kProgramNames) {
    SCOPED_TRACE(program);
    EXPECT_TRUE(isExecutableByAll(root() + "/usr/bin/" + program));
  }
}

TEST_F(DebianPackage, UnpackedProgramsRun) {
  struct RunCase {
    const char* name;
    std::vector<std::string> argv;
    std::string input;
    int code;
    std::string out;
    std::string err;  // a regular expression for the whole of standard error
  };
  const std::string bin = root() + "/usr/bin/";
  const RunCase cases[] = {
      {"wrapper without arguments rejects its command line",
       {bin + "toolprime"},
       "",
       1,
       "",
       "toolprime: no command specified \\(missing -- separator\\)\nUsage: toolprime --init-method "
       ".*\n"},
      {"wrapper relays a line to cat and back",
       {bin + "toolprime", "--init-method", "GET", "--init-url", "http://127.0.0.1:9/", "--",
        "cat"},
       "{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"ping\"}\n",
       0,
       "{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"ping\"}\n",
       "[0-9/]{10} [0-9:]{8} \\[toolprime\\] started subprocess: \\[cat\\] \\(PID [0-9]+\\)\n"},
      {"probe without a broker prints its dial line",
       {bin + "korvel-broker-probe"},
       "",
       0,
       "dial @korvel-broker failed: dial unix @korvel-broker: connect: connection refused\n",
       ""},
      {"helper without an operation does nothing", {bin + "git-credential-korvel"}, "", 0, "", ""},
  };
  for (const RunCase& c : cases) {
    SCOPED_TRACE(c.name);
    const harness::Finished done = run(c.argv, c.input);
    EXPECT_TRUE(done.ending.exited);
    EXPECT_EQ(done.ending.code, c.code);
    EXPECT_EQ(done.out, c.out);
    EXPECT_TRUE(std::regex_match(done.err, std::regex(c.err))) << done.err;
  }
}

}  // namespace
}  // namespace packaging_tests
