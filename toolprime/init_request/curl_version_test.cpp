#include "toolprime/init_request/curl_version.h"

#include <gtest/gtest.h>

#include <string>

namespace toolprime {
namespace {

TEST(CurlVersionTest, ReleasesFrom785OnAreAccepted) {
  struct Case {
    unsigned int number;
    const char* text;
    bool accepted;
  };
  const Case cases[] = {
      {0x075500, "7.85.0", true},  {0x075501, "7.85.1", true},  {0x075600, "7.86.0", true},
      {0x080000, "8.0.0", true},   {0x080b01, "8.11.1", true},  {0x0754ff, "7.84.255", false},
      {0x075400, "7.84.0", false}, {0x074a00, "7.74.0", false}, {0x065500, "6.85.0", false},
      {0, "0.0.0", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const support::Result<> checked = checkCurlVersion(c.number, c.text);
    EXPECT_EQ(checked.has_value(), c.accepted);
    if (!checked) {
      EXPECT_EQ(checked.error().message(),
                std::string("libcurl ") + c.text + " is older than 7.85.0");
    }
  }
}

}  // namespace
}  // namespace toolprime
