#include "toolprime/init_request/http_client.h"

#include <gtest/gtest.h>

#include <string>

namespace toolprime {
namespace {

TEST(BasicAuthorization, EncodesUserColonPassword) {
  struct Case {
    const char* name;
    std::string user;
    std::string password;
    const char* value;
  };
  const Case cases[] = {
      {"the classic example", "Aladdin", "open sesame", "Basic QWxhZGRpbjpvcGVuIHNlc2FtZQ=="},
      {"no padding", "ab", "c", "Basic YWI6Yw=="},
      {"one pad", "a", "bcde", "Basic YTpiY2Rl"},
      {"empty password", "ann", "", "Basic YW5uOg=="},
      {"both empty", "", "", "Basic Og=="},
      {"high bytes", "\xff\xfe", "\x80", "Basic //46gA=="},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(basicAuthorization(c.user, c.password), c.value);
  }
}

}  // namespace
}  // namespace toolprime
