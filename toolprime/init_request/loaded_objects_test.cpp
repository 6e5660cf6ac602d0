#include "toolprime/init_request/loaded_objects.h"

#include <curl/curl.h>
#include <dlfcn.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "toolprime/init_request/resident_pages.h"

namespace toolprime {
namespace {

/// The pages in memory of the mappings without write access of files whose path holds `name`,
/// less those the process wrote (such as the relocated data that is made read-only after),
/// which hold its own copies.
std::set<std::uintptr_t> filePagesInMemory(std::string_view name) {
  std::set<std::uintptr_t> pages;
  const support::Result<PageMap> map = PageMap::open();
  if (!map) return pages;
  std::ifstream maps("/proc/self/maps");
  for (std::string line; std::getline(maps, line);) {
    std::istringstream fields(line);
    std::string range, permissions, offset, device, inode, path;
    fields >> range >> permissions >> offset >> device >> inode >> path;
    if (permissions.size() != 4 || permissions[1] == 'w' || path.find(name) == std::string::npos)
      continue;
    const std::size_t dash = range.find('-');
    const PageRange mapped{std::stoul(range.substr(0, dash), nullptr, 16),
                           std::stoul(range.substr(dash + 1), nullptr, 16)};
    (void)map->forEachPage(mapped, [&](std::uintptr_t page, PageMap::Entry entry) {
      constexpr PageMap::Entry kFilePageInMemory = PageMap::kPresent | PageMap::kFilePage;
      if ((entry & kFilePageInMemory) == kFilePageInMemory) pages.insert(page);
    });
  }
  return pages;
}

std::size_t readOnlyFilePages(std::string_view name) {
  return filePagesInMemory(name).size();
}

// The code of a library loaded after the list was taken leaves memory and still runs, data it
// wrote (its global state, the addresses of the functions it calls) stays. Of the objects that
// were there before, the pages first used since go too, and those in memory then stay.
TEST(LoadedObjectsTest, UnmapsOnlyTheCodeOfLaterObjects) {
  const std::set<std::uintptr_t> libcBefore = filePagesInMemory("/libc.so");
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
  ASSERT_GT(readOnlyFilePages("/libcurl.so"), 0);
  const std::size_t programBefore = readOnlyFilePages("/loaded_objects_test");
  const std::size_t libcLoaded = readOnlyFilePages("/libc.so");
  ASSERT_GT(libcLoaded, libcBefore.size());

  before->unmapReadOnlyPagesOfLaterObjects();
  before->unmapReadOnlyPagesFirstUsedSince();
  const std::set<std::uintptr_t> libcAfter = filePagesInMemory("/libc.so");
  EXPECT_TRUE(
      std::includes(libcAfter.begin(), libcAfter.end(), libcBefore.begin(), libcBefore.end()));
  EXPECT_LT(libcAfter.size(), libcLoaded);
  EXPECT_EQ(readOnlyFilePages("/libcurl.so"), 0);
  EXPECT_EQ(readOnlyFilePages("/libcrypto.so"), 0);
  EXPECT_GE(readOnlyFilePages("/loaded_objects_test"), programBefore / 2);

  EXPECT_EQ(getDate(date, nullptr), 784111777);
  CURL* easy = easyInit();
  ASSERT_NE(easy, nullptr);
  easyCleanup(easy);
  EXPECT_GT(readOnlyFilePages("/libcurl.so"), 0);
  globalCleanup();
  dlclose(library);
}

}  // namespace
}  // namespace toolprime
