#include "toolprime/relay/line_sender.h"

#include <string>

#include <gtest/gtest.h>

namespace toolprime {
namespace {

TEST(OutgoingLinesTest, TheFirstLineIsFoundInTheBufferEvenWhenItIsEmpty) {
  // A reader's buffer holding an empty line that ended in CR LF, then a line with its own line
  // feed. The empty line's only span is the line feed added after it; the writer of a long send
  // keeps the buffer from the first line on, so that place must be the line's own.
  const std::string buffer = "\r\nlong line\n";
  const support::Line empty{std::string_view(buffer.data(), 0), false};
  const support::Line next{std::string_view(buffer.data() + 2, 9), true};
  OutgoingLines lines;
  lines.add(empty);
  lines.add(next);
  EXPECT_EQ(lines.first(), buffer.data());
  ASSERT_EQ(lines.spans().size(), 2u);
  EXPECT_EQ(std::string(static_cast<const char*>(lines.spans()[0].iov_base), 1), "\n");
  EXPECT_EQ(lines.spans()[1].iov_base, buffer.data() + 2);
  // Cleared, the next send starts from its own first line.
  lines.clear();
  lines.add(next);
  EXPECT_EQ(lines.first(), buffer.data() + 2);
}

}  // namespace
}  // namespace toolprime
