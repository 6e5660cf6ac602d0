// The package as it ships, made by scripts/package.sh from the committed source: built twice
// from two clones of the same commit, in two folders, at two times, under two umasks, it must
// come out byte for byte the same; lintian
// may report only what the README explains; and the programs in it must carry the hardening their
// build asks for.

#include <gtest/gtest.h>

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
using harness::readFile;
using harness::run;
using harness::splitLines;

bool succeeded(const harness::Finished& done) {
  return done.ending.exited && done.ending.code == 0;
}

class ShippedPackage : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    scratch_ = std::make_unique<harness::TempDir>();
    problem_ = buildTwice();
  }
  static void TearDownTestSuite() { scratch_.reset(); }

  void SetUp() override { ASSERT_EQ(problem_, "") << problem_; }

  /// Where the first package is unpacked.
  static std::string root() { return scratch_->path() + "/root"; }

  static inline std::unique_ptr<harness::TempDir> scratch_;
  static inline std::string firstCheckout_;
  static inline std::string packages_[2];
  static inline std::string problem_;

 private:
  /// Clones the checkout's commit into `folder` and runs the package script there under
  /// `umask`; sets `package` to the .deb it made. The text of what went wrong, or empty.
  static std::string buildIn(const std::string& commit, const std::string& folder,
                             const std::string& umask, std::string& package) {
    const std::string git = findTool("git");
    const harness::Finished cloned =
        run({git, "clone", "--quiet", "--shared", "--no-checkout", PROJECT_SOURCE_DIR, folder});
    if (!succeeded(cloned)) return "git clone: " + cloned.err;
    const harness::Finished checkedOut =
        run({git, "-C", folder, "checkout", "--quiet", "--detach", commit});
    if (!succeeded(checkedOut)) return "git checkout: " + checkedOut.err;
    // The script takes its dates from the commit: nothing of the caller's may decide them.
    harness::StartOptions options = harness::withEnvironment({{"SOURCE_DATE_EPOCH", std::nullopt}});
    options.workingDirectory = folder;
    const harness::Finished packed =
        run({"/bin/sh", "-c", "umask " + umask + " && exec bash scripts/package.sh"}, {}, options,
            900s);
    if (!succeeded(packed))
      return "scripts/package.sh in " + folder + ": " + packed.out + packed.err;
    const std::vector<std::string> printed = splitLines(packed.out);
    if (printed.empty()) return "scripts/package.sh printed no package";
    package = folder + "/" + printed.back();
    return {};
  }

  static std::string buildTwice() {
    const harness::Finished head =
        run({findTool("git"), "-C", PROJECT_SOURCE_DIR, "rev-parse", "HEAD"});
    if (!succeeded(head)) return "git rev-parse HEAD: " + head.err;
    const std::string commit = head.out.substr(0, head.out.find('\n'));
    // The second clone is made once the first build is done, seconds later, so its files and
    // its build carry other times; it lies deeper, and its files are private to their owner.
    firstCheckout_ = scratch_->path() + "/first";
    if (std::string problem = buildIn(commit, firstCheckout_, "022", packages_[0]);
        !problem.empty())
      return problem;
    if (std::string problem =
            buildIn(commit, scratch_->path() + "/second/elsewhere", "077", packages_[1]);
        !problem.empty())
      return problem;
    const harness::Finished unpacked = run({findTool("dpkg"), "-x", packages_[0], root()});
    if (!succeeded(unpacked)) return "dpkg -x: " + unpacked.err;
    return {};
  }
};

TEST_F(ShippedPackage, TwoBuildsOfOneCommitAreTheSameBytes) {
  const std::string first = readFile(packages_[0]);
  ASSERT_FALSE(first.empty()) << packages_[0];
  EXPECT_TRUE(first == readFile(packages_[1]))
      << packages_[0] << " and " << packages_[1]
      << " differ; `diffoscope FIRST SECOND` on two such packages shows where";
}

// Every tag lintian reports, with its context ("tag [path]"), must be explained in the README,
// quoted as `tag [path]`.
TEST_F(ShippedPackage, LintianReportsOnlyWhatTheReadmeExplains) {
  const harness::Finished checked = run(
      {findTool("lintian"), "--display-info", "--display-experimental", "--pedantic", packages_[0]},
      {}, {}, 300s);
  ASSERT_TRUE(succeeded(checked)) << checked.out << checked.err;
  const std::string readme = readFile(std::string(PROJECT_SOURCE_DIR) + "/README.md");
  ASSERT_FALSE(readme.empty());
  const std::regex tagLine("^[EWIPXO]: toolprime[^:]*: (.*)$");
  for (const std::string& line : splitLines(checked.out)) {
    std::smatch tag;
    if (!std::regex_match(line, tag, tagLine)) continue;
    EXPECT_NE(readme.find("`" + tag[1].str() + "`"), std::string::npos)
        << "lintian: " << line << "\nis not explained in README.md";
  }
}

// hardening-check reads the programs. Two of its checks cannot pass here and are left to the
// compile commands below: control-flow protection, because the C library's start files on this
// system carry no IBT/SHSTK note, so the linker drops the note from any program; and, for
// toolprime, fortified functions, because every call that could be checked at run time has a
// size the compiler proves safe or cannot know, so no checked variant is called.
TEST_F(ShippedPackage, ProgramsAreHardened) {
  const std::string hardeningCheck = findTool("hardening-check");
  ASSERT_FALSE(hardeningCheck.empty()) << "hardening-check (devscripts) is not installed";
  for (const std::string& program : kProgramNames) {
    SCOPED_TRACE(program);
    std::vector<std::string> argv = {hardeningCheck, "--nocfprotection"};
    if (program == "toolprime") argv.push_back("--nofortify");
    argv.push_back(root() + "/usr/bin/" + program);
    const harness::Finished checked = run(argv);
    EXPECT_TRUE(succeeded(checked)) << checked.out << checked.err;
    EXPECT_NE(checked.out.find(" Immediate binding: yes"), std::string::npos) << checked.out;
  }
}

TEST_F(ShippedPackage, EveryCompilationUsesTheHardeningFlags) {
  const std::string commands = readFile(firstCheckout_ + "/build/package/compile_commands.json");
  int compilations = 0;
  for (const std::string& line : splitLines(commands)) {
    if (line.find("\"command\":") == std::string::npos) continue;
    ++compilations;
    for (const char* flag :
         {" -fstack-protector-strong ", " -D_FORTIFY_SOURCE=2 ", " -fstack-clash-protection ",
          " -fcf-protection ", " -ffile-prefix-map="}) {
      EXPECT_NE(line.find(flag), std::string::npos) << flag << " missing from " << line;
    }
  }
  EXPECT_GT(compilations, 0) << "no compile commands in the package's build tree";
}

// Installed-Size is CPack's estimate from the staged files, taken after they were compressed
// and stripped: at least their sizes, and at most one 4 KiB block more for each directory.
TEST_F(ShippedPackage, InstalledSizeMatchesTheFiles) {
  const harness::Finished field =
      run({findTool("dpkg-deb"), "--field", packages_[0], "Installed-Size"});
  ASSERT_TRUE(succeeded(field)) << field.err;
  const long declared = std::stol(field.out);
  std::uintmax_t bytes = 0;
  std::uintmax_t directories = 0;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root())) {
    if (entry.is_directory())
      ++directories;
    else
      bytes += entry.file_size();
  }
  const auto lowest = static_cast<long>((bytes + 1023) / 1024);
  EXPECT_GE(declared, lowest);
  EXPECT_LE(declared, lowest + static_cast<long>(4 * directories) + 1);
}

}  // namespace
}  // namespace packaging_tests
