#include "toolprime/init_request/loaded_objects.h"

#include <curl/curl.h>
#include <dlfcn.h>

#include <fstream>
#include <sstream>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

namespace toolprime {
namespace {

/// KiB of file pages mapped without write access from files whose path holds `name`: resident
/// pages less those the process wrote, such as the relocated data that is made read-only after.
long readOnlyFileKiB(std::string_view name) {
  std::ifstream smaps("/proc/self/smaps");
  long kib = 0;
  bool counted = false;
  for (std::string line; std::getline(smaps, line);) {
    std::istringstream fields(line);
    std::string range, permissions, offset, device, inode, path;
    fields >> range >> permissions >> offset >> device >> inode >> path;
    if (range.find('-') != std::string::npos && !range.ends_with(':')) {
      counted =
          permissions.size() == 4 && permissions[1] != 'w' && path.find(name) != std::string::npos;
    } else if (counted && range == "Rss:") {
      kib += std::stol(permissions);
    } else if (counted && range == "Anonymous:") {
      kib -= std::stol(permissions);
    }
  }
  return kib;
}

// The code of a library loaded after the list was taken leaves memory and still runs, data it
// wrote (its global state, the addresses of the functions it calls) stays, and the objects
// that were there before keep their pages.
TEST(LoadedObjectsTest, UnmapsOnlyTheCodeOfLaterObjects) {
  support::Result<LoadedObjects> before = LoadedObjects::now();
  ASSERT_TRUE(before) << before.error().message();
  void* library = dlopen("libcurl.so.4", RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(library, nullptr) << dlerror();
  const auto globalInit =
      reinterpret_cast<decltype(&curl_global_init)>(dlsym(library, "curl_global_init"));
  const auto easyInit =
      reinterpret_cast<decltype(&curl_easy_init)>(dlsym(library, "curl_easy_init"));
  const auto easyCleanup =
      reinterpret_cast<decltype(&curl_easy_cleanup)>(dlsym(library, "curl_easy_cleanup"));
  const auto getDate = reinterpret_cast<decltype(&curl_getdate)>(dlsym(library, "curl_getdate"));
  const auto globalCleanup =
      reinterpret_cast<decltype(&curl_global_cleanup)>(dlsym(library, "curl_global_cleanup"));
  ASSERT_TRUE(globalInit && easyInit && easyCleanup && getDate && globalCleanup);
  ASSERT_EQ(globalInit(CURL_GLOBAL_DEFAULT), CURLE_OK);
  const char* const date = "Sun, 06 Nov 1994 08:49:37 GMT";
  ASSERT_EQ(getDate(date, nullptr), 784111777);
  ASSERT_GT(readOnlyFileKiB("/libcurl.so"), 0);
  const long programBefore = readOnlyFileKiB("/loaded_objects_test");

  before->unmapReadOnlyPagesOfLaterObjects();
  EXPECT_EQ(readOnlyFileKiB("/libcurl.so"), 0);
  EXPECT_EQ(readOnlyFileKiB("/libcrypto.so"), 0);
  EXPECT_GE(readOnlyFileKiB("/loaded_objects_test"), programBefore / 2);

  EXPECT_EQ(getDate(date, nullptr), 784111777);
  CURL* easy = easyInit();
  ASSERT_NE(easy, nullptr);
  easyCleanup(easy);
  EXPECT_GT(readOnlyFileKiB("/libcurl.so"), 0);
  globalCleanup();
  dlclose(library);
}

}  // namespace
}  // namespace toolprime
