#include "toolprime/init_request/curl_library.h"

#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

namespace toolprime {
namespace {

// Searches the kernel's list of mappings, so a copy of libcurl mapped by anything else in the
// process counts too.
bool libcurlMapped() {
  std::ifstream maps("/proc/self/maps");
  std::stringstream text;
  text << maps.rdbuf();
  return text.str().find("/libcurl.so") != std::string::npos;
}

// The library is mapped only between loading and unloading, and loads again afterwards.
TEST(CurlLibraryTest, UnloadsAndLoadsAgain) {
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    support::Result<const CurlLibrary*> library = loadCurlLibrary();
    ASSERT_TRUE(library) << library.error().message();
    EXPECT_TRUE(libcurlMapped());
    ASSERT_EQ((*library)->global_init(CURL_GLOBAL_DEFAULT), CURLE_OK);
    CURL* easy = libcurl().easy_init();
    ASSERT_NE(easy, nullptr);
    libcurl().easy_cleanup(easy);
    libcurl().global_cleanup();
    EXPECT_TRUE(unloadCurlLibrary());
    EXPECT_FALSE(libcurlMapped());
  }
}

}  // namespace
}  // namespace toolprime
