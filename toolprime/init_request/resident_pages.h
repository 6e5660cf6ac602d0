#pragma once

#include <sys/types.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "support/error.h"
#include "support/unique_fd.h"

namespace toolprime {

/// Pages of the address space, from `first` up to `end`, both on page boundaries.
struct PageRange {
  std::uintptr_t first = 0;
  std::uintptr_t end = 0;
  bool overlaps(const PageRange& other) const { return first < other.end && other.first < end; }
};

/// Gives back the pages of the range with madvise(MADV_DONTNEED). Only for pages mapped from a
/// file and never written: they come back from the file when next used. A failure (locked
/// pages, say) leaves them mapped, which is where they were.
void dropPages(const PageRange& range);

/// The kernel's page map of this process (/proc/self/pagemap), which tells for each page of its
/// address space whether it is in memory.
class PageMap {
 public:
  /// Fails when the map cannot be opened.
  static support::Result<PageMap> open();

  /// One page's entry; the flags below are its bits.
  using Entry = std::uint64_t;
  static constexpr Entry kPresent = Entry{1} << 63;
  /// The page belongs to a file (or to shared memory), not to the process alone.
  static constexpr Entry kFilePage = Entry{1} << 61;

  /// Calls visit(address, entry) for each page of `range`, in order; fails when the map cannot
  /// be read, after the pages read so far.
  template <typename Visit>
  support::Result<> forEachPage(const PageRange& range, Visit&& visit) const;

  std::size_t pageSize() const { return pageSize_; }

 private:
  using PreadFunction = ssize_t(int, void*, std::size_t, off_t);
  static constexpr std::size_t kEntriesAtOnce = 512;
  using Entries = std::array<Entry, kEntriesAtOnce>;

  PageMap(support::UniqueFd fd, PreadFunction* pread, std::size_t pageSize)
      : fd_(std::move(fd)), pread_(pread), pageSize_(pageSize) {}
  /// Reads the entries of up to `count` pages from the one at `address`: how many were read.
  support::Result<std::size_t> read(std::uintptr_t address, Entries& entries,
                                    std::size_t count) const;

  support::UniqueFd fd_;
  PreadFunction* pread_;
  std::size_t pageSize_;
};

template <typename Visit>
support::Result<> PageMap::forEachPage(const PageRange& range, Visit&& visit) const {
  Entries entries;
  for (std::uintptr_t page = range.first; page < range.end;) {
    const std::size_t wanted = std::min(kEntriesAtOnce, (range.end - page) / pageSize_);
    support::Result<std::size_t> got = read(page, entries, wanted);
    if (!got) return std::unexpected(got.error());
    for (std::size_t i = 0; i < *got; ++i, page += pageSize_) visit(page, entries[i]);
  }
  return {};
}

/// Which pages of some ranges of the address space were in memory at one moment, so that the
/// pages first used after it can be given back while those in use before stay.
class ResidentPages {
 public:
  /// The pages of `ranges` in memory now. Fails when the page map cannot be read or memory for
  /// the picture cannot be had.
  static support::Result<ResidentPages> of(const PageMap& map, std::span<const PageRange> ranges);

  /// Drops with dropPages every page of the ranges that is in memory now but was not then, and
  /// that is the file's own page: a page the process wrote into holds its private copy and
  /// stays. Only for ranges mapped from files and never written; when the map cannot be read,
  /// the pages not yet looked at stay.
  void dropPagesFirstUsedSince(const PageMap& map) const;

 private:
  std::vector<PageRange> ranges_;
  /// One bit for each page of the ranges, in their order: set when it was in memory.
  std::vector<std::uint64_t> wasPresent_;
};

}  // namespace toolprime
