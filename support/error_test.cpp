/*
 * Checks that steps stack up outermost first, that a success passes through withStep unchanged,
 * and that system error texts begin in lower case.
 */
#include "support/error.h"

#include <cerrno>

#include <gtest/gtest.h>

#include "support/errno_text.h"

namespace support {
namespace {

TEST(ErrorTest, EachLayerPutsItsStepInFront) {
  Result<int> inner = failure("connection refused");
  // The inner call runs first, so "connect" lands beside the cause and the later step goes in
  // front of both.
  Result<int> outer = withStep(withStep(inner, "connect"), "dial unix @korvel-broker");
  ASSERT_FALSE(outer);
  EXPECT_EQ(outer.error().message(), "dial unix @korvel-broker: connect: connection refused");
  EXPECT_EQ(withStep(Result<int>(7), "unused").value(), 7);
}

TEST(ErrnoTextTest, SystemTextsStartInLowerCase) {
  EXPECT_EQ(errnoText(ECONNREFUSED), "connection refused");
  EXPECT_EQ(errnoText(EAGAIN), "resource temporarily unavailable");
  EXPECT_EQ(errnoText(EPIPE), "broken pipe");
  EXPECT_EQ(systemError("read", ECONNRESET).message(), "read: connection reset by peer");
}

}  // namespace
}  // namespace support
