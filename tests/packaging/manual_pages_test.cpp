// The rendered manual pages: clean roff, the sections a reader looks for, and the programs' own
// texts where the pages quote them.

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "tests/harness/process_harness.h"
#include "tests/packaging/installed_files.h"

namespace packaging_tests {
namespace {

using harness::run;
using harness::withEnvironment;

std::string pagePath(const std::string& program) {
  return std::string(MANUAL_PAGE_DIR) + "/" + program + ".1";
}

/// The page as man shows it, wide enough that no line of it is broken or hyphenated.
std::string renderedText(const std::string& program) {
  const harness::Finished shown =
      run({findTool("man"), "-E", "UTF-8", "-l", pagePath(program)}, {},
          withEnvironment({{"MANWIDTH", "250"}, {"MANPAGER", "cat"}, {"PAGER", "cat"}}));
  EXPECT_TRUE(shown.ending.exited && shown.ending.code == 0) << shown.err;
  return shown.out;
}

struct PageCase {
  std::string program;
  std::vector<std::string> sections;  // beyond the ones every page has
};

const std::vector<PageCase> kPages = {
    {"toolprime", {"OPTIONS", "LOG LINES", "DIAGNOSTICS"}},
    {"git-credential-korvel", {"OPERATIONS", "DIAGNOSTICS"}},
    {"korvel-broker-probe", {"OPTIONS", "DIAGNOSTICS"}},
};

TEST(ManualPages, RenderWithoutWarningsAndHoldEverySection) {
  const std::vector<std::string> everyPage = {
      "NAME",        "SYNOPSIS", "DESCRIPTION", "STANDARD STREAMS", "EXIT STATUS",
      "ENVIRONMENT", "SECURITY", "EXAMPLES",    "SEE ALSO"};
  for (const PageCase& c : kPages) {
    SCOPED_TRACE(c.program);
    const harness::Finished checked =
        run({findTool("groff"), "-ww", "-z", "-t", "-man", pagePath(c.program)});
    EXPECT_TRUE(checked.ending.exited && checked.ending.code == 0);
    EXPECT_EQ(checked.err, "");
    const harness::Finished warned =
        run({findTool("man"), "--warnings", "-E", "UTF-8", "-l", pagePath(c.program)}, {},
            withEnvironment({{"MANWIDTH", "80"}, {"MANPAGER", "cat"}}));
    EXPECT_TRUE(warned.ending.exited && warned.ending.code == 0);
    EXPECT_EQ(warned.err, "");

    const std::string text = renderedText(c.program);
    std::vector<std::string> sections = everyPage;
    sections.insert(sections.end(), c.sections.begin(), c.sections.end());
    for (const std::string& section : sections)
      EXPECT_NE(text.find("\n" + section + "\n"), std::string::npos) << "no section " << section;
    // The footer names the version, then the date and the page.
    const std::vector<std::string> lines = harness::splitLines(text);
    ASSERT_FALSE(lines.empty());
    EXPECT_TRUE(lines.back().starts_with("toolprime " PROJECT_VERSION " "))
        << "footer: " << lines.back();
  }
}

// scdoc passes a text line that begins with "." or "'" on to roff as a request, which swallows
// the line without a warning. (". " begins an item of a numbered list.)
TEST(ManualPages, SourcesBeginNoTextLineWithARoffControlCharacter) {
  for (const PageCase& c : kPages) {
    SCOPED_TRACE(c.program);
    const std::string source =
        harness::readFile(std::string(TESTS_ROOT_DIR) + "/../doc/" + c.program + ".1.scd");
    ASSERT_FALSE(source.empty());
    const std::vector<std::string> lines = harness::splitLines(source);
    for (std::size_t at = 0; at < lines.size(); ++at) {
      const std::size_t text = lines[at].find_first_not_of('\t');
      if (text == std::string::npos) continue;
      const std::string_view rest = std::string_view(lines[at]).substr(text);
      EXPECT_TRUE(!rest.starts_with('\'') && (!rest.starts_with('.') || rest.starts_with(". ")))
          << "line " << at + 1 << ": " << lines[at];
    }
  }
}

TEST(ManualPages, QuoteTheProgramsOwnTexts) {
  // The usage line that a rejected command line prints.
  const harness::Finished rejected = run({TOOLPRIME_BIN});
  const std::vector<std::string> complaint = harness::splitLines(rejected.err);
  ASSERT_EQ(complaint.size(), 2u) << rejected.err;
  EXPECT_NE(renderedText("toolprime").find(complaint[1]), std::string::npos) << complaint[1];
  EXPECT_NE(renderedText("toolprime").find(complaint[0].substr(std::string("toolprime: ").size())),
            std::string::npos)
      << complaint[0];

  // The helper's refusal: this test is not git.
  const harness::Finished refused = run({CREDENTIAL_HELPER_BIN, "get"});
  const std::string prefix = "git-credential-korvel: ";
  ASSERT_EQ(refused.err.substr(0, prefix.size()), prefix) << refused.err;
  const std::string refusal =
      refused.err.substr(prefix.size(), refused.err.size() - prefix.size() - 1);
  EXPECT_NE(renderedText("git-credential-korvel").find(refusal), std::string::npos) << refusal;

  // The probe's line when no broker listens (this suite has a network namespace of its own).
  const harness::Finished probed = run({BROKER_PROBE_BIN});
  ASSERT_FALSE(probed.out.empty());
  const std::string line = probed.out.substr(0, probed.out.size() - 1);
  EXPECT_NE(renderedText("korvel-broker-probe").find(line), std::string::npos) << line;
}

}  // namespace
}  // namespace packaging_tests
