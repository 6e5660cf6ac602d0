#include "toolprime/init_request/resident_pages.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>

#include "support/errno_text.h"
#include "support/out_of_memory.h"
#include "toolprime/init_request/late_bound.h"

namespace toolprime {

void dropPages(const PageRange& range) {
  if (range.first >= range.end) return;
  // NOLINTNEXTLINE(performance-no-int-to-ptr): page bounds are reckoned as numbers
  ::madvise(reinterpret_cast<void*>(range.first), range.end - range.first, MADV_DONTNEED);
}

support::Result<PageMap> PageMap::open() {
  PreadFunction* const pread = lateBound<PreadFunction>("pread");
  if (pread == nullptr) return support::failure("opening the page map: pread not found");
  support::UniqueFd fd(::open("/proc/self/pagemap", O_RDONLY | O_CLOEXEC));
  if (!fd) return support::failure(support::systemError("opening the page map", errno));
  return PageMap(std::move(fd), pread, static_cast<std::size_t>(::sysconf(_SC_PAGESIZE)));
}

support::Result<std::size_t> PageMap::read(std::uintptr_t address, Entries& entries,
                                           std::size_t count) const {
  // The entry of page number N lies at offset N times the entry's size.
  const auto offset = static_cast<off_t>(address / pageSize_ * sizeof(Entry));
  for (;;) {
    const ssize_t n = pread_(fd_.get(), entries.data(), count * sizeof(Entry), offset);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return support::failure(support::systemError("reading the page map", errno));
    if (static_cast<std::size_t>(n) < sizeof(Entry))
      return support::failure("reading the page map: it ends early");
    return static_cast<std::size_t>(n) / sizeof(Entry);
  }
}

support::Result<ResidentPages> ResidentPages::of(const PageMap& map,
                                                 std::span<const PageRange> ranges) {
  ResidentPages pictured;
  std::size_t pages = 0;
  for (const PageRange& range : ranges) pages += (range.end - range.first) / map.pageSize();
  if (!support::gotMemory([&] {
        pictured.ranges_.assign(ranges.begin(), ranges.end());
        pictured.wasPresent_.assign((pages + 63) / 64, 0);
      }))
    return support::failure(support::outOfMemory());
  std::size_t bit = 0;
  for (const PageRange& range : ranges) {
    const support::Result<> read =
        map.forEachPage(range, [&](std::uintptr_t, PageMap::Entry entry) {
          if ((entry & PageMap::kPresent) != 0)
            pictured.wasPresent_[bit / 64] |= std::uint64_t{1} << bit % 64;
          ++bit;
        });
    if (!read) return std::unexpected(read.error());
  }
  return pictured;
}

void ResidentPages::dropPagesFirstUsedSince(const PageMap& map) const {
  constexpr PageMap::Entry kOwnPageInMemory = PageMap::kPresent | PageMap::kFilePage;
  std::size_t bit = 0;
  for (const PageRange& range : ranges_) {
    // Neighbouring pages to drop go in one call.
    PageRange run{range.first, range.first};
    const support::Result<> read =
        map.forEachPage(range, [&](std::uintptr_t page, PageMap::Entry entry) {
          const bool wasPresent = (wasPresent_[bit / 64] >> bit % 64 & 1) != 0;
          ++bit;
          if (!wasPresent && (entry & kOwnPageInMemory) == kOwnPageInMemory) {
            if (run.end != page) run.first = page;
            run.end = page + map.pageSize();
            return;
          }
          dropPages(run);
          run = {page, page};
        });
    dropPages(run);
    if (!read) return;
  }
}

}  // namespace toolprime
