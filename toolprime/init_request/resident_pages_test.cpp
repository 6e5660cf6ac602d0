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

/// The first page at or after `from` that is not in memory; `present.size()` when there is none.
std::size_t firstAbsent(const std::vector<bool>& present, std::size_t from) {
  while (from < present.size() && present[from]) ++from;
  return from;
}

// Pages read for the first time after the picture go, pages in memory then stay, and a page
// written since, which holds the process's own copy, stays with what was written; every page
// read again holds what it held. A read maps the pages around it as well (as many as the
// kernel's fault-around and the page cache's folios make it), so the pages to touch are taken
// where the page map shows none.
TEST(ResidentPagesTest, DropsOnlyTheFilePagesFirstUsedSince) {
  constexpr std::size_t kPages = 2048;
  const MappedFile file(kPages);
  ASSERT_TRUE(file.mapped());
  (void)file.read(0);
  support::Result<PageMap> map = PageMap::open();
  ASSERT_TRUE(map) << map.error().message();
  const std::vector<bool> before = file.inMemory();
  support::Result<ResidentPages> pictured = ResidentPages::of(*map, std::vector{file.range()});
  ASSERT_TRUE(pictured) << pictured.error().message();
  ASSERT_EQ(before.size(), kPages);
  ASSERT_TRUE(before[0]);

  const std::size_t read = firstAbsent(before, 0);
  ASSERT_LT(read, kPages);
  (void)file.read(read);
  const std::size_t written = firstAbsent(file.inMemory(), read);
  ASSERT_LT(written, kPages);
  file.write(written, 'w');
  pictured->dropPagesFirstUsedSince(*map);

  std::vector<bool> expected = before;
  expected[written] = true;
  EXPECT_EQ(file.inMemory(), expected);
  for (std::size_t n = 0; n < kPages; ++n)
    ASSERT_EQ(file.read(n), n == written ? 'w' : static_cast<char>(n)) << "page " << n;
}

}  // namespace
}  // namespace toolprime
