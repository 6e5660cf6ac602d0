#include "toolprime/relay/outgoing_lines.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace toolprime {
namespace {

std::vector<std::string> spanTexts(OutgoingLines& lines) {
  std::vector<std::string> texts;
  for (const iovec& span : lines.spans())
    texts.emplace_back(static_cast<const char*>(span.iov_base), span.iov_len);
  return texts;
}

TEST(OutgoingLinesTest, OnlyNeighboursInTheBufferShareASpan) {
  // A reader's buffer: "a" with its line feed, "b" whose carriage return was dropped, "c" with
  // its own line feed; then a line elsewhere.
  const std::string buffer = "a\nb\r\nc\n";
  const std::string elsewhere = "d\n";
  const support::Line a{std::string_view(buffer.data(), 1), true};
  const support::Line b{std::string_view(buffer.data() + 2, 1), false};
  const support::Line c{std::string_view(buffer.data() + 5, 1), true};
  const support::Line d{std::string_view(elsewhere.data(), 1), true};
  const support::Line empty{std::string_view(buffer.data() + 2, 0), false};
  struct Case {
    const char* name;
    std::vector<support::Line> lines;
    std::vector<std::string> spans;
  };
  const std::vector<Case> cases = {
      {"neighbours merge", {a, b}, {"a\nb", "\n"}},
      {"the added line feed stands alone", {b, c}, {"b", "\n", "c\n"}},
      {"a line elsewhere gets its own span", {a, d}, {"a\n", "d\n"}},
      {"not next to each other", {a, c}, {"a\n", "c\n"}},
      {"an empty line is its line feed", {a, empty, c}, {"a\n", "\n", "c\n"}},
  };
  for (const Case& each : cases) {
    SCOPED_TRACE(each.name);
    OutgoingLines lines;
    for (const support::Line& line : each.lines) lines.add(line);
    EXPECT_EQ(spanTexts(lines), each.spans);
    lines.clear();
    EXPECT_TRUE(lines.empty());
  }
}

}  // namespace
}  // namespace toolprime
