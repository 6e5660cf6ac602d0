#include "toolprime/init_request/resident_pages.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/unique_fd.h"

namespace toolprime {
namespace {

/// A private, writable mapping of a file of `pages` pages, page N filled with the byte N.
class MappedFile {
 public:
  explicit MappedFile(std::size_t pages) : size_(pages * pageSize()) {
    std::string path = testing::TempDir() + "/resident_pages_XXXXXX";
    const support::UniqueFd fd(::mkstemp(path.data()));
    if (!fd) return;
    ::unlink(path.c_str());
    std::vector<char> bytes(size_);
    for (std::size_t i = 0; i < size_; ++i) bytes[i] = static_cast<char>(i / pageSize());
    if (::write(fd.get(), bytes.data(), size_) != static_cast<ssize_t>(size_)) return;
    void* const at = ::mmap(nullptr, size_, PROT_READ | PROT_WRITE, MAP_PRIVATE, fd.get(), 0);
    if (at != MAP_FAILED) bytes_ = static_cast<volatile char*>(at);
  }
  ~MappedFile() {
    if (bytes_ != nullptr) ::munmap(const_cast<char*>(bytes_), size_);
  }
  MappedFile(const MappedFile&) = delete;
  MappedFile& operator=(const MappedFile&) = delete;

  static std::size_t pageSize() { return static_cast<std::size_t>(::sysconf(_SC_PAGESIZE)); }
  bool mapped() const { return bytes_ != nullptr; }
  PageRange range() const {
    const auto first = reinterpret_cast<std::uintptr_t>(bytes_);
    return {first, first + size_};
  }
  /// The first byte of page `n`, read from memory.
  char read(std::size_t n) const { return bytes_[n * pageSize()]; }
  void write(std::size_t n, char byte) const { bytes_[n * pageSize()] = byte; }

  /// Whether each page is in memory, by the page map.
  std::vector<bool> inMemory() const {
    std::vector<bool> present;
    support::Result<PageMap> map = PageMap::open();
    if (!map) return present;
    (void)map->forEachPage(range(), [&](std::uintptr_t, PageMap::Entry entry) {
      present.push_back((entry & PageMap::kPresent) != 0);
    });
    return present;
  }

 private:
  std::size_t size_;
  volatile char* bytes_ = nullptr;
};

// Pages read for the first time after the picture go, pages in memory then stay, and a page
// written since, which holds the process's own copy, stays with what was written; every page
// read again holds what it held. The pages touched lie 32 apart, so that the kernel's mapping
// of neighbouring pages on a fault never reaches from one to the next.
TEST(ResidentPagesTest, DropsOnlyTheFilePagesFirstUsedSince) {
  const MappedFile file(160);
  ASSERT_TRUE(file.mapped());
  (void)file.read(0);
  (void)file.read(32);
  support::Result<PageMap> map = PageMap::open();
  ASSERT_TRUE(map) << map.error().message();
  const std::vector<bool> before = file.inMemory();
  support::Result<ResidentPages> pictured = ResidentPages::of(*map, std::vector{file.range()});
  ASSERT_TRUE(pictured) << pictured.error().message();
  ASSERT_TRUE(before[0] && before[32]);
  ASSERT_FALSE(before[64] || before[96] || before[128]);

  (void)file.read(64);
  (void)file.read(96);
  file.write(128, 'w');
  ASSERT_TRUE(file.inMemory()[96]);
  pictured->dropPagesFirstUsedSince(*map);

  std::vector<bool> expected = before;
  expected[128] = true;
  EXPECT_EQ(file.inMemory(), expected);
  for (std::size_t n = 0; n < 160; ++n)
    ASSERT_EQ(file.read(n), n == 128 ? 'w' : static_cast<char>(n)) << "page " << n;
}

}  // namespace
}  // namespace toolprime
